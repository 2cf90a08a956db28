// The import filter: supplier by inscription, period of scheduled dates,
// situation and AF number, with their look-ups and checks.
#include "ger11400/import/Cli_ger11401.h"

#include "ger11400/services/ServerCalls.h"

#include "host/forms/ShowAvi.h"
#include "host/services/Consiste.h"

#include "tk/Forms.h"
#include "tk/Mask.h"

namespace Cli_ger11401 {

// Checks the filter entries and feeds the two searches. CheckSupplier leaves the supplier it found
// open in qryVdFornecedor, and the AF number calls send the code read from that row, so the
// supplier check must come before them. Any change to the supplier text closes the look-up again.
// Entering the panel empties the AF list; leaving it checks supplier, period and number in turn,
// and the first failure abandons the rest by exception.
void TfrmImporta::medFornecedorEnter(tk::TObject*) {
    // Entering the field only widens the mask: the name and the last
    // look-up stay.
    tk::TNotifyEvent change = std::move(medFornecedor->OnChange);
    // Moving from a handler does not guarantee that it is left empty, so it is cleared explicitly
    // before the mask changes.
    medFornecedor->OnChange = nullptr;
    try {
        medFornecedor->SetEditMask(Consiste::PictPess(Consiste::kQualquer));
    } catch (...) {
        // Restored on failure too; otherwise later typing would no longer clear the name and the
        // look-up.
        medFornecedor->OnChange = std::move(change);
        throw;
    }
    medFornecedor->OnChange = std::move(change);
}

void TfrmImporta::medFornecedorChange(tk::TObject*) {
    edtNmFornecedor->SetText("");
    qryFornecedor.Close();
    qryVdFornecedor.Close();
}

void TfrmImporta::medFornecedorExit(tk::TObject*) { Vd_Fornecedor(false); }

void TfrmImporta::btpFiltroFornecedorBeforePesq(tk::TObject*, bool&) {
    qryFornecedor.Close();
    qryFornecedor.Open();
}

void TfrmImporta::btpFiltroFornecedorAfterPesq(tk::TObject*) {
    // Read both before writing: the supplier's change handler closes the list.
    const std::string inscription = qryFornecedor["NRINSJURFORN"].AsString();
    const std::string name = qryFornecedor["NMRAZSOCFORN"].AsString();
    medFornecedor->SetText(inscription);
    // Written after the supplier text, whose change handler blanks this field.
    edtNmFornecedor->SetText(name);
}

void TfrmImporta::qryFornecedorNRINSJURFORNGetText(data::TField& Sender, std::string& Text, bool) {
    const std::string stored = Sender.AsString();
    // An empty inscription stays empty instead of showing the bare punctuation of the mask.
    Text = stored.empty() ? std::string()
                          : tk::FormatMaskText(Consiste::PictPess(qryFornecedor["IDTPIJURFORN"].AsString()), stored);
}

void TfrmImporta::CheckSupplier(bool mustBeTyped) {
    try {
        if (Consiste::EmptyString(medFornecedor->Text())) {
            if (mustBeTyped) Consiste::MensErro(msgPadrao->Msg("Forn_Inf"), true);
            return;
        }
        std::string text = medFornecedor->Text();
        const std::string personType = Consiste::Ajusta_Inscricao(text);
        // The mask for the person type goes in before the text. Setting the text may clear the
        // name, which is why the name is filled only after the look-up.
        medFornecedor->SetEditMask(Consiste::PictPess(personType));
        medFornecedor->SetText(text);

        qryVdFornecedor.Close();
        qryVdFornecedor.ParamByName("P_NRINSJURFORN").SetAsString(medFornecedor->Text());
        qryVdFornecedor.Open();
        if (qryVdFornecedor.IsEmpty()) Consiste::MensErro(msgPadrao->Msg("Forn_Cad"), true);
        edtNmFornecedor->SetText(qryVdFornecedor["NMRAZSOCFORN"].AsString());
    } catch (...) {
        // Every failure, a database error included, returns the focus to the supplier before the
        // exception goes on.
        if (medFornecedor->CanFocus()) medFornecedor->SetFocus();
        throw;
    }
}

void TfrmImporta::Vd_Fornecedor(bool) { CheckSupplier(false); }

void TfrmImporta::Vd_Forne(bool) { CheckSupplier(true); }

std::string TfrmImporta::CheckedSupplierCode() const {
    if (!qryVdFornecedor.Active() || qryVdFornecedor.IsEmpty()) return {};
    return qryVdFornecedor["CDFORNECED"].AsString();
}

void TfrmImporta::depDtInicialExit(tk::TObject*) { depDtInicial->CheckValidDate(); }

void TfrmImporta::depDtFinalExit(tk::TObject*) { depDtFinal->CheckValidDate(); }

void TfrmImporta::Vd_Data() {
    const bool initial = !Consiste::EmptyString(depDtInicial->Text());
    const bool final = !Consiste::EmptyString(depDtFinal->Text());
    // The period is both dates or neither. Equal dates pass; a final date one day before the
    // initial one fails.
    if (initial && !final) Fail(depDtFinal, "DtFin_Inf");
    if (final && !initial) Fail(depDtInicial, "DtIn_Inf");
    if (initial && final && depDtFinal->GetDate() < depDtInicial->GetDate()) Fail(depDtInicial, "Data_Inv");
}

void TfrmImporta::cbbSituacaoKeyDown(tk::TObject*, int& Key, tk::TShiftState) {
    switch (Key) {
        // Key codes for letters are the capitals whatever the shift state, while the key press
        // handler below receives characters and so tests both cases.
        case 'B': cbbSituacao->SetItemIndex(0); break;
        case 'E': cbbSituacao->SetItemIndex(1); break;
        case tk::VK_BACK:
        case tk::VK_DELETE: cbbSituacao->SetItemIndex(-1); break;
        default: break;
    }
}

void TfrmImporta::cbbSituacaoKeyPress(tk::TObject*, char& Key) {
    if (Key == 'B' || Key == 'b') cbbSituacao->SetItemIndex(0);
    else if (Key == 'E' || Key == 'e') cbbSituacao->SetItemIndex(1);
}

void TfrmImporta::Vd_NumeroAF() {
    if (Consiste::EmptyString(medNumeroAF->Text())) return;
    medNumeroAF->SetText(Consiste::Ajusta(medNumeroAF->Text(), 10));
    // The result replaces the contents of cdsNumeroAF, the same set the number search lists from.
    ger11400::services::LoadInto(
        cdsNumeroAF, Net(), "GetNumeroAF",
        {host::ByRef(stFilial), medFornecedor->Text(), CheckedSupplierCode(), medNumeroAF->Text(),
         depDtInicial->GetDate(), depDtFinal->GetDate(), cbbSituacao->ItemIndex(), cbbSituacao->Text()});
    if (cdsNumeroAF.IsEmpty()) Fail(medNumeroAF, "Num_Cad");
}

void TfrmImporta::btpNumeroAFBeforePesq(tk::TObject*, bool&) {
    // A failure is reported (by the result check) and the search goes on
    // with the numbers already listed.
    try {
        // The guard ends with the try block, so the wait display is released before the handler
        // below reports an error.
        Showavi::TShowAviGuard wait(tk::Application().MainForm(), Showavi::aviServerWork);
        ger11400::services::LoadInto(
            cdsNumeroAF, Net(), "GetNumeroAF_Before",
            {host::ByRef(stFilial), medFornecedor->Text(), CheckedSupplierCode(), depDtInicial->GetDate(),
             depDtFinal->GetDate(), cbbSituacao->ItemIndex(), cbbSituacao->Text()});
    } catch (...) {
        tk::Application().HandleException(std::current_exception());
    }
}

void TfrmImporta::btpNumeroAFAfterPesq(tk::TObject*) { medNumeroAF->SetText(cdsNumeroAF["NRAUTOFORN"].AsString()); }

void TfrmImporta::panFiltroEnter(tk::TObject*) {
    cdsAutoForne.Close();
    stFornecedor.clear();
}

void TfrmImporta::panFiltroExit(tk::TObject*) {
    // First, because it reopens the look-up whose supplier code Vd_NumeroAF sends.
    Vd_Fornecedor(true);
    Vd_Data();
    Vd_NumeroAF();
}

}  // namespace Cli_ger11401
