// The delivery's relation to its AFs: written from the AF list with the
// first saved item while the server holds none, and never again after.
#include "Fixture.h"

namespace receipt_test {
namespace {

// Turns the stored relation into one comparable text: destination branch, launching branch, AF
// number and date, joined by slashes, with a space between rows. Cutting the date to ten
// characters drops the time, and ordering by AF number keeps the text independent of insertion
// order. A delivery without relation gives an empty text.
std::string Relations(soci::session& db, const std::string& branch, const std::string& number) {
    std::string out;
    soci::rowset<soci::row> rows =
        (db.prepare << "SELECT CDFILDEST, CDFILLANC, NRAUTOFORN, DTPROGENTRE FROM RELACENTRAF "
                       "WHERE CDFILIAL = :b AND NRENTREGA = :n ORDER BY NRAUTOFORN",
         soci::use(branch), soci::use(number));
    for (const soci::row& r : rows) {
        if (!out.empty()) out += " ";
        out += r.get<std::string>(0) + "/" + r.get<std::string>(1) + "/" + r.get<std::string>(2) + "/" +
               r.get<std::string>(3).substr(0, 10);
    }
    return out;
}

TEST_F(ReceiptTest, TheFirstSavedItemOfANewDeliveryWritesItsRelationOnce) {
    NewDelivery({kAf101, kAf104});
    AddItem(TreeCode("0000000021"), "30", "3");
    // The order matters: the header goes before the item that belongs to it, and the relation is
    // asked for before it is written. Calls() hands over the log and empties it, so the next
    // expectation sees only the second save.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetEntregMerc_Before", "SetEntregMerc", "SetItEntregaMerc",
                                                 "GetRelacEntrega", "SetInsRelacEntrega"}));
    const std::string both = "0001/0001/0000000101/2026-02-14 0001/0001/0000000104/2026-02-20";
    EXPECT_EQ(Relations(Db(), "0001", "0000000006"), both);

    AddItem(TreeCode("0000000042"), "60", "6");
    // The header is already on the server and the query now finds two rows, so neither
    // SetEntregMerc nor SetInsRelacEntrega is called again.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetEntregMerc_Before", "SetItEntregaMerc", "GetRelacEntrega"}));
    EXPECT_EQ(Relations(Db(), "0001", "0000000006"), both);
    EXPECT_EQ(S().cdsRelacEntrega.RecordCount(), 2);
}

TEST_F(ReceiptTest, ARelationOnTheServerIsLeftAsItIsWhateverTheAfListHolds) {
    Existing("3");
    const std::string before = Relations(Db(), "0001", "0000000003");
    // Puts an AF into the list behind the screen's back. If a save wrote the list without asking
    // the server first, this row would change the stored relation.
    Act([&] {
        S().cdsAutFEntr.Append();
        S().cdsAutFEntr["NRAUTOFORN"].SetAsString("0000000101");
        S().cdsAutFEntr["CDFILDEST"].SetAsString("0001");
        S().cdsAutFEntr["CDFILLANC"].SetAsString("0001");
        S().cdsAutFEntr["DTPROGENTAF"].SetValue(data::Value("2026-02-14T00:00:00"));
        S().cdsAutFEntr.Post();
    });
    AddItem(TreeCode("0000000021"), "1", "3");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetEntregMerc_Before", "SetItEntregaMerc", "GetRelacEntrega"}));
    EXPECT_EQ(Relations(Db(), "0001", "0000000003"), before);
}

TEST_F(ReceiptTest, ADeliveryWithoutRelationSendsItsEmptyAfListWithEverySave) {
    // Delivery 4 belongs to branch 0003, so the host's branch is changed before the delivery is
    // opened.
    Host().branch = "0003";
    Configure();
    Existing("4");
    ASSERT_EQ(S().cdsAutFEntr.RecordCount(), 0);
    // Sending an empty list stores no row, so the second round finds the server without relation
    // again and repeats the same four calls.
    for (int round = 0; round < 2; ++round) {
        AddItem(TreeCode("0000000021"), "1", "3");
        EXPECT_EQ(Calls(), (std::vector<std::string>{"GetEntregMerc_Before", "SetItEntregaMerc", "GetRelacEntrega",
                                                     "SetInsRelacEntrega"}));
    }
    EXPECT_EQ(Relations(Db(), "0003", "0000000004"), "");
}

// A refused relation does not undo the item: it is on the server, and the
// relation is tried again with the next saved item.
TEST_F(ReceiptTest, ARefusedRelationLeavesTheItemSentAndIsTriedAgain) {
    // The server refuses AF 0000009999. The refusal is the second message and names the number; in
    // the call log a refused call ends in an exclamation mark.
    NewDelivery({{"0001", "0000009999", "0001", "2026-02-14T00:00:00"}});
    AddItem(TreeCode("0000000021"), "5", "3", 1);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[1].find("0000009999"), std::string::npos) << messages[1];
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetEntregMerc_Before", "SetEntregMerc", "SetItEntregaMerc",
                                                 "GetRelacEntrega", "SetInsRelacEntrega!"}));
    // No change is left pending although the relation failed, so the next save sends only its own
    // item and the first is not stored twice.
    EXPECT_EQ(S().cdsItEntregaMerc.ChangeCount(), 0);
    EXPECT_FALSE(S().lblPendente->Visible());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ITEMENTREGA WHERE NRENTREGA = '0000000006'"), 1);

    AddItem(TreeCode("0000000034"), "5", "4", 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetEntregMerc_Before", "SetItEntregaMerc", "GetRelacEntrega",
                                                 "SetInsRelacEntrega!"}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ITEMENTREGA WHERE NRENTREGA = '0000000006'"), 2);
}

}  // namespace
}  // namespace receipt_test
