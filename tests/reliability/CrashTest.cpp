// kill -9 of the appserver while a clerk saves items, then a restart: what
// the clerk saw accepted is stored once, what was pending is applied exactly
// once with the next save, and the database is whole. Half the kills come at
// a random moment; the other half just after the server committed a save,
// before its answer left (the answer is lost with the server).
#include "tests/reliability/CutProxy.h"
#include "tests/reliability/Support.h"

#include "remote/Client.h"

#include <chrono>
#include <random>
#include <thread>

namespace rel {
namespace {

class CrashTest : public ServerTest {};
REL_BACKENDS(CrashTest);

TEST_P(CrashTest, KilledServerLosesNoAcceptedSaveAndAppliesPendingChangesOnce) {
    const int rounds = Knob("GR_CRASH_ROUNDS", 6);
    const unsigned seed = static_cast<unsigned>(Knob("GR_CRASH_SEED", static_cast<int>(std::random_device{}() >> 1)));
    SCOPED_TRACE("GR_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 60);
    std::uniform_int_distribution<int> savesBeforeKill(0, 30);
    std::uniform_int_distribution<int> percent(0, 99);

    CutProxy proxy(Server().host(), Server().port());
    Clerk clerk(Server().host(), proxy.port(), &Platform());
    const std::string number = clerk.NewDelivery("0001");
    clerk.OpenDelivery("0001", number);
    const std::string unreachable = remote::unreachableMessage(Server().host(), proxy.port());

    int accepted = 0, modifies = 0, lostAnswers = 0, resentSets = 0, resentChanges = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        const bool afterCommit = round % 2 == 1;
        const int armAt = savesBeforeKill(random);
        const auto delay = std::chrono::milliseconds(delayMs(random));
        std::thread killer;
        if (!afterCommit) {
            killer = std::thread([&] {
                std::this_thread::sleep_for(delay);
                Server().kill();
            });
        }
        // Saves until one fails: the server is gone.
        for (int step = 0; step < 5000; ++step) {
            if (afterCommit && step == armAt) proxy.CutAnswers(1, 0, [&] { Server().kill(); });
            const int lines = clerk.Items().RecordCount();
            if (lines > 0 && percent(random) < 30) {
                clerk.Items().First();
                clerk.Items().MoveBy(percent(random) % lines);
                // A quantity it never had: a change applied twice would be refused.
                clerk.SetQuantity(clerk.Items().FieldByName("NRSEQITENTR").AsString(), 1000 + round * 5000 + step);
                ++modifies;
            } else {
                clerk.AppendItem("00000000" + std::to_string(10 + step % 90), 1 + step % 13);
            }
            const SaveOutcome saved = clerk.SaveItems();
            if (!saved.accepted) {
                EXPECT_EQ(saved.message, unreachable);
                break;
            }
            ++accepted;
        }
        if (killer.joinable()) killer.join();
        proxy.CutAnswers(0);
        ASSERT_FALSE(Server().running());
        ASSERT_GT(clerk.Items().ChangeCount(), 0);

        Server().restart();
        EXPECT_EQ(Db().IntegrityCheck(), "ok");
        // Committed before the kill, but the clerk never heard of it.
        const bool committed = Db().ItemLines("0001", number) == ItemLines(clerk.Items());
        if (afterCommit) {
            EXPECT_TRUE(committed) << "the save was not stored although the server answered it";
        }
        lostAnswers += committed ? 1 : 0;
        resentChanges += clerk.Items().ChangeCount();
        ++resentSets;
        const SaveOutcome resent = clerk.SaveItems();
        ASSERT_TRUE(resent.accepted) << resent.message;
        EXPECT_EQ(Db().ItemLines("0001", number), ItemLines(clerk.Items()));
    }
    clerk.Net().Close();  // a stopping server waits for idle connections
    Server().stop();
    EXPECT_EQ(Db().IntegrityCheck(), "ok");
    EXPECT_EQ(Db().ItemLines("0001", number), ItemLines(clerk.Items()));
    Summary(std::string("crash (") + BackendLabel() + "): " + std::to_string(rounds) + " kills -9 survived (" +
            std::to_string((rounds + 1) / 2) + " at random moments, " + std::to_string(rounds / 2) +
            " after a commit, before its answer), " + std::to_string(accepted) + " saves accepted (" +
            std::to_string(modifies) + " changes of saved items), " + std::to_string(resentSets) +
            " pending change sets (" + std::to_string(resentChanges) + " changes) re-sent after the restart, " +
            std::to_string(lostAnswers) + " of them already committed and skipped, " +
            std::to_string(clerk.Items().RecordCount()) + " items stored once each, " +
            (Db().sqlite() ? "PRAGMA integrity_check ok after every restart, " : "") + "nothing lost (seed " +
            std::to_string(seed) + ")");
}

}  // namespace
}  // namespace rel
