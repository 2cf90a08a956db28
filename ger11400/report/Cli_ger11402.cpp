#include "ger11400/report/Cli_ger11402.h"

#include "base/ScopeExit.h"

#include "ger11400/receipt/Cli_ger11400.h"
#include "ger11400/services/Tolerance.h"

#include "host/services/ReportParams.h"

#include "tk/Forms.h"

#include <string>
#include <utility>

namespace Cli_ger11402 {
namespace {

// The branch and the delivery the report is for: those of the receipt
// screen's current item; with no item in view, the screen's branch and the
// delivery's own number (the field, or the number drawn for a new one).
std::pair<std::string, std::string> CurrentDelivery() {
    using Cli_ger11400::frmEntEstRecMerc;
    if (!Cli_ger11400::boStCriado || frmEntEstRecMerc == nullptr) return {};
    data::TClientDataSet& items = frmEntEstRecMerc->cdsItEntregaMerc;
    if (items.Active() && !items.IsEmpty())
        return {items.FieldByName("CDFILIAL").AsString(), items.FieldByName("NRENTREGA").AsString()};
    return {frmEntEstRecMerc->medCdFilial->Text(), frmEntEstRecMerc->NumeroEntrega()};
}

}  // namespace

TfrmConsEntrAF::TfrmConsEntrAF() {
    SetCaption("Consistência de AF X Entrega");
    lblCodTela->SetCaption("GER11402");
    lblCodRel->SetCaption("GER114");
    SetHelpContext(10811600);
    SetClientWidth(386);
    grbDadosRel->SetWidth(386);
    bvlSeparador->SetWidth(382);
    panRelat->SetWidth(382);
    lblRelat->SetAutoSize(false);
    cbbReportNames->SetWidth(312);
    panMenu->SetWidth(386);
    msgPadrao->SetRows({
        {"Arq_Rel_Err", "",
         "O arquivo contendo a definição do relatório de código '%s' não foi encontrado no diretório '%s'."},
        {"NovoCaption", "", "Título do relatório"},
        {"NovoPrompt", "", "Informe o título do relatório:"},
        {"Filial_cad", "", "Filial não cadastrada."},
        {"DtIni_Inv", "", "Data inicial deve ser menor ou igual a data final."},
        {"DtFin_Inv", "", "Data final deve ser maior ou igual a data inicial."},
        {"Nivel_Inv", "", "Nível totalização deve estar entre 1 e %s"},
        {"Nivel_Inf", "", "Nível deve ser informado."},
        {"Dados_Imp", "", "Não existem dados a serem impressos."},
        {"Filial_contresc", "", "Filial com o contrato rescindido."},
        {"Filial_Inf", "", "Filial deve ser informada."},
        {"Imposto_Inf", "", "Imposto deve ser informado."},
        {"Imposto_cad", "", "Imposto não cadastrado."},
        {"Nao_dados", "", "Não há dados a serem impressos."},
        {"DtIni_Inf", "", "Data inicial deve ser informada"},
        {"DtFin_Inf", "", "Data final deve ser informada"},
    });
    AddComputedColumns(*rpddPadrao);
}

// The unit's reference never outlives the dialog it names.
TfrmConsEntrAF::~TfrmConsEntrAF() {
    if (frmConsEntrAF == this) frmConsEntrAF = nullptr;
}

void TfrmConsEntrAF::FormActivate(tk::TObject* Sender) {
    host::TfrmDadosGerRel::FormActivate(Sender);
    Repaint();
}

void TfrmConsEntrAF::rpddPadraoBeforeGetQueryParams(host::TReportParams& Params, bool&) {
    // Read at the moment the report asks, so they follow the current item.
    const auto [branch, number] = CurrentDelivery();
    if (Qrddlgs::ExistParam(Params, "P_CDFILIAL")) Params.ParamByName("P_CDFILIAL").SetAsString(branch);
    if (Qrddlgs::ExistParam(Params, "P_NRENTREGA")) Params.ParamByName("P_NRENTREGA").SetAsString(number);
}

void AddComputedColumns(host::TReportDesignerDialog& report) {
    // The divergence as the receipt screen's check judges it, in exact
    // decimals: the database would compare doubles.
    report.SetComputedColumn("DSDIVERGE", [](const data::TDataSet& row) {
        const auto number = [&](const char* name) { return row.FieldByName(name).AsFloat(); };
        const bool diverges =
            ger11400::services::Diverges(number("QTENTREGUE"), number("QTPROGRAMADA"), number("VRTOLERANCIA"));
        return std::string(diverges ? "Sim" : "Não");
    });
}

void CriaImpConsAf() {
    tk::Screen().SetCursor(tk::crHourGlass);
    const base::ScopeExit restore([] { tk::Screen().SetCursor(tk::crDefault); });
    // The previous dialog may still wait for its disposal under this name.
    if (tk::TComponent* old = tk::Application().FindComponent("frmConsEntrAF")) old->SetName("");
    frmConsEntrAF = tk::Application().Create<TfrmConsEntrAF>("frmConsEntrAF");
    frmConsEntrAF->ShowModal();
}

}  // namespace Cli_ger11402
