// The standard maintenance form as a screen derived from it uses it: two-phase
// creation, the tool bar and menu sharing their handlers, the base delete,
// insert, search and close, and the enabling by the grid's state.
#include "tests/host/forms/Fixture.h"

#include "host/forms/PadraoGrid.h"

#include "data/ClientDataSet.h"

#include <string>
#include <vector>

namespace {

using formtest::FormsTest;

// A small screen of the kind derived from the standard form. Its constructor fills the record set
// and adds a filter edit, and the two overrides call the base first and then note what they saw,
// so the tests can check the order in which base and screen run.
class TfrmItens : public host::TfrmPadraoGrid {
public:
    TfrmItens() {
        SetCaption("Itens");
        cdsItens.AddField("CODIGO", data::ftString, 4).SetDisplayLabel("Código");
        cdsItens.AddField("NOME", data::ftString, 30).SetDisplayLabel("Nome");
        cdsItens.AddField("QTD", data::ftFloat).SetDisplayLabel("Quantidade");
        cdsItens.CreateDataSet();
        for (const auto& [code, name, qty] : {std::tuple{"0001", "Arroz", 10.0}, std::tuple{"0002", "Feijão", 2.5},
                                              std::tuple{"0003", "Açúcar", 7.0}}) {
            cdsItens.Append();
            cdsItens["CODIGO"].SetAsString(code);
            cdsItens["NOME"].SetAsString(name);
            cdsItens["QTD"].SetAsFloat(qty);
            cdsItens.Post();
        }
        // Makes the three rows the starting state, so ChangeCount later counts only what a test
        // changes.
        cdsItens.MergeChangeLog();
        // The appends left the cursor on the last row.
        cdsItens.First();
        // The base's grid, tool bar and menu work on whatever set this source of theirs points to.
        dtsPadrao.SetDataSet(&cdsItens);

        panFiltro = Create<tk::TPanel>("panFiltro");
        panFiltro->SetParent(this);
        panFiltro->SetAlign(tk::alTop);
        panFiltro->SetHeight(30);
        edtFiltro = Create<tk::TEdit>("edtFiltro");
        edtFiltro->SetParent(panFiltro);
        edtFiltro->SetTabStop(true);
        edtFiltro->SetBounds(4, 4, 100, 21);
        // The focus starts outside the grid, so inserting and editing have to move it there first.
        SetActiveControl(edtFiltro);
    }

    // Runs after the constructor has finished, unlike a call made from the base's constructor,
    // which could not reach this override. edtFiltro is therefore found, and the menu entry
    // already reflects the rows in cdsItens.
    void FormCreate(tk::TObject* Sender) override {
        TfrmPadraoGrid::FormCreate(Sender);
        sawOwnControl = FindComponent("edtFiltro") != nullptr;
        editEnabledAtCreate = mnuAlterar->Enabled();
    }
    void sbtExcluirClick(tk::TObject* Sender) override {
        TfrmPadraoGrid::sbtExcluirClick(Sender);
        // Counted after the base returns, which it also does when the user answers no; four clicks
        // thus give 4 with only two rows deleted.
        ++deleteActions;
    }

    data::TClientDataSet cdsItens;
    tk::TPanel* panFiltro = nullptr;
    tk::TEdit* edtFiltro = nullptr;
    bool sawOwnControl = false;
    bool editEnabledAtCreate = false;
    int deleteActions = 0;
};

// The application object owns the form, so the pointer here is only borrowed and TearDown disposes
// of the form.
class PadraoGridTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        form = tk::Application().CreateForm<TfrmItens>("frmItens");
        form->Show();
    }
    std::string Current() const { return form->cdsItens["NOME"].AsString(); }

    TfrmItens* form = nullptr;
};

TEST_F(PadraoGridTest, CreationRunsTheScreensHandlerOnceItIsBuilt) {
    EXPECT_TRUE(form->sawOwnControl);
    EXPECT_TRUE(form->editEnabledAtCreate);  // the base's enabling ran first, on the screen's set
    EXPECT_TRUE(form->dtsPadrao.Enabled());
    EXPECT_TRUE(form->KeyPreview());
    EXPECT_EQ(form->dbgPadrao->DataSource(), &form->dtsPadrao);

    // The tool bar, left to right, with its hints; a screen's own button goes
    // where it asks.
    auto* own = form->Create<host::TButtonFlat>("sbtProprio");
    // Puts the new button directly before sbtImprimir, and the buttons from there on move to the
    // right.
    form->InsertToolButton(own, form->sbtImprimir);
    // Listed in the expected order from left to right; the loop then demands that each Left be
    // greater than the one before. The screen's own button has no hint.
    const std::vector<std::pair<tk::TControl*, const char*>> bar = {
        {form->sbtIncluir, "Incluir"},     {form->sbtAlterar, "Alterar"},
        {form->sbtExcluir, "Excluir"},     {form->sbtProcurar, "Procurar"},
        {form->sbtVerificar, "Verificar"}, {form->sbtCancelar, "Cancelar"},
        {form->sbtConfirmar, "Confirmar"}, {own, ""},
        {form->sbtImprimir, "Imprimir"},   {form->sbtAjuda, "Ajuda"},
        {form->sbtFechar, "Fechar"}};
    for (std::size_t i = 0; i < bar.size(); ++i) {
        EXPECT_EQ(bar[i].first->Parent(), form->panMenu);
        EXPECT_EQ(bar[i].first->Hint(), bar[i].second);
        if (i > 0) {
            EXPECT_GT(bar[i].first->Left(), bar[i - 1].first->Left()) << bar[i].second;
        }
    }
    for (const char* name :
         {"mnuOperacao", "mnuListagem",  "mnuConfigImpressora", "mnuManutencao", "mnuIncluir",   "mnuAlterar",
          "mnuExcluir",  "mnuProcurar",  "mnuVerificar",        "mnuCancelar",   "mnuConfirmar", "pgcPadrao",
          "tshPadrao",   "panDbgPadrao", "scbFolhaDados",       "panNavigator",  "dbtNome",      "dbnPadrao",
          "lblCodTela",  "msgPadrao",    "msgMensagensPadroes"})
        EXPECT_NE(form->FindComponent(name), nullptr) << name;
    EXPECT_EQ(form->mnuIncluir->Parent(), form->mnuManutencao);
    EXPECT_EQ(form->mnuListagem->Parent(), form->mnuOperacao);
}

TEST_F(PadraoGridTest, DeleteAsksAndDeletesTheCurrentRowOnlyOnYes) {
    struct Case {
        bool fromMenu;
        const char* answer;
        int rowsLeft;
    };
    // The row counts run on from case to case: two refusals leave 3, then the button removes the
    // first row and the menu entry the next one, leaving 1.
    for (const Case c : {Case{false, "Não", 3}, Case{true, "Não", 3}, Case{false, "Sim", 2}, Case{true, "Sim", 1}}) {
        // Locate below may have moved the cursor, so each case starts again from the first row.
        form->cdsItens.First();
        const std::string before = Current();
        std::string question;
        AnswerNext(c.answer, &question);
        if (c.fromMenu) tk::ClickMenuItem(*form->mnuExcluir);
        else tk::Click(*form->sbtExcluir);

        EXPECT_EQ(question, "Confirma exclusão?");
        EXPECT_EQ(form->cdsItens.RecordCount(), c.rowsLeft);
        // The row must still be found after "Não" and must be gone after "Sim", which shows that
        // the current row and no other was deleted.
        EXPECT_EQ(form->cdsItens.Locate("NOME", {before}), std::string(c.answer) == "Não") << before;
        EXPECT_EQ(platform->Pending(), 0u);
    }
    EXPECT_EQ(form->deleteActions, 4);  // button and menu entry reach the screen's override
    EXPECT_EQ(form->cdsItens.ChangeCount(), 2);
}

TEST_F(PadraoGridTest, InsertAndEditTakeTheGridFirstAndStopWhenTheFocusCannotLeave) {
    bool veto = true;
    // Aborting in OnExit keeps the focus in the filter edit. The insert must not have begun by
    // then, so the base has to move the focus to the grid before it touches the record set.
    form->edtFiltro->OnExit = [&veto](tk::TObject*) {
        if (veto) tk::Abort();
    };
    tk::Click(*form->sbtIncluir);
    EXPECT_EQ(form->cdsItens.State(), data::dsBrowse);
    EXPECT_EQ(form->ActiveControl(), form->edtFiltro);

    veto = false;
    tk::Click(*form->sbtIncluir);
    EXPECT_EQ(form->cdsItens.State(), data::dsInsert);
    EXPECT_EQ(form->ActiveControl(), form->dbgPadrao);
    // The view index counts from zero, so 3 is the place after the three existing rows.
    EXPECT_EQ(form->cdsItens.ViewIndex(), 3);  // appended after the last row

    // Cancelling drops the new row altogether, which brings the count back to 3.
    tk::Click(*form->sbtCancelar);
    EXPECT_EQ(form->cdsItens.State(), data::dsBrowse);
    EXPECT_EQ(form->cdsItens.RecordCount(), 3);

    tk::ClickMenuItem(*form->mnuAlterar);
    // Stops the test here if the edit did not start, since the next line writes to the field.
    ASSERT_EQ(form->cdsItens.State(), data::dsEdit);
    form->cdsItens["QTD"].SetAsFloat(11);
    tk::Click(*form->sbtConfirmar);
    EXPECT_EQ(form->cdsItens.State(), data::dsBrowse);
    EXPECT_EQ(form->cdsItens["QTD"].AsFloat(), 11);
}

TEST_F(PadraoGridTest, EnablingFollowsTheGridsState) {
    struct Case {
        const char* state;
        std::function<void(data::TClientDataSet&)> make;
        bool insert, editDelete, cancelConfirm, navigator;
    };
    // Inserting needs an open set that is not being edited, and editing or deleting also needs a
    // row. Cancel and confirm are enabled only during an edit, when the navigator is off.
    const std::vector<Case> cases = {
        {"closed", [](data::TClientDataSet& ds) { ds.Close(); }, false, false, false, false},
        {"empty", [](data::TClientDataSet& ds) { ds.EmptyDataSet(); }, true, false, false, true},
        {"rows", [](data::TClientDataSet& ds) { ds.First(); }, true, true, false, true},
        {"editing", [](data::TClientDataSet& ds) { ds.Edit(); }, false, false, true, false},
    };
    for (const Case& c : cases) {
        // The first case closes the set, so it is created anew for the next one. The row appended
        // afterwards gives every case something to empty, to browse or to edit.
        if (!form->cdsItens.Active()) form->cdsItens.CreateDataSet();
        form->cdsItens.Append();
        form->cdsItens["CODIGO"].SetAsString("0009");
        form->cdsItens.Post();
        c.make(form->cdsItens);
        SCOPED_TRACE(c.state);
        EXPECT_EQ(form->mnuIncluir->Enabled(), c.insert);
        EXPECT_EQ(form->sbtIncluir->Enabled(), c.insert);
        for (tk::TMenuItem* m :
             {form->mnuAlterar, form->mnuExcluir, form->mnuProcurar, form->mnuVerificar, form->mnuListagem})
            EXPECT_EQ(m->Enabled(), c.editDelete) << m->Name();
        for (tk::TControl* b :
             {static_cast<tk::TControl*>(form->sbtAlterar), static_cast<tk::TControl*>(form->sbtExcluir),
              static_cast<tk::TControl*>(form->sbtImprimir)})
            EXPECT_EQ(b->Enabled(), c.editDelete) << b->Name();
        EXPECT_EQ(form->mnuCancelar->Enabled(), c.cancelConfirm);
        EXPECT_EQ(form->sbtConfirmar->Enabled(), c.cancelConfirm);
        EXPECT_EQ(form->dbnPadrao->Enabled(), c.navigator);
        EXPECT_TRUE(form->sbtFechar->Enabled());
        // Ends the pending edit, so none is left when the form is destroyed.
        if (form->cdsItens.State() == data::dsEdit) form->cdsItens.Cancel();
    }
}

TEST_F(PadraoGridTest, SearchMovesToThePickedRow) {
    // Typing "fei" finds "Feijão", so the search ignores case and needs only the start of the
    // name. The list takes its caption from the screen.
    platform->Queue([] {
        tk::TForm& list = tk::RequireModal();
        EXPECT_EQ(list.Name(), "frmPesquisa");
        EXPECT_EQ(list.Caption(), "Itens");
        tk::TypeText("fei");
        tk::PressKey(tk::VK_RETURN);
    });
    tk::Click(*form->sbtProcurar);
    EXPECT_EQ(Current(), "Feijão");
    EXPECT_EQ(platform->Pending(), 0u);
}

TEST_F(PadraoGridTest, ClosingDisposesOfTheForm) {
    // Taken before the click, because closing destroys the form and the pointer must not be used
    // after that. The token expires with the form and can still be asked.
    const auto alive = form->Alive();
    tk::Click(*form->sbtFechar);
    EXPECT_TRUE(alive.expired());
}

}  // namespace
