// Clerks working at the same time, each on a thread with its own connection
// and record sets: on different deliveries and on one delivery. No item is
// lost, no delivery number is handed out twice, and a clerk whose item
// collides with another's is refused with a message, keeps the change
// pending and never overwrites the other's item.
#include "tests/reliability/Support.h"

#include <barrier>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace rel {
namespace {

// Each test runs once per backend. The worker threads report trouble by throwing, and RunClerks
// turns that into a test failure on the main thread, so a lambda passed to it should throw
// std::exception types rather than use ASSERT macros, which only return from the lambda.
class ConcurrencyTest : public ServerTest {
protected:
    // Runs `work(i)` for every clerk on a thread of its own, all started
    // together; a thread's failure is reported as the test's.
    void RunClerks(int count, const std::function<void(int)>& work) {
        // The barrier opens when `count` threads have arrived, so it must equal the number of
        // threads started below; with one thread fewer the others would wait forever.
        std::barrier start(count);
        // One slot per thread, sized before any thread starts: each clerk writes only its own
        // element, so no lock is needed and the vector never reallocates under them.
        std::vector<std::string> errors(static_cast<std::size_t>(count));
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            // `i` is captured by value because the loop goes on changing it, while the rest is
            // captured by reference and stays valid because every thread is joined before this
            // method returns.
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                try {
                    work(i);
                } catch (const std::exception& e) {
                    // An exception that left the thread function would end the whole process, so
                    // its text is kept for the check after the joins.
                    errors[static_cast<std::size_t>(i)] = e.what();
                }
            });
        }
        for (std::thread& t : threads) t.join();
        // The slots are read only after all joins, which makes the threads' writes visible here;
        // an empty string means the clerk finished without throwing.
        for (int i = 0; i < count; ++i) EXPECT_EQ(errors[static_cast<std::size_t>(i)], "") << "clerk " << i;
    }
    // The workers call this inside their own thread, so no connection or record set is shared
    // between clerks.
    std::unique_ptr<Clerk> ThreadClerk() { return std::make_unique<Clerk>(Server().host(), Server().port()); }
    // Gives each clerk a product code of its own, so a stored line shows who wrote it: clerk 0
    // gets "0000000001", clerk 3 gets "0000000004".
    static std::string Product(int clerk) {
        char code[16];
        std::snprintf(code, sizeof code, "%010d", clerk + 1);
        return code;
    }
    // With the defaults, 4 clerks save 8 items each, so the first two tests expect 32 items in
    // total.
    const int clerks = Knob("GR_CLERKS", 4);
    const int itemsEach = Knob("GR_CLERK_ITEMS", 8);
};
REL_BACKENDS(ConcurrencyTest);

TEST_P(ConcurrencyTest, ClerksOnDifferentDeliveriesGetNumbersOfTheirOwnAndKeepEveryItem) {
    // Both vectors get their full size here because the threads fill them by index without a lock.
    std::vector<std::string> numbers(static_cast<std::size_t>(clerks));
    std::vector<std::vector<std::string>> seen(static_cast<std::size_t>(clerks));
    RunClerks(clerks, [&](int i) {
        auto clerk = ThreadClerk();
        // Every clerk asks with branch 0001 but creates the delivery in its own branch.
        const std::string branch = "000" + std::to_string(1 + i % 4);
        // All clerks pass the barrier before connecting, so these requests for a number overlap as
        // far as the scheduler allows.
        const std::string number = clerk->NewDelivery(branch);
        numbers[static_cast<std::size_t>(i)] = branch + "/" + number;
        clerk->OpenDelivery(branch, number);
        // Every item is saved on its own, which interleaves many small transactions of different
        // clerks instead of one large one each.
        for (int k = 0; k < itemsEach; ++k) {
            clerk->AppendItem(Product(i), k + 1);
            const SaveOutcome saved = clerk->SaveItems();
            if (!saved.accepted) throw std::runtime_error(saved.message);
        }
        // What the clerk's own record set holds after the last save; it is compared with the
        // database once all threads are done.
        seen[static_cast<std::size_t>(i)] = ItemLines(clerk->Items());
    });
    std::set<std::string> distinct;
    for (int i = 0; i < clerks; ++i) {
        const std::string& n = numbers[static_cast<std::size_t>(i)];
        // An entry looks like "0002/<number>": four characters of branch and a slash, so substr(5)
        // is the bare number. The branch is left out of the set, hence one number given to two
        // branches also counts as a duplicate.
        EXPECT_TRUE(distinct.insert(n.substr(5)).second) << "number handed out twice: " << n;
        EXPECT_EQ(Db().ItemLines(n.substr(0, 4), n.substr(5)), seen[static_cast<std::size_t>(i)]);
        EXPECT_EQ(seen[static_cast<std::size_t>(i)].size(), static_cast<std::size_t>(itemsEach));
    }
    Summary(std::string("concurrency (") + BackendLabel() + "): " + std::to_string(clerks) +
            " clerks on their own deliveries, " + std::to_string(clerks * itemsEach) +
            " items saved, no number twice, nothing lost");
}

TEST_P(ConcurrencyTest, ClerksOnOneDeliveryAreRefusedOnCollisionsAndLoseNothing) {
    auto first = ThreadClerk();
    const std::string number = first->NewDelivery("0001");
    // Guards acceptedBy and refusals, which all clerks update; `saved` and the clerk itself are
    // local to each thread.
    std::mutex mutex;
    std::map<std::string, std::string> acceptedBy;  // item line -> clerk
    int refusals = 0;
    // Only the fixed end of the message, since the item number before it differs from one
    // collision to the next.
    const std::string collision = "já foi incluído por outro usuário. Verifique a entrega.";
    RunClerks(clerks, [&](int i) {
        auto clerk = ThreadClerk();
        clerk->OpenDelivery("0001", number);
        int saved = 0;
        // Accepted and refused attempts both count towards the limit, which is 8 * 4 * 4 = 128
        // with the defaults. It keeps a clerk that is refused again and again from looping
        // forever.
        for (int attempt = 0; saved < itemsEach && attempt < itemsEach * clerks * 4; ++attempt) {
            // The next free number as this clerk sees it: another may take it first.
            const std::string seq = clerk->AppendItem(Product(i), saved + 1);
            const SaveOutcome outcome = clerk->SaveItems();
            if (outcome.accepted) {
                const std::lock_guard lock(mutex);
                // Rebuilds the line the database should return, using `saved` before it is
                // incremented: a clerk's first item has quantity 1 and gives
                // "<seq>|<product>|1.000000|00000".
                acceptedBy[seq + "|" + Product(i) + "|" + std::to_string(saved + 1) + ".000000|00000"] =
                    std::to_string(i);
                ++saved;
                continue;
            }
            // A refusal for another reason is not a collision and ends this clerk with the
            // server's message.
            if (outcome.message.find(collision) == std::string::npos) throw std::runtime_error(outcome.message);
            // Earlier items were accepted one by one, so the refused item must be the single
            // change left.
            if (clerk->Items().ChangeCount() != 1) throw std::runtime_error("the refused item is not pending");
            {
                const std::lock_guard lock(mutex);
                ++refusals;
            }
            // As told: verify the delivery (read it again) and type the item again.
            clerk->Items().CancelUpdates();
            // Reading the delivery again shows the items other clerks stored meanwhile, so the
            // next AppendItem can choose a number after them. `saved` has not moved, so the same
            // quantity is tried again.
            clerk->OpenDelivery("0001", number);
        }
        if (saved < itemsEach) throw std::runtime_error("clerk " + std::to_string(i) + " could not save its items");
    });
    // The map iterates in order of the lines, which start with the item number, and the comparison
    // below depends on the database returning them in that same order.
    std::vector<std::string> expected;
    for (const auto& [line, who] : acceptedBy) expected.push_back(line);
    EXPECT_EQ(Db().ItemLines("0001", number), expected) << "an accepted item is missing or was overwritten";
    // Catches what the comparison above cannot: if clerks had fewer items accepted than planned,
    // both sides could still agree.
    EXPECT_EQ(expected.size(), static_cast<std::size_t>(clerks * itemsEach));
    // The number of refusals is reported but not asserted, because it depends on how the threads
    // happened to overlap.
    Summary(std::string("concurrency (") + BackendLabel() + "): " + std::to_string(clerks) +
            " clerks on one delivery, " + std::to_string(expected.size()) + " items saved, " +
            std::to_string(refusals) + " collisions refused with the message and kept pending, nothing overwritten");
}

// All clerks load the item and change it before any of them saves, so every change starts from the
// same stored state and only the saves race.
TEST_P(ConcurrencyTest, OfClerksChangingOneItemOneWinsAndTheOthersKeepTheirChange) {
    auto first = ThreadClerk();
    const std::string number = first->NewDelivery("0001");
    first->OpenDelivery("0001", number);
    const std::string seq = first->AppendItem("0000000001", 1);
    // The item has to be stored before the team opens the delivery, or there would be nothing to
    // change.
    ASSERT_TRUE(first->SaveItems().accepted);

    std::vector<std::unique_ptr<Clerk>> team;
    for (int i = 0; i < clerks; ++i) {
        team.push_back(ThreadClerk());
        team.back()->OpenDelivery("0001", number);
        // Quantities 10, 11, 12 and so on differ per clerk, so the stored line identifies the
        // winner.
        team.back()->SetQuantity(seq, 10 + i);
    }
    std::vector<SaveOutcome> outcomes(static_cast<std::size_t>(clerks));
    RunClerks(clerks,
              [&](int i) { outcomes[static_cast<std::size_t>(i)] = team[static_cast<std::size_t>(i)]->SaveItems(); });

    int winners = 0;
    std::string winnerLine;
    for (int i = 0; i < clerks; ++i) {
        const SaveOutcome& o = outcomes[static_cast<std::size_t>(i)];
        if (o.accepted) {
            ++winners;
            // The delivery has a single item, so the first line is the winner's whole view of it.
            winnerLine = ItemLines(team[static_cast<std::size_t>(i)]->Items()).front();
            continue;
        }
        // A loser may meet either refusal, depending on timing: the item was already changed when
        // its save was checked, or another save was being written at that moment.
        EXPECT_TRUE(o.message == "O item " + seq + " da entrega " + number +
                                     " da filial 0001 foi alterado por outro usuário. Verifique a entrega." ||
                    o.message == "Outro usuário está gravando ao mesmo tempo; nada foi gravado. Tente novamente.")
            << o.message;
        // Whichever message came back, the loser's change must still be pending.
        EXPECT_EQ(team[static_cast<std::size_t>(i)]->Items().ChangeCount(), 1);
    }
    EXPECT_EQ(winners, 1);
    // Comparing the whole list also proves that no second item appeared.
    EXPECT_EQ(Db().ItemLines("0001", number), std::vector<std::string>{winnerLine});
}

}  // namespace
}  // namespace rel
