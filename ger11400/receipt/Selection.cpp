// The header panel: branch and delivery fields with their checks and
// searches, loading an existing delivery or starting a new one, the header
// record set's sending, and the server connections' set-up.
#include "ger11400/receipt/Cli_ger11400.h"

#include "base/ScopeExit.h"

#include "ger11400/import/Cli_ger11401.h"
#include "ger11400/services/ServerCalls.h"

#include "host/services/Consiste.h"
#include "host/services/Halvora.h"

#include "tk/Exceptions.h"

#include <algorithm>

namespace Cli_ger11400 {
namespace {

using ger11400::services::CallChecked;
using ger11400::services::LoadInto;
using ger11400::services::SendChanges;

// Puts the focus back on a field whose check failed, when it can take it.
void FocusBack(tk::TWinControl* control) {
    if (control->Enabled() && control->CanFocus()) control->SetFocus();
}

// Runs `check`; when it fails, puts the focus on `field` and lets the failure go on.
template <class F>
void CheckingField(tk::TWinControl* field, F&& check) {
    try {
        check();
    } catch (const tk::ScriptFailure&) {
        throw;
    } catch (...) {
        FocusBack(field);
        throw;
    }
}

void PortAndHost(tk::TObject* sender) {
    auto* net = dynamic_cast<host::TNetConnection*>(sender);
    if (net == nullptr) return;
    net->SetPort(Halvora::WebPort());
    net->SetHost(Halvora::WebURL());
}

}  // namespace

void TfrmEntEstRecMerc::medCdFilialChange(tk::TObject*) { edtNmFilial->SetText(""); }

void TfrmEntEstRecMerc::medCdFilialExit(tk::TObject*) { Vd_Filial(false); }

void TfrmEntEstRecMerc::btpFilialBeforePesq(tk::TObject*, bool& Continue) {
    // A pick leaves the items for the header: typed work goes only if agreed.
    if (!DiscardTypedItem()) {
        Continue = false;
        return;
    }
    qryFilial.Close();
    qryFilial.ParamByName("P_CDFILIAL").SetAsString("");
    qryFilial.ParamByName("P_TCDFILIAL").SetAsString("T");
    qryFilial.Open();
}

void TfrmEntEstRecMerc::btpFilialAfterPesq(tk::TObject*) {
    const std::string name = qryFilial.FieldByName("NMFILIAL").AsString();
    medCdFilial->SetText(qryFilial.FieldByName("CDFILIAL").AsString());
    edtNmFilial->SetText(name);
}

void TfrmEntEstRecMerc::Vd_Filial(bool required) {
    if (medCdFilial->Text().empty()) {
        if (required) CheckingField(medCdFilial, [&] { Consiste::MensErro(msgPadrao->Msg("Fili_inf"), true); });
        return;
    }
    CheckingField(medCdFilial, [&] {
        medCdFilial->SetText(Consiste::Ajusta(medCdFilial->Text(), 4));
        qryFilial.Close();
        qryFilial.ParamByName("P_CDFILIAL").SetAsString(medCdFilial->Text());
        qryFilial.ParamByName("P_TCDFILIAL").SetAsString(" ");
        qryFilial.Open();
        if (qryFilial.IsEmpty()) Consiste::MensErro(msgPadrao->Msg("Fili_Cad"), true);
        edtNmFilial->SetText(qryFilial.FieldByName("NMFILIAL").AsString());
    });
}

void TfrmEntEstRecMerc::medEntregaExit(tk::TObject*) { Vd_Entrega(); }

void TfrmEntEstRecMerc::btpEntregaBeforePesq(tk::TObject*, bool& Continue) {
    if (!DiscardTypedItem()) {
        Continue = false;
        return;
    }
    // The branch as typed may not have been left (and brought to its width) yet.
    LoadInto(cdsNumero, *netEntEstRecMerc, "GetNumero", {Consiste::Ajusta(medCdFilial->Text(), 4), "", "T"});
}

void TfrmEntEstRecMerc::btpEntregaAfterPesq(tk::TObject*) {
    medEntrega->SetText(cdsNumero.FieldByName("NRENTREGA").AsString());
}

void TfrmEntEstRecMerc::Vd_Entrega() {
    if (medEntrega->Text().empty()) return;
    CheckingField(medEntrega, [&] {
        medEntrega->SetText(Consiste::Ajusta(medEntrega->Text(), 10));
        // A number that is not ten digits cannot be registered; the server
        // would refuse it as a code.
        const std::string number = medEntrega->Text();
        const bool digits = number.size() == 10 &&
                            std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits) LoadInto(cdsNumero, *netEntEstRecMerc, "GetNumero", {medCdFilial->Text(), number, " "});
        if (!digits || cdsNumero.IsEmpty()) Consiste::MensErro(msgPadrao->Msg("Numero_Cad"), true);
    });
}

void TfrmEntEstRecMerc::panEntregaEnter(tk::TObject*) {
    cdsItEntregaMerc.Close();
    if (cdsAutFEntr.Active()) cdsAutFEntr.EmptyDataSet();
    RefreshPending();
}

// Leaving the item area for the header panel discards the loaded items: an
// item half typed, or a change the server has not taken yet, is only dropped
// when the clerk agrees.
void TfrmEntEstRecMerc::pgcPadraoExit(tk::TObject*) {
    if (!DiscardTypedItem()) tk::Abort();
    if (!cdsItEntregaMerc.Active() || cdsItEntregaMerc.ChangeCount() == 0) return;
    if (msgPadrao->ShowMsg("Pend_Desc", tk::mtConfirmation, tk::mbYesNo, 0, tk::mrNo) != tk::mrYes) tk::Abort();
}

void TfrmEntEstRecMerc::panEntregaExit(tk::TObject*) {
    // Moving the focus out of the panel from here leaves it again: that
    // nested exit has nothing left to do.
    if (inPanelExit_) return;
    inPanelExit_ = true;
    const base::ScopeExit reset([this] { inPanelExit_ = false; });

    Vd_Filial(true);
    Vd_Entrega();
    LoadInto(cdsEntregMerc, *netEntEstRecMerc, "GetEntregMerc", {medCdFilial->Text(), medEntrega->Text()});
    if (medEntrega->Text().empty()) StartDelivery();
    else LoadDelivery();
}

void TfrmEntEstRecMerc::StartDelivery() {
    // A failed draw is reported by the result check and starts nothing, so
    // that no message text can ever become a delivery number.
    const nlohmann::json next = CallChecked(*netEntEstRecMerc, "GetPrxEntrega", {Halvora::FiliProc()});
    stEntrega = next.is_string() ? next.get<std::string>() : (next.is_null() ? std::string() : next.dump());

    if (ItemsEditing()) return;
    if (Cli_ger11401::CriaImporta()) {
        LoadInto(cdsItEntregaMerc, *netEntEstRecMerc, "GetItEntregaMerc", {medCdFilial->Text(), medEntrega->Text()});
        RefreshPending();
        dtsPadraoStateChange(&dtsPadrao);
        FocusGrid();
        cdsItEntregaMerc.Insert();
    } else if (Halvora::ModuFili()) {
        FocusGrid();
    } else {
        FocusBack(medCdFilial);
    }
}

void TfrmEntEstRecMerc::LoadDelivery() {
    const std::string branch = medCdFilial->Text();
    const std::string number = medEntrega->Text();
    LoadInto(cdsItEntregaMerc, *netEntEstRecMerc, "GetItEntregaMerc", {branch, number});
    RefreshPending();
    LoadInto(cdsRelacEntrega, *netEntEstRecMerc, "GetRelacEntrega", {branch, number});
    if (cdsAutFEntr.Active()) cdsAutFEntr.EmptyDataSet();
    else cdsAutFEntr.CreateDataSet();
    for (cdsRelacEntrega.First(); !cdsRelacEntrega.Eof(); cdsRelacEntrega.Next()) {
        LoadInto(
            cdsConsAutF, *netEntEstRecMerc, "GetConsAutF",
            {cdsRelacEntrega.FieldByName("CDFILDEST").AsString(), cdsRelacEntrega.FieldByName("CDFILLANC").AsString(),
             cdsRelacEntrega.FieldByName("NRAUTOFORN").AsString(),
             cdsRelacEntrega.FieldByName("DTPROGENTRE").GetValue()});
        cdsAutFEntr.Append();
        if (cdsConsAutF.IsEmpty()) {
            // An AF the server no longer describes still shows its keys.
            cdsAutFEntr.FieldByName("DTPROGENTAF").SetValue(cdsRelacEntrega.FieldByName("DTPROGENTRE").GetValue());
            for (const char* name : {"NRAUTOFORN", "CDFILLANC", "CDFILDEST"})
                cdsAutFEntr.FieldByName(name).SetValue(cdsRelacEntrega.FieldByName(name).GetValue());
        } else {
            for (const char* name : {"FORNECEDOR", "NRAUTOFORN", "DTPROGENTAF", "CDFILLANC", "CDFILDEST"})
                cdsAutFEntr.FieldByName(name).SetValue(cdsConsAutF.FieldByName(name).GetValue());
        }
        cdsAutFEntr.Post();
    }
    if (!cdsAutFEntr.IsEmpty()) cdsAutFEntr.First();
}

void TfrmEntEstRecMerc::cdsEntregMercAfterPost(data::TDataSet&) {
    SendChanges(cdsEntregMerc, *netEntEstRecMerc, "SetEntregMerc");
}

void TfrmEntEstRecMerc::cdsEntregMercAfterDelete(data::TDataSet&) {
    SendChanges(cdsEntregMerc, *netEntEstRecMerc, "SetEntregMerc");
}

void TfrmEntEstRecMerc::cdsEntregMercAfterCancel(data::TDataSet&) { cdsEntregMerc.CancelUpdates(); }

void TfrmEntEstRecMerc::netEntEstRecMercBeforeConnect(tk::TObject* Sender) { PortAndHost(Sender); }
void TfrmEntEstRecMerc::netEstoqueBeforeConnect(tk::TObject* Sender) { PortAndHost(Sender); }
void TfrmEntEstRecMerc::netInfoProdBeforeConnect(tk::TObject* Sender) { PortAndHost(Sender); }

}  // namespace Cli_ger11400
