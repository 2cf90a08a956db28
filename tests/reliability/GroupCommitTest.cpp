// Many clerks saving at once, whose writes share transactions on SQLite
// (one commit for the calls that arrive together): kill -9 of the server at
// random moments, then a restart. Every clerk re-sends what it had pending;
// nothing accepted is lost, nothing applied twice, the database is whole.
// And a write lock held by another process past the server's busy timeout
// is a refusal the clerk can retry, not an internal error.
#include "tests/reliability/Support.h"

#include "appserver/core/Method.h"
#include "remote/Client.h"

#include <atomic>
#include <barrier>
#include <chrono>
#include <random>
#include <thread>

namespace rel {
namespace {

// Drives several clerk threads against one server process, kills it under load and compares the
// rows read from the database with the rows each clerk holds. Every clerk owns one delivery, so
// the threads share just counters, a barrier and vectors they index by their own number. A round
// has a fixed order: save until the first refusal, kill, join, restart, compare, re-send. The
// commit figures are parsed from the server's output after it stopped. The second test starts a
// server of its own and holds the write lock from the test process.
class GroupCommitCrashTest : public ServerTest {};
REL_BACKENDS(GroupCommitCrashTest);

// Spreads the clerks over the codes 10 to 99 so that neighbours rarely ask for the same product:
// clerk 1 at step 5 gives 10 + (7 + 5) % 90 = 22, hence "0000000022".
std::string productFor(int clerk, int step) {
    char code[16];
    std::snprintf(code, sizeof code, "%010d", 10 + (clerk * 7 + step) % 90);
    return code;
}

TEST_P(GroupCommitCrashTest, ManyClerksKilledMidBatchLoseNothingAndApplyPendingChangesOnce) {
    const int clerks = Knob("GR_CLERKS", 4) * 2;
    // Integer division plus one keeps at least one round: a knob of 6 gives 4 rounds, a knob of 1
    // gives 1.
    const int rounds = Knob("GR_CRASH_ROUNDS", 6) / 2 + 1;
    // The shift drops one bit so that the random value fits a non-negative int. The seed repeats
    // the delays and choices, not the thread timing.
    const unsigned seed = static_cast<unsigned>(Knob("GR_CRASH_SEED", static_cast<int>(std::random_device{}() >> 1)));
    SCOPED_TRACE("GR_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(20, 250);

    std::vector<std::unique_ptr<Clerk>> team;
    std::vector<std::string> numbers;
    for (int i = 0; i < clerks; ++i) {
        team.push_back(std::make_unique<Clerk>(Server().host(), Server().port()));
        numbers.push_back(team.back()->NewDelivery("0001"));
        team.back()->OpenDelivery("0001", numbers.back());
    }
    // Built once for all rounds, so the comparison relies on the restarted server keeping its
    // port.
    const std::string unreachable = remote::unreachableMessage(Server().host(), Server().port());
    std::atomic<int> accepted{0}, modifies{0}, resentStored{0};
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        // The extra place is the main thread's: the delay before the kill starts when every clerk
        // is ready.
        std::barrier start(clerks + 1);
        // One slot per thread, read only after the join, so no lock is needed.
        std::vector<std::string> errors(static_cast<std::size_t>(clerks));
        std::vector<std::thread> threads;
        for (int i = 0; i < clerks; ++i) {
            threads.emplace_back([&, i] {
                Clerk& clerk = *team[static_cast<std::size_t>(i)];
                // Each thread needs its own generator, because a shared one would be a data race.
                // Clerk 3 in round 2 starts from seed + 2003.
                std::mt19937 own(seed + static_cast<unsigned>(round * 1000 + i));
                start.arrive_and_wait();
                // Saves until one fails: the server is gone.
                for (int step = 0; step < 5000; ++step) {
                    const int lines = clerk.Items().RecordCount();
                    // An empty delivery must append first, which also keeps the modulo below away
                    // from zero. After that about 30 of 100 steps modify.
                    if (lines > 0 && own() % 100 < 30) {
                        clerk.Items().First();
                        clerk.Items().MoveBy(static_cast<int>(own() % static_cast<unsigned>(lines)));
                        // A quantity it never had: a change applied twice would be refused.
                        clerk.SetQuantity(clerk.Items().FieldByName("NRSEQITENTR").AsString(),
                                          1000 + round * 5000 + step);
                        // Quantities are unique per round and step: step 3 of round 1 sets 6003,
                        // while appended items start at 1 to 13.
                        ++modifies;
                    } else {
                        clerk.AppendItem(productFor(i, step), 1 + step % 13);
                    }
                    const SaveOutcome saved = clerk.SaveItems();
                    if (!saved.accepted) {
                        // Losing the server is the expected end of the loop. Another refusal is
                        // kept for the main thread to report.
                        if (saved.message != unreachable) errors[static_cast<std::size_t>(i)] = saved.message;
                        return;
                    }
                    ++accepted;
                }
                errors[static_cast<std::size_t>(i)] = "the server was not killed";
            });
        }
        start.arrive_and_wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));  // a random moment
        // The kill must come before the join, since the threads return only once a save fails.
        Server().kill();
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < clerks; ++i) EXPECT_EQ(errors[static_cast<std::size_t>(i)], "") << "clerk " << i;
        ASSERT_FALSE(Server().running());

        Server().restart();
        EXPECT_EQ(Db().IntegrityCheck(), "ok");
        for (int i = 0; i < clerks; ++i) {
            SCOPED_TRACE("clerk " + std::to_string(i));
            Clerk& clerk = *team[static_cast<std::size_t>(i)];
            const std::string& number = numbers[static_cast<std::size_t>(i)];
            // Compared before the re-send: equal rows here mean that the last change was committed
            // and only its answer was lost. After the re-send the rows must match either way.
            if (Db().ItemLines("0001", number) == ItemLines(clerk.Items())) ++resentStored;
            const SaveOutcome resent = clerk.SaveItems();
            ASSERT_TRUE(resent.accepted) << resent.message;
            EXPECT_EQ(Db().ItemLines("0001", number), ItemLines(clerk.Items()));
        }
    }
    // The calls of the last run share commits: fewer commits than writing calls.
    std::string batches;
    // Twenty saves per clerk without a kill, so that the restarted server can report complete
    // figures.
    if (GetParam() == Backend::SQLite) {
        std::vector<std::thread> threads;
        for (int i = 0; i < clerks; ++i) {
            threads.emplace_back([&, i] {
                Clerk& clerk = *team[static_cast<std::size_t>(i)];
                for (int step = 0; step < 20; ++step) {
                    clerk.AppendItem(productFor(i, step), 2);
                    EXPECT_TRUE(clerk.SaveItems().accepted);
                }
            });
        }
        for (std::thread& t : threads) t.join();
    }
    for (auto& clerk : team) clerk->Net().Close();
    // A regular stop, unlike the kill, lets the process print the figures parsed below.
    Server().stop();
    EXPECT_EQ(Db().IntegrityCheck(), "ok");
    long long items = 0;
    for (int i = 0; i < clerks; ++i) {
        Clerk& clerk = *team[static_cast<std::size_t>(i)];
        EXPECT_EQ(Db().ItemLines("0001", numbers[static_cast<std::size_t>(i)]), ItemLines(clerk.Items()));
        items += clerk.Items().RecordCount();
    }
    if (GetParam() == Backend::SQLite) {
        const std::string out = Server().output();
        const auto at = out.rfind("writing calls in ");
        ASSERT_NE(at, std::string::npos) << out;
        // Without an earlier line break rfind gives npos, and npos + 1 wraps to 0, the start of
        // the output.
        const auto lineStart = out.rfind('\n', at) + 1;
        batches = out.substr(lineStart, out.find('\n', at) - lineStart);
        // The offsets 11 and 17 are the lengths of "appserver: " and "writing calls in "; atoll
        // stops at the first character that is no digit.
        const long long calls = std::atoll(out.c_str() + out.find("appserver: ", lineStart) + 11);
        const long long commits = std::atoll(out.c_str() + at + 17);
        // One re-send and twenty saves per clerk: 8 clerks make 168 calls.
        EXPECT_EQ(calls, clerks * 21) << batches;  // the re-sends and the last run's saves
        EXPECT_LT(commits, calls) << batches;
    }
    Summary(std::string("group commit crash (") + BackendLabel() + "): " + std::to_string(clerks) + " clerks, " +
            std::to_string(rounds) + " kills -9 at random moments, " + std::to_string(accepted.load()) +
            " saves accepted (" + std::to_string(modifies.load()) + " changes of saved items), " +
            std::to_string(clerks * rounds) + " pending change sets re-sent after the restarts (" +
            std::to_string(resentStored.load()) + " of them already committed and skipped), " + std::to_string(items) +
            " items stored once each, nothing lost" +
            (batches.empty() ? "" : "; last run: " + batches.substr(batches.find("appserver: ") + 11)) + " (seed " +
            std::to_string(seed) + ")");
}

// The server's writers meet a write lock that another process holds longer
// than the server's busy timeout.
TEST(WriteLock, HeldByAnotherProcessPastTheBusyTimeoutTheClerkIsToldToTryAgain) {
    test_support::ServerConfig config;
    config.initDemo = true;
    config.extraArgs = {"--busy-timeout", "300"};
    test_support::ServerProcess server(config);
    Clerk clerk(server.host(), server.port());
    const std::string number = clerk.NewDelivery("0001");
    clerk.OpenDelivery("0001", number);
    clerk.AppendItem("0000000010", 3);
    ASSERT_TRUE(clerk.SaveItems().accepted);

    DbProbe other(server.db());  // this test process, not the server's
    // IMMEDIATE takes SQLite's write lock at once, without a write, and holds it until the
    // ROLLBACK.
    other.db() << "BEGIN IMMEDIATE";
    clerk.AppendItem("0000000011", 4);
    const SaveOutcome items = clerk.SaveItems();
    EXPECT_FALSE(items.accepted);
    EXPECT_EQ(items.message, appserver::kWriteConflictMessage);
    // Drawing a delivery number writes too, so it meets the same lock.
    const auto number2 = clerk.Net().AppServer().Call("GetPrxEntrega", {"0001"});
    EXPECT_FALSE(number2.ok);
    EXPECT_EQ(number2.error, appserver::kWriteConflictMessage);
    // Readers go on meanwhile.
    EXPECT_TRUE(clerk.Net().AppServer().Call("GetItEntregaMerc", {"0001", number}).ok);
    other.db() << "ROLLBACK";

    // The change stayed pending and goes through now, once.
    const SaveOutcome again = clerk.SaveItems();
    EXPECT_TRUE(again.accepted) << again.message;
    EXPECT_EQ(other.ItemLines("0001", number), ItemLines(clerk.Items()));
    clerk.Net().Close();
    server.stop();
    const std::string log = server.output();
    EXPECT_EQ(log.find("Erro interno"), std::string::npos) << log;
    // The refused save is logged as a failed call with HTTP status 200, not as an internal error.
    EXPECT_NE(log.find("SetItEntregaMerc 200 failed"), std::string::npos) << log;
}

}  // namespace
}  // namespace rel
