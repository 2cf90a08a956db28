// Deleting items (the last one takes the delivery header with it) and
// verifying, that is re-reading the delivery's items from the server.
#include "CheckFixture.h"

#include <soci/soci.h>

namespace check_test {
namespace {

using Cli_ger11400::stEntrega;

// Seeded in this order the items get the sequences 0001 to 0003, which the tests below refer to.
// The next free one is 0004.
const std::vector<Line> kThreeItems = {
    {"0000000031", "00001", {10}, 10, 5},
    {"0000000032", "00001", {20}, 20, 5},
    {"0000000033", "00002", {30}, 30, 5},
};

// Reads the rows by their index in the view, so the result has the order of the grid and covers
// just the rows it shows.
std::vector<std::string> Sequences(data::TClientDataSet& items) {
    std::vector<std::string> out;
    for (int row = 0; row < items.ViewCount(); ++row)
        items.WithViewRow(row, [&] { out.push_back(items.FieldByName("NRSEQITENTR").AsString()); });
    return out;
}

using DeliveryDeletionTest = CheckTest;

// The middle item is deleted so that a renumbering would show: the remaining sequences must be
// 0001 and 0003, with the gap kept.
TEST_F(DeliveryDeletionTest, DeletingOneOfSeveralItemsReReadsTheRestAndKeepsTheDelivery) {
    Seed("0000000900", kThreeItems);
    Launch();
    Open("900");
    S().cdsItEntregaMerc.Next();  // the second item
    Calls();
    DeleteCurrent();

    EXPECT_EQ(messages, std::vector<std::string>{"Confirma exclusão?"});
    // One write for the deletion and one re-read of the items. While items remain, no further call
    // is made for the header or the AF relation.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetItEntregaMerc", "GetItEntregaMerc"}));
    EXPECT_EQ(StoredItems("0000000900"), 2);
    EXPECT_EQ(Sequences(S().cdsItEntregaMerc), (std::vector<std::string>{"0001", "0003"}));
    EXPECT_TRUE(HeaderStored("0000000900"));
    EXPECT_EQ(S().medEntrega->Text(), "0000000900");
    EXPECT_EQ(S().cdsAutFEntr.RecordCount(), 1);
    EXPECT_EQ(S().cdsItEntregaMerc.ChangeCount(), 0);
}

// Declining still re-reads the items from the server, but the log must hold no SetItEntregaMerc.
TEST_F(DeliveryDeletionTest, DeclinedDeletionReReadsAndKeepsEverything) {
    Seed("0000000900", kThreeItems);
    Launch();
    Open("900");
    Calls();
    DeleteCurrent("Não");
    EXPECT_EQ(Calls(), std::vector<std::string>{"GetItEntregaMerc"});
    EXPECT_EQ(StoredItems("0000000900"), 3);
    EXPECT_EQ(S().cdsItEntregaMerc.RecordCount(), 3);
    EXPECT_TRUE(HeaderStored("0000000900"));
}

// Both cases run on one screen, so the second also shows that another delivery can be opened after
// the first has vanished.
TEST_F(DeliveryDeletionTest, TheLastItemTakesTheHeaderAndTheScreenGoesBackToChoosingADelivery) {
    struct Case {
        const char* name;
        std::string number;
        bool headerLoaded;  // the screen's header set holds the delivery's row
    };
    const std::vector<Case> cases = {
        {"header row loaded", "0000000900", true},
        {"header set without its row", "0000000901", false},
    };
    for (const Case& c : cases) Seed(c.number, {{"0000000031", "00001", {10}, 10, 5}});
    Launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // Drops the seven leading zeros, as a clerk would type the number: "0000000901" becomes
        // "901".
        Open(c.number.substr(7));
        ASSERT_EQ(S().cdsAutFEntr.RecordCount(), 1);
        // Takes the header's row away from the screen while its items stay loaded. The header on
        // the server must still go, so its deletion cannot depend on that local row.
        if (!c.headerLoaded) S().cdsEntregMerc.Close();
        DeleteCurrent();

        EXPECT_EQ(messages, std::vector<std::string>{"Confirma exclusão?"});
        EXPECT_EQ(StoredItems(c.number), 0);
        EXPECT_FALSE(HeaderStored(c.number));
        // The screen is back where no delivery is chosen: number cleared, items closed, no related
        // AF, and no header change waiting to be sent.
        EXPECT_EQ(S().medEntrega->Text(), "");
        EXPECT_FALSE(S().cdsItEntregaMerc.Active());
        EXPECT_EQ(S().cdsAutFEntr.RecordCount(), 0);
        EXPECT_EQ(S().cdsEntregMerc.ChangeCount(), 0);
    }
}

TEST_F(DeliveryDeletionTest, ANewDeliveryIsReReadUnderItsDrawnNumberUntilItsLastItemGoes) {
    Launch();
    ConfirmImport({receipt_test::kAf101});
    BarCode(TreeCode("0000000001"));
    ToGrid();
    TypeCell("CDMARCA", "1");
    Save();
    AddItem(TreeCode("0000000002"), "2", "1");
    // Copied because the number is still needed after the last deletion, when the screen has let
    // go of the delivery.
    const std::string number = stEntrega;
    ASSERT_EQ(S().medEntrega->Text(), number);
    ASSERT_EQ(StoredItems(number, "0001"), 2);

    // One of two items goes, so the delivery must be re-read under the number the server gave it,
    // with header and AF relation intact.
    DeleteCurrent();
    EXPECT_EQ(StoredItems(number, "0001"), 1);
    EXPECT_EQ(S().cdsItEntregaMerc.RecordCount(), 1);
    EXPECT_EQ(S().cdsItEntregaMerc.FieldByName("NRENTREGA").AsString(), number);
    EXPECT_TRUE(HeaderStored(number, "0001"));
    EXPECT_EQ(S().cdsAutFEntr.RecordCount(), 1);

    // Now the only item left is deleted, and the header goes with it.
    DeleteCurrent();
    EXPECT_EQ(StoredItems(number, "0001"), 0);
    EXPECT_FALSE(HeaderStored(number, "0001"));
    EXPECT_FALSE(S().cdsItEntregaMerc.Active());
    EXPECT_EQ(S().cdsAutFEntr.RecordCount(), 0);
}

TEST_F(DeliveryDeletionTest, VerifyingDropsAChangeTheServerRefusedAndShowsTheServersItems) {
    Seed("0000000900", kThreeItems);
    Launch();
    Open("900");
    // Another clerk saves an item under the number the next one gets: the
    // clerk's new item is refused and stays pending.
    Db() << "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA) "
            "VALUES ('0009', '0000000900', '0004', '0000000033', 7, '00002')";
    InsertItem(TreeCode("0000000031"));
    TypeCell("QTENTRMERC", "15");
    TypeCell("CDMARCA", "1");
    // Queued in the order the dialogs appear; the checks on `messages` below rely on the refusal
    // being the second.
    Answer("Sim");  // "Confirma operação?"
    Answer();       // the server's refusal
    tk::Click(*S().sbtConfirmar);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[1].find("já foi incluído por outro usuário"), std::string::npos) << messages[1];
    // Verifying proves something only if the refused item is really still pending.
    ASSERT_GT(S().cdsItEntregaMerc.ChangeCount(), 0);

    tk::Click(*S().sbtVerificar);
    data::TClientDataSet& items = S().cdsItEntregaMerc;
    EXPECT_EQ(items.ChangeCount(), 0);
    // The three seeded items and the other clerk's. The refused one would make five.
    EXPECT_EQ(items.RecordCount(), 4);
    ASSERT_TRUE(items.Locate("NRSEQITENTR", {data::Value(std::string("0004"))}));
    // The quantity tells whose item holds sequence 0004: the other clerk saved 7, the refused item
    // had 15.
    EXPECT_EQ(items.FieldByName("QTENTRMERC").AsFloat(), 7);
    EXPECT_FALSE(S().lblPendente->Visible());
    EXPECT_EQ(platform->Pending(), 0u);
}

TEST_F(DeliveryDeletionTest, VerifyingANewDeliveryReReadsItUnderTheDrawnNumber) {
    Launch();
    ConfirmImport({receipt_test::kAf101});
    BarCode(TreeCode("0000000001"));
    ToGrid();
    TypeCell("CDMARCA", "1");
    Save();
    ASSERT_EQ(S().medEntrega->Text(), stEntrega);
    ASSERT_EQ(S().cdsItEntregaMerc.RecordCount(), 1);
    // Another clerk's item of the same delivery shows after verifying.
    std::string number = stEntrega;
    Db() << "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA) "
            "VALUES ('0001', :n, '0002', '0000000002', 3, '00001')",
        soci::use(number);

    // Clears the log of the import and the save, so that verifying is seen to need a single call.
    Calls();
    tk::Click(*S().sbtVerificar);
    EXPECT_EQ(Calls(), std::vector<std::string>{"GetItEntregaMerc"});
    EXPECT_EQ(Sequences(S().cdsItEntregaMerc), (std::vector<std::string>{"0001", "0002"}));
    EXPECT_EQ(S().medEntrega->Text(), number);
    EXPECT_EQ(S().cdsAutFEntr.RecordCount(), 1);
}

// With the number cleared there is nothing to re-read. The handler is called directly, so the
// outcome does not hang on whether the button can be clicked in this state.
TEST_F(DeliveryDeletionTest, VerifyingWithoutAnyDeliveryNumberGoesBackToTheDeliveryField) {
    Launch();
    Cli_ger11400::stEntrega.clear();
    ASSERT_TRUE(Act([&] { S().sbtVerificarClick(S().sbtVerificar); }));
    EXPECT_EQ(S().ActiveControl(), S().medEntrega);
    EXPECT_TRUE(S().cdsItEntregaMerc.IsEmpty());
    EXPECT_EQ(S().cdsAutFEntr.RecordCount(), 0);
    EXPECT_EQ(platform->Pending(), 0u);
}

}  // namespace
}  // namespace check_test
