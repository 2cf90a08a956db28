// The search button over a real query on the company database: the
// before-search handler fills the list, an empty list gives EmptyError, a
// pick runs the after-search handler and puts the focus on the Associate.
#include "tests/host/forms/Fixture.h"

#include "host/search/BtnPesquisa.h"
#include "host/search/Pesquisa.h"
#include "host/services/DBGeral.h"

#include "tk/MaskEdit.h"

#include <string>
#include <vector>

namespace {

using formtest::CompanyDb;
using formtest::FormsTest;

// The two handlers leave their traces in before and after, so a test can tell how far a click got.
// The after-search handler, not the button, copies the picked code into medCdFilial. The form
// belongs to the application object, which FormsTest::TearDown empties before the record set
// members here are destroyed.
class BtnPesquisaTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        module.Open(db.connection());
        // With the default "-" in P_EXCETO no branch is left out, so both fixture rows, 0001 and
        // 0002, are listed.
        qryFilial.SetAllSQL({"SELECT CDFILIAL, NMFILIAL FROM FILIAL", "WHERE CDFILIAL <> :P_EXCETO", "ORDER BY 1"});
        dtsFilial.SetDataSet(&qryFilial);

        form = tk::Application().CreateForm<tk::TForm>("frmTeste");
        edtOutro = tk::Make<tk::TEdit>(form, "edtOutro");
        edtOutro->SetParent(form);
        edtOutro->SetTabStop(true);
        medCdFilial = tk::Make<tk::TMaskEdit>(form, "medCdFilial");
        medCdFilial->SetParent(form);
        medCdFilial->SetTabStop(true);
        btpFilial = tk::Make<host::TBtnPesquisa>(form, "btpFilial");
        btpFilial->SetParent(form);
        btpFilial->SetAssociate(medCdFilial);
        btpFilial->SetTitle("Filial");
        btpFilial->SetDataSource(&dtsFilial);
        btpFilial->SetEmptyError("Não há filial cadastrada.");
        // The query is closed and opened again on each search, so a changed except or a replaced
        // SQL text takes effect at the next click. It runs even when proceedWith stops the search.
        btpFilial->OnBeforePesq = [this](tk::TObject*, bool& proceed) {
            ++before;
            proceed = proceedWith;
            qryFilial.Close();
            qryFilial.ParamByName("P_EXCETO").SetAsString(except);
            qryFilial.Open();
        };
        btpFilial->OnAfterPesq = [this](tk::TObject*) {
            ++after;
            medCdFilial->SetText(qryFilial["CDFILIAL"].AsString());
        };
        // Focus starts away from the Associate, so a move to it can only come from a pick.
        form->SetActiveControl(edtOutro);
        form->Show();
    }

    // Declared before module and qryFilial, and so destroyed after them: the file outlives what
    // reads it.
    CompanyDb db;
    host::TdtmDBGeral module;
    host::TADOIBQuery qryFilial{module};
    data::TDataSource dtsFilial;
    tk::TForm* form = nullptr;
    tk::TEdit* edtOutro = nullptr;
    tk::TMaskEdit* medCdFilial = nullptr;
    host::TBtnPesquisa* btpFilial = nullptr;
    std::string except = "-";
    bool proceedWith = true;
    int before = 0;
    int after = 0;
};

TEST_F(BtnPesquisaTest, APickReachesTheAssociate) {
    EXPECT_EQ(btpFilial->Hint(), "Pesquisar");
    std::vector<int> listed;
    // Must be queued before the click, because the list is modal and Click returns only after this
    // step has closed it.
    platform->Queue([&] {
        auto& list = dynamic_cast<host::TfrmPesquisa&>(tk::RequireModal());
        EXPECT_EQ(list.Caption(), "Filial");
        listed.push_back(list.List().RecordCount());
        tk::TypeText("0002");
        tk::PressKey(tk::VK_RETURN);
    });
    tk::Click(*btpFilial);
    EXPECT_EQ(listed, std::vector<int>{2});
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(medCdFilial->Text(), "0002");
    EXPECT_EQ(form->ActiveControl(), medCdFilial);
}

TEST_F(BtnPesquisaTest, AnEmptyListShowsTheEmptyErrorAndAStoppedSearchNothing) {
    except = "0001";
    // The condition 1 = 0 gives no rows whatever the parameter holds, but P_EXCETO has to stay in
    // the text because the before-search handler sets it.
    qryFilial.SetAllSQL({"SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = :P_EXCETO AND 1 = 0"});
    std::string message;
    AnswerNext("OK", &message);
    tk::Click(*btpFilial);
    EXPECT_EQ(message, "Não há filial cadastrada.");
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(form->ActiveControl(), edtOutro);

    proceedWith = false;  // no list, no message: a modal would fail the script
    tk::Click(*btpFilial);
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(platform->Pending(), 0u);
}

TEST_F(BtnPesquisaTest, KeySearchOpensTheListFilteredByTheAssociatesText) {
    medCdFilial->SetText("0002");
    for (const bool key : {false, true}) {
        btpFilial->SetPesqChave(key);
        // Stays -1 if the queued step never runs, which no expected row count equals.
        int rows = -1;
        platform->Queue([&] {
            auto& list = dynamic_cast<host::TfrmPesquisa&>(tk::RequireModal());
            rows = list.List().RecordCount();
            tk::PressKey(tk::VK_ESCAPE);
        });
        tk::Click(*btpFilial);
        // Without key search the Associate's "0002" is ignored and both branches are listed; with
        // it only that one is. Escape closes the list without a pick, so after stays 0.
        EXPECT_EQ(rows, key ? 1 : 2);
        EXPECT_EQ(after, 0);
    }
}

}  // namespace
