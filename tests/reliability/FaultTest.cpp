// The server unreachable, and the connection cut on the way: the clerk sees
// the clear message, the screen keeps its pending changes, and they are sent
// with the next save once the server can be reached, each applied once.
#include "tests/reliability/CutProxy.h"
#include "tests/reliability/Support.h"

#include "remote/Client.h"

#include <algorithm>

namespace rel {
namespace {

class FaultTest : public ServerTest {
protected:
    // A clerk on the delivery, through `port` (the server's or a proxy's).
    std::unique_ptr<Clerk> ClerkOn(int port) {
        auto clerk = std::make_unique<Clerk>(Server().host(), port, &Platform());
        if (number.empty()) number = clerk->NewDelivery("0001");
        clerk->OpenDelivery("0001", number);
        return clerk;
    }
    std::vector<std::string> Stored() { return Db().ItemLines("0001", number); }
    static void ExpectKeptPending(Clerk& clerk, const SaveOutcome& saved, int pending, const std::string& message) {
        EXPECT_FALSE(saved.accepted);
        EXPECT_EQ(saved.message, message);
        EXPECT_EQ(clerk.Items().ChangeCount(), pending);
    }
    void ExpectSavedOnce(Clerk& clerk) {
        const SaveOutcome saved = clerk.SaveItems();
        ASSERT_TRUE(saved.accepted) << saved.message;
        EXPECT_EQ(clerk.Items().ChangeCount(), 0);
        EXPECT_EQ(Stored(), ItemLines(clerk.Items()));
    }

    std::string number;
};
REL_BACKENDS(FaultTest);

TEST_P(FaultTest, StoppedServerKeepsTheChangesForTheNextSave) {
    auto clerk = ClerkOn(Server().port());
    const std::string unreachable = remote::unreachableMessage(Server().host(), Server().port());
    const std::string first = clerk->AppendItem("0000000001", 1);
    ASSERT_TRUE(clerk->SaveItems().accepted);

    clerk->Net().Close();  // a stopping server waits for idle connections
    Server().stop();
    clerk->AppendItem("0000000002", 2);
    ExpectKeptPending(*clerk, clerk->SaveItems(), 1, unreachable);
    clerk->SetQuantity(first, 3);  // the clerk goes on working meanwhile
    ExpectKeptPending(*clerk, clerk->SaveItems(), 2, unreachable);

    Server().restart();
    clerk->AppendItem("0000000003", 4);
    ExpectSavedOnce(*clerk);
    EXPECT_EQ(Stored().size(), 3u);
    Summary(std::string("fault (") + BackendLabel() +
            "): server stopped, 2 saves refused with the message, the pending changes sent once after the restart");
}

TEST_P(FaultTest, ConnectionCutOnTheWayLosesNothingAndAppliesNothingTwice) {
    CutProxy proxy(Server().host(), Server().port());
    auto clerk = ClerkOn(proxy.port());
    const std::string unreachable = remote::unreachableMessage(Server().host(), proxy.port());
    const std::string kept = clerk->AppendItem("0000000001", 1);
    ASSERT_TRUE(clerk->SaveItems().accepted);

    // The client sends a call that broke at once a second time by itself; a
    // fault on both tries reaches the clerk.
    const struct {
        const char* what;
        int drops;         // requests closed before they reach the server
        int cuts;          // answers cut after the server did the work
        std::size_t keep;  // bytes of a cut answer passed on
        bool accepted;
    } cases[] = {
        {"one answer cut: the second try is answered", 0, 1, 16, true},
        {"both answers cut in the headers", 0, 2, 16, false},
        {"both answers cut in the first byte", 0, 2, 1, false},
        {"one request dropped: the second try gets through", 1, 0, 0, true},
        {"request dropped, then the answer cut", 1, 1, 16, false},
        {"both requests dropped", 2, 0, 0, false},
    };
    int faults = 0, step = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An insert and a modify: applied twice, either would be refused.
        const std::string seq = clerk->AppendItem("0000000010", 7);
        clerk->SetQuantity(kept, 100 + ++step);
        proxy.DropRequests(c.drops);
        proxy.CutAnswers(c.cuts, c.keep);
        const int before = proxy.AnswersCut() + proxy.RequestsDropped();
        const SaveOutcome saved = clerk->SaveItems();
        faults += proxy.AnswersCut() + proxy.RequestsDropped() - before;
        proxy.DropRequests(0);
        proxy.CutAnswers(0);
        if (c.accepted) {
            EXPECT_TRUE(saved.accepted) << saved.message;
            EXPECT_EQ(Stored(), ItemLines(clerk->Items()));
        } else {
            ExpectKeptPending(*clerk, saved, 2, unreachable);
        }
        ExpectSavedOnce(*clerk);
        const auto stored = Stored();
        EXPECT_NE(std::find(stored.begin(), stored.end(), seq + "|0000000010|7.000000|00000"), stored.end());
    }
    Summary(std::string("fault (") + BackendLabel() + "): " + std::to_string(faults) +
            " connections cut or dropped on the way, every pending change applied once");
}

}  // namespace
}  // namespace rel
