// Clerks at the same time, each with a session of its own on one database.
#include "TestDb.h"

#include <latch>
#include <mutex>
#include <set>
#include <thread>

namespace modtest {
namespace {

// Runs the same work from several threads, each on its own database session, and checks that the
// outcome is as if the calls had come one after another. together() starts the threads at one
// moment and returns their answers as text, with refusals and errors told apart by a prefix. The
// tests then look for one winner, or for success of all, and read the stored rows back through the
// fixture's own session. The last test makes its conflict with an open transaction instead of
// threads.
class ConcurrencyTest : public ModulesTest {
protected:
    static constexpr int kClerks = 8;

    // Runs `work(clerk)` on kClerks threads at once; the answers, or
    // "refused: message", in clerk order.
    std::vector<std::string> together(const std::function<std::string(soci::session&, int)>& work) {
        // All sessions are opened before any thread starts, so connecting takes no part in the
        // race. No session is used by two threads.
        std::vector<std::unique_ptr<soci::session>> sessions;
        for (int i = 0; i < kClerks; ++i) sessions.push_back(testDb().connect());
        // Sized in advance: each thread writes only its own element and nothing is reallocated, so
        // no lock is needed.
        std::vector<std::string> out(kClerks);
        std::latch start(kClerks);
        std::vector<std::thread> threads;
        // The index is captured by value because the loop changes it. The rest is captured by
        // reference and outlives the threads, which are joined before the method returns.
        for (int i = 0; i < kClerks; ++i)
            threads.emplace_back([&, i] {
                // Blocks until all eight threads have arrived; without it the first could finish
                // before the last begins.
                start.arrive_and_wait();
                try {
                    out[i] = work(*sessions[i], i);
                } catch (const appserver::MethodError& e) {
                    out[i] = std::string("refused: ") + e.what();
                } catch (const std::exception& e) {
                    // An exception leaving a thread's function would end the whole test program,
                    // so it becomes text here.
                    out[i] = std::string("error: ") + e.what();
                }
            });
        for (auto& t : threads) t.join();
        return out;
    }
    static json items(const json& changes) { return changeSet(itemFieldList(), changes); }
    // Returns "ok" only when nothing was thrown; a refusal passes through to the caller, and
    // together() records it.
    static std::string set(soci::session& db, const json& delta) {
        callOn(db, "Ger11400.rdmEntEstRecMerc", "SetItEntregaMerc", {delta});
        return "ok";
    }
};
MODULES_TEST_P(ConcurrencyTest);

TEST_P(ConcurrencyTest, EveryDrawnNumberIsHandedOutOnce) {
    constexpr int kDraws = 15;
    const auto answers = together([](soci::session& db, int clerk) {
        std::string drawn;
        for (int i = 0; i < kDraws; ++i) {
            // Half draw through GetPrxEntrega, half through a new header's number.
            if (clerk % 2 == 0)
                drawn += callOn(db, "Ger11400.rdmEntEstRecMerc", "GetPrxEntrega", {"0001"}).result.get<std::string>();
            else
                drawn += callOn(db, "Ger11400.rdmEntEstRecMerc", "GetEntregMerc_Before", {"0002", ""})
                             .args[1]
                             .get<std::string>();
            // Every number is followed by a comma, the last one too; the parsing below depends on
            // it.
            drawn += ",";
        }
        return drawn;
    });
    std::set<std::string> numbers;
    for (const std::string& a : answers) {
        ASSERT_EQ(a.find("error"), std::string::npos) << a;
        // Steps to just after the next comma. With "0000000006,0000000007," the positions are 0,
        // 11 and 22, which is the size and ends the loop.
        for (std::size_t pos = 0; pos < a.size(); pos = a.find(',', pos) + 1) {
            const std::string n = a.substr(pos, a.find(',', pos) - pos);
            EXPECT_TRUE(numbers.insert(n).second) << "drawn twice: " << n;
        }
    }
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kClerks * kDraws));
    // 8 x 15 = 120 different numbers from 6 to 125 leave no gap. Both ways of drawing, for
    // branches 0001 and 0002, therefore share one sequence. The texts have equal width, so the
    // set's order is numeric.
    EXPECT_EQ(*numbers.begin(), "0000000006");
    EXPECT_EQ(*numbers.rbegin(), "0000000" + std::to_string(5 + kClerks * kDraws));
}

TEST_P(ConcurrencyTest, OfClerksInsertingTheSameItemOneWins) {
    const auto answers = together([](soci::session& db, int clerk) {
        // The quantity, clerk + 1, marks whose row was stored.
        return set(
            db,
            items(json::array({{{"op", "insert"},
                                {"new", itemRow("0001", "0000000003", "0012", "0000000010", clerk + 1, "00009")}}})));
    });
    int won = -1;
    for (int i = 0; i < kClerks; ++i) {
        if (answers[i] == "ok") {
            EXPECT_EQ(won, -1) << "two clerks inserted item 0012";
            won = i;
        } else {
            EXPECT_EQ(answers[i],
                      "refused: O item 0012 da entrega 0000000003 da filial 0001 já foi incluído por "
                      "outro usuário. Verifique a entrega.");
        }
    }
    ASSERT_NE(won, -1);
    const json p = call("GetItEntregaMerc", {"0001", "0000000003"});
    // The new item has to be the last row and hold the winner's quantity: clerk 3 would leave 4.0.
    EXPECT_EQ(cell(p, p["rows"].size() - 1, "QTENTRMERC"), won + 1.0);
}

TEST_P(ConcurrencyTest, ClerksInsertingDifferentItemsAllSucceed) {
    const auto answers = together([](soci::session& db, int clerk) {
        json changes = json::array();
        for (int i = 0; i < 3; ++i) {
            char seq[16];
            // Gives each clerk three sequence numbers of their own: clerk 0 takes 0100 to 0102,
            // clerk 7 takes 0121 to 0123.
            std::snprintf(seq, sizeof seq, "%04d", 100 + clerk * 3 + i);
            changes.push_back(
                {{"op", "insert"}, {"new", itemRow("0003", "0000000004", seq, "0000000010", 1, "00009")}});
        }
        return set(db, items(changes));
    });
    for (const auto& a : answers) EXPECT_EQ(a, "ok");
    // The delivery's one existing item plus 8 x 3 new ones makes 25.
    EXPECT_EQ(call("GetItEntregaMerc", {"0003", "0000000004"})["rows"].size(), 1u + kClerks * 3);
}

TEST_P(ConcurrencyTest, OfClerksChangingTheSameItemOneWinsAndNoneIsLost) {
    // Every clerk sends this same row as "old". Once one change is stored, the row no longer
    // matches it, and the others are refused instead of overwriting the winner.
    const json old = call("GetItEntregaMerc", {"0001", "0000000001"})["rows"][0];
    const auto answers = together([&](soci::session& db, int clerk) {
        json row = old;
        // Position 7 is QTENTRMERC, read back at the end to identify the winner.
        row[7] = 100.0 + clerk;
        return set(db, items(json::array({{{"op", "modify"}, {"old", old}, {"new", row}}})));
    });
    int won = -1;
    for (int i = 0; i < kClerks; ++i) {
        if (answers[i] == "ok") {
            EXPECT_EQ(won, -1) << "two clerks changed the same original row";
            won = i;
        } else {
            EXPECT_EQ(answers[i],
                      "refused: O item 0001 da entrega 0000000001 da filial 0001 foi alterado por "
                      "outro usuário. Verifique a entrega.");
        }
    }
    ASSERT_NE(won, -1);
    EXPECT_EQ(cell(call("GetItEntregaMerc", {"0001", "0000000001"}), 0, "QTENTRMERC"), 100.0 + won);
}

TEST_P(ConcurrencyTest, AWriterKeptWaitingTooLongIsToldToTryAgain) {
    const json old = call("GetItEntregaMerc", {"0001", "0000000001"})["rows"][0];
    json row = old;
    row[7] = 5.0;
    const json delta = items(json::array({{{"op", "modify"}, {"old", old}, {"new", row}}}));
    auto holder = testDb().connect();
    auto clerk = testDb().connect();
    {
        // Another call holds what this one needs, longer than it will wait.
        soci::transaction hold(*holder);
        int one = 0;
        // The update changes no value but takes SQLite's write lock, which covers the whole
        // database; the other branch locks just the row to be changed. Both shorten the clerk's
        // wait to 200 ms, so the test ends quickly.
        if (GetParam() == Backend::SQLite) {
            *holder << "UPDATE SEQENTREGA SET NRULTENTREGA = NRULTENTREGA";
            *clerk << "PRAGMA busy_timeout = 200";
        } else {
            *holder << "SELECT 1 FROM ITEMENTREGA WHERE CDFILIAL = '0001' AND NRENTREGA = '0000000001' "
                       "AND NRSEQITENTR = '0001' FOR UPDATE",
                soci::into(one);
            *clerk << "SET lock_timeout = '200ms'";
        }
        try {
            set(*clerk, delta);
            ADD_FAILURE() << "the blocked call went through";
        } catch (const appserver::MethodError& e) {
            EXPECT_STREQ(e.what(), "Outro usuário está gravando ao mesmo tempo; nada foi gravado. Tente novamente.");
        }
        // Releases the lock, so that the next call can succeed.
        hold.rollback();
    }
    // The same session and the same change work now. That also shows the refused call stored
    // nothing, as "old" still matches the row.
    EXPECT_EQ(set(*clerk, delta), "ok");
    EXPECT_EQ(cell(call("GetItEntregaMerc", {"0001", "0000000001"}), 0, "QTENTRMERC"), 5.0);
}

}  // namespace
}  // namespace modtest
