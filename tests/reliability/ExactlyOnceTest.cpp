// Exactly-once changes: a change set sent again (its answer was lost) skips
// the changes the server already applied, and answers as if it applied them
// now; a change edited again is a new change and meets the usual checks.
#include "tests/reliability/Support.h"

#include "tests/support/TempDir.h"

#include <soci/sqlite3/soci-sqlite3.h>

#include <barrier>
#include <thread>

namespace rel {
namespace {

class ExactlyOnceTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped()) return;
        clerk = NewClerk();
        number = clerk->NewDelivery("0001");
        clerk->OpenDelivery("0001", number);
    }
    void TearDown() override {
        clerk.reset();  // its connection closes before the server stops
        ServerTest::TearDown();
    }

    // Sends the clerk's pending items without merging them: the server did
    // the work, the answer never reached the screen.
    void SendAndLoseTheAnswer() {
        const auto r = clerk->Net().AppServer().Call("SetItEntregaMerc", {clerk->Items().Delta()});
        ASSERT_TRUE(r.ok) << r.error;
    }
    std::vector<std::string> Stored() { return Db().ItemLines("0001", number); }
    std::string Refusal(const std::string& sequence, const char* what) {
        return "O item " + sequence + " da entrega " + number + " da filial 0001 " + what +
               " por outro usuário. Verifique a entrega.";
    }

    std::unique_ptr<Clerk> clerk;
    std::string number;
};
REL_BACKENDS(ExactlyOnceTest);

TEST_P(ExactlyOnceTest, AChangeSetSentAgainAfterItsAnswerWasLostIsAppliedOnce) {
    const std::string first = clerk->AppendItem("0000000001", 1);
    clerk->AppendItem("0000000002", 2);
    ASSERT_TRUE(clerk->SaveItems().accepted);
    clerk->SetQuantity(first, 5);
    clerk->AppendItem("0000000003", 3);
    SendAndLoseTheAnswer();
    const std::string written = Db().Dump();

    // The screen still holds both changes and sends them with the next save.
    ASSERT_EQ(clerk->Items().ChangeCount(), 2);
    const SaveOutcome again = clerk->SaveItems();
    EXPECT_TRUE(again.accepted) << again.message;
    EXPECT_EQ(clerk->Items().ChangeCount(), 0);
    EXPECT_EQ(Db().Dump(), written) << "the second send wrote something";
    EXPECT_EQ(Stored(), ItemLines(clerk->Items()));
    EXPECT_EQ(Stored().size(), 3u);
}

TEST_P(ExactlyOnceTest, AMixAppliesOnlyTheNewChangesAndOverwritesNothing) {
    const std::string a = clerk->AppendItem("0000000001", 1);
    SendAndLoseTheAnswer();
    // Another clerk changes the item in between.
    Clerk other(Server().host(), Server().port());
    other.OpenDelivery("0001", number);
    other.SetQuantity(a, 9);
    ASSERT_TRUE(other.SaveItems().accepted);

    const std::string b = clerk->AppendItem("0000000002", 2);
    const SaveOutcome saved = clerk->SaveItems();
    EXPECT_TRUE(saved.accepted) << saved.message;
    EXPECT_EQ(Stored(), (std::vector<std::string>{a + "|0000000001|9.000000|00000", b + "|0000000002|2.000000|00000"}));
}

TEST_P(ExactlyOnceTest, AChangeEditedAgainIsANewChangeAndIsRefusedAsAConflict) {
    const std::string a = clerk->AppendItem("0000000001", 1);
    SendAndLoseTheAnswer();
    clerk->SetQuantity(a, 2);  // still one pending insert, with a new id
    const std::string before = Db().Dump();

    const SaveOutcome saved = clerk->SaveItems();
    EXPECT_FALSE(saved.accepted);
    EXPECT_EQ(saved.message, Refusal(a, "já foi incluído"));
    EXPECT_EQ(clerk->Items().ChangeCount(), 1) << "the refused change must stay pending";
    EXPECT_EQ(Db().Dump(), before);
    EXPECT_EQ(Stored(), (std::vector<std::string>{a + "|0000000001|1.000000|00000"}));
}

TEST_P(ExactlyOnceTest, ChangesWithoutAnIdAreCheckedAgainEveryTime) {
    const std::string a = clerk->AppendItem("0000000001", 1);
    json delta = clerk->Items().Delta();
    for (json& c : delta["changes"]) c.erase("id");
    auto& server = clerk->Net().AppServer();
    ASSERT_TRUE(server.Call("SetItEntregaMerc", {delta}).ok);
    const auto again = server.Call("SetItEntregaMerc", {delta});
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.error, Refusal(a, "já foi incluído"));

    clerk->OpenDelivery("0001", number);
    clerk->SetQuantity(a, 4);
    delta = clerk->Items().Delta();
    delta["changes"][0]["id"] = nullptr;
    ASSERT_TRUE(server.Call("SetItEntregaMerc", {delta}).ok);
    const auto modifiedAgain = server.Call("SetItEntregaMerc", {delta});
    EXPECT_FALSE(modifiedAgain.ok);
    EXPECT_EQ(modifiedAgain.error, Refusal(a, "foi alterado"));
}

TEST_P(ExactlyOnceTest, ARefusedChangeSetRecordsNoIdAndIsSentWholeOnceCorrected) {
    const std::string a = clerk->AppendItem("0000000001", 1);
    const std::string b = clerk->AppendItem("0000000002", -1);
    const std::string before = Db().Dump();
    const SaveOutcome refused = clerk->SaveItems();
    EXPECT_FALSE(refused.accepted);
    EXPECT_NE(refused.message.find("deve ser maior que zero"), std::string::npos) << refused.message;
    EXPECT_EQ(Db().Dump(), before) << "a refused set must not record its ids";

    clerk->SetQuantity(b, 2);
    const SaveOutcome saved = clerk->SaveItems();
    EXPECT_TRUE(saved.accepted) << saved.message;
    EXPECT_EQ(Stored(), (std::vector<std::string>{a + "|0000000001|1.000000|00000", b + "|0000000002|2.000000|00000"}));
}

// An id names one content: another process that learned (or guessed) the id
// of the clerk's next change and sent it first with content of its own does
// not make the server skip the clerk's change; the clerk is refused with a
// message, keeps the change pending, and nothing of the clerk's is written.
TEST_P(ExactlyOnceTest, AnIdAlreadyAppliedWithOtherContentIsRefusedNotSkipped) {
    const std::string a = clerk->AppendItem("0000000001", 1);
    const json mine = clerk->Items().Delta();
    const std::string id = mine["changes"][0]["id"].get<std::string>();
    json theirs = mine;
    theirs["changes"][0]["new"][7] = 7.0;  // QTENTRMERC
    const auto taken = Server().connect()->call(kModule, "SetItEntregaMerc", {theirs});
    ASSERT_TRUE(taken.ok) << taken.error;
    const std::string before = Db().Dump();

    const SaveOutcome saved = clerk->SaveItems();
    EXPECT_FALSE(saved.accepted) << "the clerk's change was skipped as if applied";
    EXPECT_EQ(saved.message, "A alteração " + id +
                                 " já foi gravada com outro conteúdo ou por outro cliente e não é aplicada de "
                                 "novo; nada foi gravado. Verifique a entrega.");
    EXPECT_EQ(clerk->Items().ChangeCount(), 1) << "the refused change must stay pending";
    EXPECT_EQ(Db().Dump(), before);

    // The same id with the same content is still a re-send: skipped.
    const auto resent = Server().connect()->call(kModule, "SetItEntregaMerc", {theirs});
    EXPECT_TRUE(resent.ok) << resent.error;
    EXPECT_EQ(Db().Dump(), before);
    EXPECT_EQ(Stored(), (std::vector<std::string>{a + "|0000000001|7.000000|00000"}));
}

// Ids recorded before digests were kept (an upgraded database) carry none:
// their re-send is skipped as it always was.
TEST_P(ExactlyOnceTest, AnIdRecordedWithoutADigestIsSkippedAsBefore) {
    clerk->AppendItem("0000000001", 1);
    SendAndLoseTheAnswer();
    Db().db() << "UPDATE ALTERAPLICADA SET HSCONTEUDO = NULL";
    const std::string written = Db().Dump();
    const SaveOutcome again = clerk->SaveItems();
    EXPECT_TRUE(again.accepted) << again.message;
    EXPECT_EQ(Db().Dump(), written);
}

TEST_P(ExactlyOnceTest, ADeliveryHeaderSentAgainIsNotTakenForAnotherClerks) {
    Clerk second(Server().host(), Server().port(), &Platform());
    std::string drawn;
    auto& server = second.Net().AppServer();
    ASSERT_TRUE(server.Call("GetEntregMerc_Before", {"0002", host::ByRef(drawn)}).ok);
    data::TClientDataSet& header = second.Header();
    header.CreateDataSet();
    header.Append();
    header.FieldByName("CDFILIAL").SetAsString("0002");
    header.FieldByName("NRENTREGA").SetAsString(drawn);
    header.Post();
    ASSERT_TRUE(server.Call("SetEntregMerc", {header.Delta()}).ok);  // the answer is lost

    const SaveOutcome saved = second.SaveHeader();
    EXPECT_TRUE(saved.accepted) << saved.message;
    const long long headers = [&] {
        long long n = 0;
        Db().db() << "SELECT COUNT(*) FROM ENTREGAMERC WHERE NRENTREGA = :n", soci::use(drawn), soci::into(n);
        return n;
    }();
    EXPECT_EQ(headers, 1);
}

TEST_P(ExactlyOnceTest, CopiesOfOneChangeSetSentAtOnceApplyItOnce) {
    clerk->AppendItem("0000000001", 1);
    clerk->AppendItem("0000000002", 2);
    const json delta = clerk->Items().Delta();
    constexpr int kCopies = 4;
    std::barrier start(kCopies);
    std::vector<std::string> errors(kCopies);
    std::vector<std::thread> senders;
    for (int i = 0; i < kCopies; ++i) {
        senders.emplace_back([&, i] {
            const auto client = Server().connect();
            start.arrive_and_wait();
            const auto r = client->call(kModule, "SetItEntregaMerc", {delta});
            if (!r.ok) errors[i] = r.error;
        });
    }
    for (std::thread& t : senders) t.join();
    for (const std::string& e : errors) EXPECT_EQ(e, "");
    EXPECT_EQ(Stored(), ItemLines(clerk->Items()));
    EXPECT_EQ(Db().Count("ALTERAPLICADA"), 3);  // the header and the two items
}

// A database made before the ids were recorded gains their table at the
// next start, with its data untouched.
TEST(ExactlyOnceSchema, AnOlderDatabaseGainsTheTableOfAppliedIds) {
    test_support::TempDir dir;
    const std::string file = (dir / "old.db").string();
    ASSERT_EQ(test_support::runAppserver({"--db", "sqlite:" + file, "--init-demo", "--no-serve"}).code, 0);
    long long items = 0, current = 0;
    {
        soci::session s(soci::sqlite3, "db=\"" + file + "\"");
        s << "SELECT MAX(VERSION) FROM SCHEMA_VERSION", soci::into(current);  // a new database's
        s << "DROP TABLE CODBARPROD";
        s << "DROP TABLE ALTERAPLICADA";
        s << "DELETE FROM SCHEMA_VERSION WHERE VERSION > 1";
        s << "SELECT COUNT(*) FROM ITEMENTREGA", soci::into(items);
    }
    const auto upgraded = test_support::runAppserver({"--db", "sqlite:" + file, "--no-serve"});
    ASSERT_EQ(upgraded.code, 0) << upgraded.output;
    soci::session s(soci::sqlite3, "db=\"" + file + "\"");
    long long version = 0, ids = -1, after = 0;
    s << "SELECT MAX(VERSION) FROM SCHEMA_VERSION", soci::into(version);
    s << "SELECT COUNT(*) FROM ALTERAPLICADA", soci::into(ids);
    s << "SELECT COUNT(*) FROM ITEMENTREGA", soci::into(after);
    EXPECT_EQ(version, current);
    EXPECT_EQ(ids, 0);
    EXPECT_EQ(after, items);
}

}  // namespace
}  // namespace rel
