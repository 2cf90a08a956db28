// The receipt screen's creation, activation and closing, F12, its edit and
// confirm actions, and the rule that enables every action by the state of
// the item record set.
#include "ger11400/receipt/Cli_ger11400.h"

#include "host/forms/ShowAvi.h"
#include "host/services/Consiste.h"
#include "host/services/GridText.h"
#include "host/services/Halvora.h"

#include "tk/Exceptions.h"

namespace Cli_ger11400 {

// What is typed wins. The fallback stEntrega is the number StartDelivery drew, so a new delivery
// has a number although its field is still empty.
std::string TfrmEntEstRecMerc::NumeroEntrega() const {
    const std::string typed = medEntrega->Text();
    return typed.empty() ? stEntrega : typed;
}

// A closed record set is in neither state, so the answer is then false and no separate Active()
// test is needed.
bool TfrmEntEstRecMerc::ItemsEditing() const {
    const data::TDataSetState state = cdsItEntregaMerc.State();
    return state == data::dsEdit || state == data::dsInsert;
}

// Returns true when the caller may go on. It covers only the row being typed: posted changes not
// yet sent stay in the change log, and callers that would lose them ask about those separately.
bool TfrmEntEstRecMerc::DiscardTypedItem() {
    if (!ItemsEditing()) return true;
    if (msgPadrao->ShowMsg("Item_Desc", tk::mtConfirmation, tk::mbYesNo, 0, tk::mrNo) != tk::mrYes) return false;
    // The state is read again because it may have changed while the question was on screen.
    if (ItemsEditing()) cdsItEntregaMerc.Cancel();
    return true;
}

void TfrmEntEstRecMerc::FocusItemField(const char* fieldName) {
    if (cdsItEntregaMerc.Active()) cdsItEntregaMerc.FieldByName(fieldName).FocusControl();
}

void TfrmEntEstRecMerc::FormCreate(tk::TObject* Sender) {
    host::TfrmPadraoGrid::FormCreate(Sender);

    // A server that cannot be reached now is reported by the first call.
    Showavi::ActiveShowAvi(tk::Application().MainForm(), Showavi::aviConnecting);
    // The first failing Open skips the remaining ones. A ScriptFailure goes on to the caller once
    // the animation is hidden; other failures are swallowed, so the screen still opens.
    try {
        netEntEstRecMerc->Open();
        netEstoque->Open();
        netInfoProd->Open();
    } catch (const tk::ScriptFailure&) {
        Showavi::DeactiveShowAvi();
        throw;
    } catch (...) {}
    Showavi::DeactiveShowAvi();

    // With a single branch the header's branch controls are disabled, which also makes F12 do
    // nothing, as it tests Enabled().
    const bool oneBranch = Halvora::ModuFili();
    lblFilial->SetEnabled(!oneBranch);
    medCdFilial->SetEnabled(!oneBranch);
    btpFilial->SetEnabled(!oneBranch);

    data::TField& code = cdsItEntregaMerc.FieldByName("CDARVPROD");
    code.SetEditMask(Halvora::DBPict(0));
    code.SetTag(1);

    // The code goes in before the name is looked up, because medCdFilialChange clears the name.
    medCdFilial->SetText(Halvora::FiliProc());

    cdsAutoForne.CreateDataSet();
    cdsAutFEntr.CreateDataSet();

    // Vd_Filial reports an unknown branch as an error; the other path just leaves the name empty.
    if (oneBranch) {
        Vd_Filial(false);
    } else {
        qryFilial.Close();
        qryFilial.ParamByName("P_CDFILIAL").SetAsString(medCdFilial->Text());
        qryFilial.ParamByName("P_TCDFILIAL").SetAsString("");
        qryFilial.Open();
        edtNmFilial->SetText(qryFilial.IsEmpty() ? "" : qryFilial.FieldByName("NMFILIAL").AsString());
    }
}

void TfrmEntEstRecMerc::FormActivate(tk::TObject* Sender) {
    host::TfrmPadraoGrid::FormActivate(Sender);
    Repaint();
}

void TfrmEntEstRecMerc::FormClose(tk::TObject* Sender, tk::TCloseAction& Action) {
    netEntEstRecMerc->Close();
    netEstoque->Close();
    netInfoProd->Close();
    // From here on the report dialog's CurrentDelivery returns an empty pair instead of reading
    // this form.
    boStCriado = false;
    host::TfrmPadraoGrid::FormClose(Sender, Action);
}

void TfrmEntEstRecMerc::FormCloseQuery(tk::TObject*, bool& CanClose) {
    if (!DiscardTypedItem()) {
        CanClose = false;
        return;
    }
    // With nothing pending, CanClose keeps the value it came with.
    if (!cdsItEntregaMerc.Active() || cdsItEntregaMerc.ChangeCount() == 0) return;
    CanClose = msgPadrao->ShowMsg("Pend_Fech", tk::mtConfirmation, tk::mbYesNo, 0, tk::mrNo) == tk::mrYes;
}

void TfrmEntEstRecMerc::FormKeyDown(tk::TObject* Sender, int& Key, tk::TShiftState Shift) {
    host::TfrmPadraoGrid::FormKeyDown(Sender, Key, Shift);
    // Enter leaves a header field as Tab does (and so may load the delivery).
    if (Key == tk::VK_RETURN && Shift.Empty() && (ActiveControl() == medCdFilial || ActiveControl() == medEntrega)) {
        // Clearing the key marks it as handled before the focus moves on.
        Key = 0;
        SelectNext(true);
        return;
    }
    if (Key == tk::VK_F12 && medCdFilial->Enabled() && medCdFilial->CanFocus()) medCdFilial->SetFocus();
}

void TfrmEntEstRecMerc::sbtAlterarClick(tk::TObject* Sender) {
    host::TfrmPadraoGrid::sbtAlterarClick(Sender);
    // The state is tested after the host's handler has run, so Edit is called only if the set is
    // still browsing and has a row.
    if (cdsItEntregaMerc.State() == data::dsBrowse && !cdsItEntregaMerc.IsEmpty()) cdsItEntregaMerc.Edit();
    if (ItemsEditing()) FocusItemField("QTENTRMERC");
}

void TfrmEntEstRecMerc::sbtConfirmarClick(tk::TObject*) {
    const int answer = msgMensagensPadroes->ShowMsg("Conf", tk::mtConfirmation, tk::mbYesNo, 0);
    if (answer == tk::mrYes && ItemsEditing()) cdsItEntregaMerc.Post();
}

// StartDelivery also calls this directly after loading, so it must work from the current state
// alone and be repeatable.
void TfrmEntEstRecMerc::dtsPadraoStateChange(data::TDataSource* Sender) {
    host::TfrmPadraoGrid::dtsPadraoStateChange(Sender);

    const data::TDataSetState state = dtsPadrao.State();
    const bool browse = state == data::dsBrowse;
    const bool editing = state == data::dsEdit || state == data::dsInsert;
    const bool rows = cdsItEntregaMerc.Active() && !cdsItEntregaMerc.IsEmpty();
    // Status "C" blocks changing and deleting the item, while searching and checking stay
    // available. Without rows it is true, but the rows test disables those actions anyway.
    const bool open = !rows || cdsItEntregaMerc.FieldByName("IDSTATUSENTR").AsString() != "C";

    mnuIncluir->SetEnabled(browse);
    mnuAlterar->SetEnabled(browse && rows && open);
    mnuExcluir->SetEnabled(browse && rows && open);
    mnuProcurar->SetEnabled(browse && rows);
    mnuVerificar->SetEnabled(browse && rows);
    mnuCancelar->SetEnabled(editing);
    mnuConfirmar->SetEnabled(editing);
    mnuConsiste->SetEnabled(browse && rows);
    mnuListagem->SetEnabled(mnuConsiste->Enabled());

    // Comes after the menu items are set, since the buttons take their state from them.
    ButtonsFollowMenu();
    sbtConsisteEntr->SetEnabled(mnuConsiste->Enabled());

    // A negative index means the grid has no brand column. The ellipsis button shows only while an
    // item is being edited.
    const int brand = Consiste::IndiceCol(*dbgPadrao, "CDMARCA");
    if (brand >= 0) dbgPadrao->Columns()[brand].SetButtonStyle(editing ? data::cbsEllipsis : data::cbsNone);
}

}  // namespace Cli_ger11400
