/*
 * Builds a record maintenance screen in code: tool bar, main menu, grid page and navigator, with
 * the data controls bound to the one source dtsPadrao. The editing clicks act on the set that
 * GridDataSet returns; the resulting change of state or rows comes back through the events of
 * dtsPadrao to dtsPadraoStateChange, which enables the menu items and then has the buttons copy
 * them. The constructor creates the controls before it binds handlers, because BindHandlers
 * dereferences them. The order of the tool bar is kept in toolOrder_, and LayoutToolBar turns it
 * into positions.
 */
#include "host/forms/PadraoGrid.h"

#include "host/controls/Glyphs.h"
#include "host/search/Pesquisa.h"

#include "tk/Dialogs.h"

#include <algorithm>

namespace host {
namespace {

constexpr int kToolTop = 2;
constexpr int kToolGap = 1;

// The standard prompts; a screen may replace their texts.
void AddStandardPrompts(TMessages& table) {
    table.Add("Excl", "Confirma exclusão?");
    table.Add("Canc", "Cancelar operação?");
    table.Add("Conf", "Confirma operação?");
}

}  // namespace

TfrmPadraoGrid::TfrmPadraoGrid() {
    SetClientWidth(640);
    SetClientHeight(440);
    // With key preview on, the form's OnKeyDown sees a key before the focused control does, so
    // FormKeyDown also gets keys typed in the grid.
    SetKeyPreview(true);
    dtsPadrao.SetName("dtsPadrao");

    msgPadrao = Create<TMessages>("msgPadrao");
    msgMensagensPadroes = Create<TMessages>("msgMensagensPadroes");
    AddStandardPrompts(*msgMensagensPadroes);

    BuildToolBar();
    BuildMenu();
    BuildNavigator();
    BuildPage();
    BindHandlers();
}

TfrmPadraoGrid::~TfrmPadraoGrid() = default;

// Needs panMenu to exist already. The button is appended to toolOrder_, so the order of the calls
// is the order on the bar from left to right; its position is set only by the next LayoutToolBar.
TButtonFlat* TfrmPadraoGrid::ToolButton(const std::string& name, const std::string& hint, const tk::TBitmap& look) {
    auto* button = Create<TButtonFlat>(name);
    button->SetParent(panMenu);
    button->SetHint(hint);
    button->SetLook(look);
    toolOrder_.push_back(button);
    return button;
}

void TfrmPadraoGrid::BuildToolBar() {
    panMenu = Create<tk::TPanel>("panMenu");
    panMenu->SetParent(this);
    panMenu->SetAlign(tk::alTop);
    panMenu->SetHeight(30);

    sbtIncluir = ToolButton("sbtIncluir", "Incluir", glyphs::Incluir());
    sbtAlterar = ToolButton("sbtAlterar", "Alterar", glyphs::Alterar());
    sbtExcluir = ToolButton("sbtExcluir", "Excluir", glyphs::Excluir());
    sbtProcurar = ToolButton("sbtProcurar", "Procurar", glyphs::Procurar());
    sbtVerificar = ToolButton("sbtVerificar", "Verificar", glyphs::Verificar());
    sbtCancelar = ToolButton("sbtCancelar", "Cancelar", glyphs::Cancelar());
    sbtConfirmar = ToolButton("sbtConfirmar", "Confirmar", glyphs::Confirmar());
    sbtImprimir = ToolButton("sbtImprimir", "Imprimir", glyphs::Imprimir());
    sbtAjuda = ToolButton("sbtAjuda", "Ajuda", glyphs::Ajuda());
    sbtFechar = ToolButton("sbtFechar", "Fechar", glyphs::Fechar());

    lblCodTela = Create<tk::TLabel>("lblCodTela");
    lblCodTela->SetParent(panMenu);
    lblCodTela->SetAutoSize(false);
    // The label is aligned to the right edge and is not in toolOrder_, so LayoutToolBar neither
    // moves it nor reserves room for it.
    lblCodTela->SetAlign(tk::alRight);
    lblCodTela->SetWidth(80);
    lblCodTela->SetAlignment(tk::taRightJustify);
    lblCodTela->SetLayout(tk::tlCenter);
    LayoutToolBar();
}

// The form creates the item, while its place in the menu comes from parent->Add; items therefore
// appear in the order of the calls, and a parent must be made before its children.
tk::TMenuItem* TfrmPadraoGrid::MenuItem(tk::TMenuItem* parent, const std::string& name, const std::string& caption) {
    auto* item = Create<tk::TMenuItem>(name);
    item->SetCaption(caption);
    parent->Add(item);
    return item;
}

void TfrmPadraoGrid::BuildMenu() {
    mnuMenu = Create<tk::TMainMenu>("mnuMenu");
    tk::TMenuItem* root = &mnuMenu->Items();
    mnuOperacao = MenuItem(root, "mnuOperacao", "&Operação");
    mnuListagem = MenuItem(mnuOperacao, "mnuListagem", "&Listagem");
    mnuConfigImpressora = MenuItem(mnuOperacao, "mnuConfigImpressora", "&Configurar Impressora");
    mnuManutencao = MenuItem(root, "mnuManutencao", "&Manutenção");
    mnuIncluir = MenuItem(mnuManutencao, "mnuIncluir", "&Incluir");
    mnuAlterar = MenuItem(mnuManutencao, "mnuAlterar", "&Alterar");
    mnuExcluir = MenuItem(mnuManutencao, "mnuExcluir", "&Excluir");
    mnuProcurar = MenuItem(mnuManutencao, "mnuProcurar", "&Procurar");
    mnuVerificar = MenuItem(mnuManutencao, "mnuVerificar", "&Verificar");
    mnuCancelar = MenuItem(mnuManutencao, "mnuCancelar", "&Cancelar");
    mnuConfirmar = MenuItem(mnuManutencao, "mnuConfirmar", "C&onfirmar");
    SetMenu(mnuMenu);
}

void TfrmPadraoGrid::BuildNavigator() {
    panNavigator = Create<tk::TPanel>("panNavigator");
    panNavigator->SetParent(this);
    panNavigator->SetAlign(tk::alBottom);
    panNavigator->SetHeight(27);

    dbtNome = Create<data::TDBText>("dbtNome");
    dbtNome->SetParent(panNavigator);
    dbtNome->SetBounds(6, 6, 400, 16);
    // The text, the navigator and the grid share dtsPadrao, so they follow the same current row.
    dbtNome->SetDataSource(&dtsPadrao);

    dbnPadrao = Create<data::TDBNavigator>("dbnPadrao");
    dbnPadrao->SetParent(panNavigator);
    dbnPadrao->SetAlign(tk::alRight);
    dbnPadrao->SetWidth(225);
    dbnPadrao->SetDataSource(&dtsPadrao);
}

void TfrmPadraoGrid::BuildPage() {
    pgcPadrao = Create<tk::TPageControl>("pgcPadrao");
    pgcPadrao->SetParent(this);
    pgcPadrao->SetAlign(tk::alClient);

    tshPadrao = Create<tk::TTabSheet>("tshPadrao");
    // Attaching the sheet to the page control is what makes it one of its pages, so this must
    // precede SetActivePage below.
    tshPadrao->SetPageControl(pgcPadrao);
    tshPadrao->SetCaption("Dados");

    panDbgPadrao = Create<tk::TPanel>("panDbgPadrao");
    panDbgPadrao->SetParent(tshPadrao);
    panDbgPadrao->SetAlign(tk::alClient);
    panDbgPadrao->SetBevelOuter(tk::bvNone);

    scbFolhaDados = Create<tk::TScrollBox>("scbFolhaDados");
    scbFolhaDados->SetParent(panDbgPadrao);
    scbFolhaDados->SetAlign(tk::alClient);

    dbgPadrao = Create<data::TDBGrid>("dbgPadrao");
    dbgPadrao->SetParent(scbFolhaDados);
    dbgPadrao->SetAlign(tk::alClient);
    dbgPadrao->SetTabStop(true);
    dbgPadrao->SetDataSource(&dtsPadrao);
    pgcPadrao->SetActivePage(tshPadrao);
}

// The lambdas capture this and look members up when they run, so they see the controls and the
// data set as they are at that moment.
void TfrmPadraoGrid::BindHandlers() {
    OnCreate = [this](tk::TObject* s) { FormCreate(s); };
    OnActivate = [this](tk::TObject* s) { FormActivate(s); };
    OnClose = [this](tk::TObject* s, tk::TCloseAction& a) { FormClose(s, a); };
    OnKeyDown = [this](tk::TObject* s, int& k, tk::TShiftState sh) { FormKeyDown(s, k, sh); };
    dbgPadrao->OnKeyPress = [this](tk::TObject* s, char& k) { dbgPadraoKeyPress(s, k); };
    dtsPadrao.OnStateChange = [this](data::TDataSource& s) { dtsPadraoStateChange(&s); };
    // Rows come and go without a change of state (a load, a delete, an
    // emptied set): the enabling follows them too.
    dtsPadrao.OnDataChange = [this](data::TDataSource& s, data::TField* field) {
        // A null field means the change concerns the record or the set as a whole. A change to one
        // field cannot alter which operations are allowed, so it is skipped.
        if (field == nullptr) dtsPadraoStateChange(&s);
    };

    // Gives a button and its menu item the same handler, so both routes behave alike. Either may
    // be null, for an operation that has only one of them.
    const auto bind = [](tk::TControl* button, tk::TMenuItem* item, auto handler) {
        if (button != nullptr) button->OnClick = handler;
        if (item != nullptr) item->OnClick = handler;
    };
    bind(sbtIncluir, mnuIncluir, [this](tk::TObject* s) { sbtIncluirClick(s); });
    bind(sbtAlterar, mnuAlterar, [this](tk::TObject* s) { sbtAlterarClick(s); });
    bind(sbtExcluir, mnuExcluir, [this](tk::TObject* s) { sbtExcluirClick(s); });
    bind(sbtProcurar, mnuProcurar, [this](tk::TObject* s) { sbtProcurarClick(s); });
    bind(sbtVerificar, mnuVerificar, [this](tk::TObject* s) { sbtVerificarClick(s); });
    bind(sbtCancelar, mnuCancelar, [this](tk::TObject* s) { sbtCancelarClick(s); });
    bind(sbtConfirmar, mnuConfirmar, [this](tk::TObject* s) { sbtConfirmarClick(s); });
    bind(sbtImprimir, nullptr, [this](tk::TObject* s) { sbtImprimirClick(s); });
    bind(nullptr, mnuListagem, [this](tk::TObject* s) { mnuListagemClick(s); });
    bind(nullptr, mnuConfigImpressora, [this](tk::TObject* s) { mnuConfigImpressoraClick(s); });
    bind(sbtAjuda, nullptr, [this](tk::TObject* s) { sbtAjudaClick(s); });
    bind(sbtFechar, nullptr, [this](tk::TObject* s) { sbtFecharClick(s); });
}

// Places control just before the given one, or at the end when that one is not on the bar. With A,
// B, C on the bar, inserting C before A gives C, A, B.
void TfrmPadraoGrid::InsertToolButton(tk::TControl* control, tk::TControl* before) {
    if (control == nullptr) return;
    // Removing the control first makes a repeated insert a move instead of a duplicate entry. It
    // has to happen before the search, since erasing would invalidate the iterator found.
    toolOrder_.erase(std::remove(toolOrder_.begin(), toolOrder_.end(), control), toolOrder_.end());
    const auto at = std::find(toolOrder_.begin(), toolOrder_.end(), before);
    toolOrder_.insert(at, control);
    if (control->Parent() != panMenu) control->SetParent(panMenu);
    LayoutToolBar();
}

// Places the controls from left to right in the order of toolOrder_. With three visible controls
// of width 25 the left edges are 2, 28 and 54. After a control is shown, hidden or resized, this
// must run again for the bar to close or open the gap.
void TfrmPadraoGrid::LayoutToolBar() {
    int x = 2;
    for (tk::TControl* c : toolOrder_) {
        // A hidden control takes no space but keeps its place in toolOrder_, so it returns to the
        // same spot when shown.
        if (!c->Visible()) continue;
        // A control that has no size yet gets 25 by 25; otherwise its own size is kept.
        const int w = c->Width() > 0 ? c->Width() : 25;
        const int h = c->Height() > 0 ? c->Height() : 25;
        c->SetBounds(x, kToolTop, w, h);
        x += w + kToolGap;
    }
}

// Returns true only if the grid really holds the focus afterwards. Asking CanFocus first avoids
// SetFocus on a grid that cannot take it, and the final test catches a focus that ended up
// elsewhere.
bool TfrmPadraoGrid::FocusGrid() {
    if (!dbgPadrao->CanFocus()) return false;
    if (ActiveControl() != dbgPadrao) dbgPadrao->SetFocus();
    return ActiveControl() == dbgPadrao;
}

// ---- handlers ----------------------------------------------------------------------------

void TfrmPadraoGrid::FormCreate(tk::TObject*) {
    pgcPadrao->SetActivePage(tshPadrao);
    dtsPadrao.SetEnabled(true);
    // Called directly so that the enabling is right from the start, even if no event of the source
    // has fired yet.
    dtsPadraoStateChange(&dtsPadrao);
}

void TfrmPadraoGrid::FormActivate(tk::TObject*) {}

// caFree makes the form destroy itself after closing, so a pointer to it must not be used from
// then on.
void TfrmPadraoGrid::FormClose(tk::TObject*, tk::TCloseAction& Action) { Action = tk::caFree; }

void TfrmPadraoGrid::FormKeyDown(tk::TObject*, int&, tk::TShiftState) {}

void TfrmPadraoGrid::dbgPadraoKeyPress(tk::TObject*, char&) {}

// Derives the enabling from dtsPadrao itself and ignores the argument, so it can be called at any
// time. Browsing an empty set leaves only Incluir enabled among the menu items set here; browsing
// with rows adds the others except Cancelar and Confirmar, which are enabled only during an edit
// or insert. In any other state all of them are disabled.
void TfrmPadraoGrid::dtsPadraoStateChange(data::TDataSource*) {
    const data::TDataSetState state = dtsPadrao.State();
    const data::TDataSet* ds = GridDataSet();
    const bool browse = state == data::dsBrowse;
    const bool editing = state == data::dsEdit || state == data::dsInsert;
    // IsEmpty is asked only while browsing and with a set present, which the order of the tests
    // guarantees.
    const bool rows = browse && ds != nullptr && !ds->IsEmpty();

    mnuIncluir->SetEnabled(browse);
    mnuAlterar->SetEnabled(rows);
    mnuExcluir->SetEnabled(rows);
    mnuProcurar->SetEnabled(rows);
    mnuVerificar->SetEnabled(rows);
    mnuCancelar->SetEnabled(editing);
    mnuConfirmar->SetEnabled(editing);
    mnuListagem->SetEnabled(rows);

    // Must come after the menu items are set, because the buttons copy their state.
    ButtonsFollowMenu();

    // Moving through the rows while one is being edited would post it.
    dbnPadrao->SetEnabled(browse);
}

// The menu items hold the decision and the buttons mirror it. Code that changes an item's enabling
// must call this afterwards, or the button keeps its old state.
void TfrmPadraoGrid::ButtonsFollowMenu() {
    sbtIncluir->SetEnabled(mnuIncluir->Enabled());
    sbtAlterar->SetEnabled(mnuAlterar->Enabled());
    sbtExcluir->SetEnabled(mnuExcluir->Enabled());
    sbtProcurar->SetEnabled(mnuProcurar->Enabled());
    sbtVerificar->SetEnabled(mnuVerificar->Enabled());
    sbtCancelar->SetEnabled(mnuCancelar->Enabled());
    sbtConfirmar->SetEnabled(mnuConfirmar->Enabled());
    // Imprimir has no menu item of its own, so it follows mnuListagem, although the two run
    // different handlers.
    sbtImprimir->SetEnabled(mnuListagem->Enabled());
}

// The set is tested here too, so a direct call on a missing, closed or read-only set does nothing.
// Without the focus in the grid no row is appended, as the user could not type into it.
void TfrmPadraoGrid::sbtIncluirClick(tk::TObject*) {
    data::TDataSet* ds = GridDataSet();
    if (ds == nullptr || !ds->Active() || !ds->CanModify()) return;
    if (!FocusGrid()) return;
    ds->Append();
}

void TfrmPadraoGrid::sbtAlterarClick(tk::TObject*) {
    data::TDataSet* ds = GridDataSet();
    // Only a set that is browsing a row can enter edit; a call during an edit or insert returns
    // without touching the pending changes.
    if (ds == nullptr || ds->State() != data::dsBrowse || ds->IsEmpty() || !ds->CanModify()) return;
    if (!FocusGrid()) return;
    ds->Edit();
}

void TfrmPadraoGrid::sbtExcluirClick(tk::TObject*) {
    data::TDataSet* ds = GridDataSet();
    if (ds == nullptr || !ds->Active() || ds->IsEmpty() || !ds->CanModify()) return;
    // The prompt comes from the message table when it has the key, so a screen can reword it; the
    // literal covers a table without it.
    const int answer = msgMensagensPadroes->Exists("Excl")
                           ? msgMensagensPadroes->ShowMsg("Excl", tk::mtConfirmation, tk::mbYesNo, 0)
                           : tk::MessageDlg("Confirma exclusão?", tk::mtConfirmation, tk::mbYesNo, 0);
    // Anything but an explicit yes, including a dismissed dialog, keeps the row.
    if (answer != tk::mrYes) return;
    ds->Delete();
}

void TfrmPadraoGrid::sbtProcurarClick(tk::TObject*) { Pesquisa::Pesquisar_Plus(dtsPadrao, Caption(), false, true); }

void TfrmPadraoGrid::sbtVerificarClick(tk::TObject*) { dbgPadrao->Repaint(); }

void TfrmPadraoGrid::sbtCancelarClick(tk::TObject*) {
    data::TDataSet* ds = GridDataSet();
    // Outside an edit or insert there is nothing pending, so the click is ignored. Cancelling
    // changes the state, which brings the buttons back through dtsPadraoStateChange.
    if (ds != nullptr && (ds->State() == data::dsEdit || ds->State() == data::dsInsert)) ds->Cancel();
}

void TfrmPadraoGrid::sbtConfirmarClick(tk::TObject*) {
    data::TDataSet* ds = GridDataSet();
    // Posts only a pending edit or insert. If Post throws, the exception passes through to the
    // caller.
    if (ds != nullptr && (ds->State() == data::dsEdit || ds->State() == data::dsInsert)) ds->Post();
}

void TfrmPadraoGrid::sbtImprimirClick(tk::TObject*) {}

void TfrmPadraoGrid::sbtAjudaClick(tk::TObject*) { tk::Application().ShowHelp(HelpContext()); }

void TfrmPadraoGrid::sbtFecharClick(tk::TObject*) { Close(); }

void TfrmPadraoGrid::mnuListagemClick(tk::TObject*) {}

void TfrmPadraoGrid::mnuConfigImpressoraClick(tk::TObject*) {
    tk::ShowMessage("Os relatórios são gerados em arquivos PDF: a impressora é escolhida ao imprimir o arquivo.");
}

}  // namespace host
