// Deleting an item (the last one takes the delivery header with it),
// verifying (re-reading the delivery's items from the server) and listing
// (the report dialog "Consistência de AF X Entrega").
#include "ger11400/receipt/Cli_ger11400.h"

#include "ger11400/report/Cli_ger11402.h"
#include "ger11400/services/ServerCalls.h"

#include "host/forms/ShowAvi.h"

#include "tk/Forms.h"

namespace Cli_ger11400 {
namespace {

using ger11400::services::LoadInto;

}  // namespace

void TfrmEntEstRecMerc::sbtExcluirClick(tk::TObject* Sender) {
    host::TfrmPadraoGrid::sbtExcluirClick(Sender);

    const std::string branch = medCdFilial->Text();
    const std::string number = NumeroEntrega();
    LoadInto(cdsItEntregaMerc, *netEntEstRecMerc, "GetItEntregaMerc", {branch, number});
    RefreshPending();
    if (!cdsItEntregaMerc.IsEmpty()) return;

    // The delivery lost its last item: its header goes too. A header set
    // without this delivery's row (never loaded, or emptied meanwhile) is
    // read again, so that no header is left on the server without items.
    const bool loaded = cdsEntregMerc.Active() && !cdsEntregMerc.IsEmpty() &&
                        cdsEntregMerc.FieldByName("CDFILIAL").AsString() == branch &&
                        cdsEntregMerc.FieldByName("NRENTREGA").AsString() == number;
    if (!loaded) LoadInto(cdsEntregMerc, *netEntEstRecMerc, "GetEntregMerc", {branch, number});
    if (!cdsEntregMerc.IsEmpty()) cdsEntregMerc.Delete();
    medEntrega->SetText("");
    panEntregaEnter(Sender);
}

void TfrmEntEstRecMerc::sbtVerificarClick(tk::TObject* Sender) {
    // A new delivery keeps its drawn number in stEntrega, not in the field:
    // it is re-read under that number. Only with no number at all does the
    // screen go back to choosing a delivery.
    const std::string number = NumeroEntrega();
    if (number.empty()) {
        panEntregaEnter(Sender);
        if (medEntrega->Enabled() && medEntrega->CanFocus()) medEntrega->SetFocus();
    }
    Showavi::TShowAviGuard wait(tk::Application().MainForm(), Showavi::aviServerWork);
    LoadInto(cdsItEntregaMerc, *netEntEstRecMerc, "GetItEntregaMerc", {medCdFilial->Text(), number});
    cdsItEntregaMerc.MergeChangeLog();
    RefreshPending();
}

void TfrmEntEstRecMerc::sbtImprimirClick(tk::TObject*) { Cli_ger11402::CriaImpConsAf(); }

void TfrmEntEstRecMerc::mnuListagemClick(tk::TObject* Sender) {
    host::TfrmPadraoGrid::mnuListagemClick(Sender);
    sbtImprimirClick(sbtImprimir);
}

}  // namespace Cli_ger11400
