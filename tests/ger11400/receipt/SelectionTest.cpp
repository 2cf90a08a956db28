// The header panel: branch and delivery checks and searches, loading an
// existing delivery, starting a new one, and the header record set's sending.
#include "Fixture.h"

#include "host/search/Pesquisa.h"

namespace receipt_test {
namespace {

using Cli_ger11400::stEntrega;

// Reads one field from each row in view order, as the text the field shows. Dates therefore come
// back as day/month/year, not in the stored ISO form.
std::vector<std::string> Column(data::TDataSet& ds, const std::string& field) {
    std::vector<std::string> values;
    for (int row = 0; row < ds.ViewCount(); ++row) ds.WithViewRow(row, [&] { values.push_back(ds[field].AsString()); });
    return values;
}

// The code is padded to four digits when the focus leaves the field, so "2" becomes "0002" and its
// name is looked up. An unknown code is padded too and stays in the field for correction, with the
// name empty.
TEST_F(ReceiptTest, TheBranchIsNormalisedLookedUpAndKeepsTheFocusWhenUnknown) {
    Launch();
    Enter(*S().medCdFilial, "2");
    EXPECT_EQ(S().edtNmFilial->Text(), "");  // any change empties the name at once
    tk::Focus(*S().medEntrega);
    EXPECT_EQ(S().medCdFilial->Text(), "0002");
    EXPECT_EQ(S().edtNmFilial->Text(), "Filial Campinas");

    // The answer is lined up before the action that raises the message, because the message is
    // modal and the action does not return until it is closed.
    Answer();
    Enter(*S().medCdFilial, "9");
    tk::Focus(*S().medEntrega);
    EXPECT_EQ(messages, std::vector<std::string>{"Filial não cadastrada."});
    EXPECT_EQ(S().ActiveControl(), S().medCdFilial);
    EXPECT_EQ(S().medCdFilial->Text(), "0009");
    EXPECT_EQ(S().edtNmFilial->Text(), "");

    // Leaving the panel without a branch: nothing is loaded.
    messages.clear();
    Enter(*S().medCdFilial, "");
    tk::Focus(*S().medEntrega);  // an empty branch passes the field's own check
    Answer();
    ToGrid();
    EXPECT_EQ(messages, std::vector<std::string>{"Filial deve ser informada."});
    EXPECT_EQ(S().ActiveControl(), S().medCdFilial);
    EXPECT_FALSE(S().cdsItEntregaMerc.Active());
}

TEST_F(ReceiptTest, TheBranchSearchListsEveryBranchAndThePickFillsCodeAndName) {
    Launch();
    std::vector<std::string> listed;
    // This script runs while the search dialog is open, inside the click below. The cast to a
    // reference throws if another form is modal. Typing the code finds its row and Return picks
    // it, which lets the click return.
    platform->Queue([&] {
        auto& list = dynamic_cast<host::TfrmPesquisa&>(tk::RequireModal());
        EXPECT_EQ(list.Caption(), "Filial");
        listed = Column(list.List(), list.List().Fields()[0]->FieldName());
        tk::TypeText("0003");
        tk::PressKey(tk::VK_RETURN);
    });
    tk::Click(*S().btpFilial);
    EXPECT_EQ(listed, (std::vector<std::string>{"0001", "0002", "0003", "0004"}));
    EXPECT_EQ(S().medCdFilial->Text(), "0003");
    EXPECT_EQ(S().edtNmFilial->Text(), "Filial Santos");
}

TEST_F(ReceiptTest, TheDeliverySearchListsTheBranchsDeliveries) {
    Launch();
    // The search uses the branch just typed, not the one the screen opened with: of the deliveries
    // on the server only 0000000002 and 0000000005 belong to branch 0002.
    Enter(*S().medCdFilial, "2");
    std::vector<std::string> listed;
    platform->Queue([&] {
        auto& list = dynamic_cast<host::TfrmPesquisa&>(tk::RequireModal());
        EXPECT_EQ(list.Caption(), "Entrega");
        listed = Column(list.List(), list.List().Fields()[0]->FieldName());
        tk::TypeText("0000000005");
        tk::PressKey(tk::VK_RETURN);
    });
    tk::Click(*S().btpEntrega);
    EXPECT_EQ(listed, (std::vector<std::string>{"0000000002", "0000000005"}));
    EXPECT_EQ(S().medEntrega->Text(), "0000000005");

    // Branch 0004 has no delivery, so a message takes the place of the list and a plain answer is
    // lined up instead of a dialog script.
    Enter(*S().medCdFilial, "4");
    Answer();
    tk::Click(*S().btpEntrega);
    EXPECT_EQ(messages, std::vector<std::string>{"Não há entrega cadastrada."});
}

TEST_F(ReceiptTest, ADeliveryOfAnotherBranchIsNotRegisteredAndLoadsNothing) {
    Launch();
    Answer();
    OpenDelivery("2");  // delivery 2 is branch 0002's
    EXPECT_EQ(messages, std::vector<std::string>{"Entrega não cadastrada."});
    EXPECT_EQ(S().medEntrega->Text(), "0000000002");
    EXPECT_EQ(S().ActiveControl(), S().medEntrega);
    EXPECT_FALSE(S().cdsItEntregaMerc.Active());
    // The panel's own run of the check does not repeat the message: the
    // field's failed check kept the focus in the panel.
    EXPECT_EQ(platform->Pending(), 0u);
}

TEST_F(ReceiptTest, AnExistingDeliveryLoadsItsItemsAndItsAfsInServerOrder) {
    Launch();
    Enter(*S().medCdFilial, "2");
    OpenDelivery("5");
    EXPECT_EQ(S().cdsEntregMerc.RecordCount(), 1);
    EXPECT_EQ(S().cdsItEntregaMerc.RecordCount(), 11);
    EXPECT_EQ(S().cdsItEntregaMerc.State(), data::dsBrowse);
    EXPECT_EQ(Column(S().cdsAutFEntr, "NRAUTOFORN"),
              (std::vector<std::string>{"0000000102", "0000000105", "0000000108"}));
    EXPECT_EQ(Column(S().cdsAutFEntr, "CDFILLANC"), (std::vector<std::string>{"0001", "0001", "0002"}));
    // The dates run 16, 22, 21 February, so the list is not sorted by date: it keeps the order in
    // which the relation came.
    EXPECT_EQ(Column(S().cdsAutFEntr, "DTPROGENTAF"),
              (std::vector<std::string>{"16/02/2026", "22/02/2026", "21/02/2026"}));
    EXPECT_NE(S().cdsAutFEntr["FORNECEDOR"].AsString(), "");
    // GetNumero appears twice because both the field and the panel check the delivery. After the
    // relation is read, GetConsAutF is called once for each of its three AFs.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetNumero", "GetNumero", "GetEntregMerc", "GetItEntregaMerc",
                                                 "GetRelacEntrega", "GetConsAutF", "GetConsAutF", "GetConsAutF"}));

    // Delivery 4 has no AF.
    Enter(*S().medCdFilial, "3");
    EXPECT_EQ(S().cdsAutFEntr.RecordCount(), 0);  // entering the panel empties the AF list
    EXPECT_FALSE(S().cdsItEntregaMerc.Active());
    OpenDelivery("4");
    EXPECT_EQ(S().cdsItEntregaMerc.RecordCount(), 1);
    EXPECT_EQ(S().cdsAutFEntr.RecordCount(), 0);
}

TEST_F(ReceiptTest, ReenteringThePanelAndLeavingItReloadsTheSameDelivery) {
    Launch();
    OpenDelivery("3");
    // Drops the calls of the first load, so that the last expectation covers the reload alone.
    Calls();
    // Entering the panel closes the items even though nothing is typed. Leaving it runs both
    // checks and the whole load again, with one GetConsAutF for each of the two AFs.
    tk::Focus(*S().medEntrega);
    EXPECT_FALSE(S().cdsItEntregaMerc.Active());
    ToGrid();
    EXPECT_EQ(S().cdsItEntregaMerc.RecordCount(), 11);
    EXPECT_EQ(S().cdsAutFEntr.RecordCount(), 2);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetNumero", "GetNumero", "GetEntregMerc", "GetItEntregaMerc",
                                                 "GetRelacEntrega", "GetConsAutF", "GetConsAutF"}));
}

TEST_F(ReceiptTest, ANewDeliveryDrawsItsNumberAndStartsAnItemAfterTheImport) {
    Launch();
    // Two scripts wait in line, and their order is that of the dialogs: first the import is
    // confirmed, then the item entry is abandoned with Escape. Pending() at zero shows that both
    // were used.
    ConfirmImport({kAf101});
    // Starts at a state the script cannot find during an entry, so a script that never ran would
    // fail the dsInsert check.
    data::TDataSetState duringEntry = data::dsInactive;
    platform->Queue([&] {
        duringEntry = S().cdsItEntregaMerc.State();
        tk::PressKey(tk::VK_ESCAPE);
    });
    ToGrid();
    EXPECT_EQ(platform->Pending(), 0u);
    // The drawn number is kept in stEntrega while the delivery field stays blank. It is 0000000006
    // because the server's deliveries end at 0000000005.
    EXPECT_EQ(stEntrega, "0000000006");
    EXPECT_EQ(S().medEntrega->Text(), "");
    EXPECT_EQ(duringEntry, data::dsInsert);
    EXPECT_TRUE(S().cdsItEntregaMerc.Active());
    EXPECT_TRUE(S().cdsItEntregaMerc.IsEmpty());
    EXPECT_EQ(S().ActiveControl(), S().dbgPadrao);
    EXPECT_EQ(S().cdsAutFEntr.RecordCount(), 1);
    // Nothing of the new delivery is on the server yet.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ENTREGAMERC WHERE NRENTREGA = '0000000006'"), 0);
}

TEST_F(ReceiptTest, ACancelledImportLeavesTheItemsClosed) {
    for (const bool oneBranch : {false, true}) {
        SCOPED_TRACE(oneBranch ? "one-branch mode" : "any branch");
        Host().branchMode = oneBranch;
        Configure();
        Launch();
        CancelImport();
        ToGrid();
        EXPECT_EQ(platform->Pending(), 0u);
        EXPECT_FALSE(S().cdsItEntregaMerc.Active());
        // In the one-branch mode the branch field is disabled and cannot take the focus, so it
        // stays on the grid. Otherwise the cancelled import sends it back to the branch.
        EXPECT_EQ(S().ActiveControl(), oneBranch ? static_cast<tk::TWinControl*>(S().dbgPadrao) : S().medCdFilial);
        // Closing makes the next round start with a fresh screen under the new mode; a launch with
        // this one open would only show it again.
        tk::Click(*S().sbtFechar);
    }
}

// The draw of a number goes through the result check: a refusal is shown
// and no delivery is started under its text.
TEST_F(ReceiptTest, AFailedNumberDrawStartsNoDelivery) {
    // This is the largest number of ten digits. The next would be 10000000000, which has eleven
    // and does not fit a delivery number, so the server refuses the draw.
    Db() << "UPDATE SEQENTREGA SET NRULTENTREGA = 9999999999";
    Launch();
    // A recognisable old value: if the refusal's text or an empty result were taken as the number,
    // it would be overwritten.
    stEntrega = "anterior";
    Answer();
    ToGrid();
    EXPECT_EQ(platform->Pending(), 0u);  // no import dialog was opened
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(stEntrega, "anterior");
    EXPECT_FALSE(S().cdsItEntregaMerc.Active());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetEntregMerc", "GetPrxEntrega!"}));
}

TEST_F(ReceiptTest, AFailedCallStopsTheLoadAndKeepsWhatWasLoaded) {
    Launch();
    OpenDelivery("3");
    tk::Focus(*S().medEntrega);
    Enter(*S().medEntrega, "1");
    // The server goes away after the new number was typed but before it is checked. The first call
    // of the load fails, and a single message shows that no further call was tried.
    server->kill();
    Answer();
    ToGrid();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Não foi possível conectar"), std::string::npos) << messages[0];
    EXPECT_EQ(S().ActiveControl(), S().medEntrega);
    // The header record set still holds delivery 3, since it is replaced only by a successful
    // load. The items are closed because entering the panel closed them.
    EXPECT_EQ(S().cdsEntregMerc["NRENTREGA"].AsString(), "0000000003");
    EXPECT_FALSE(S().cdsItEntregaMerc.Active());
}

TEST_F(ReceiptTest, AHeaderPostWithNothingPendingSendsNothing) {
    Launch();
    OpenDelivery("3");
    Calls();
    // The handlers are called directly, with no change waiting in the header record set, so the
    // empty call log shows that they look for pending changes before sending.
    Act([&] { S().cdsEntregMercAfterPost(S().cdsEntregMerc); });
    Act([&] { S().cdsEntregMercAfterDelete(S().cdsEntregMerc); });
    EXPECT_EQ(Calls(), std::vector<std::string>{});
}

}  // namespace
}  // namespace receipt_test
