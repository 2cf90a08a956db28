// One database transaction per call: the runtime glue on a real database
// (a SQLite file, and PostgreSQL when GR_TEST_PG is set).
#include "core/GroupCommit.h"
#include "core/Runtime.h"
#include "core/SessionPool.h"
#include "core/Statements.h"

#include "remote/Client.h"
#include "remote/Server.h"
#include "tests/support/PgDatabase.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using appserver::Args;
using appserver::SessionPool;
using nlohmann::json;

long long count(soci::session& db, const std::string& key) {
    long long n = 0;
    db << "SELECT COUNT(*) FROM calltest WHERE k = :k", soci::use(key), soci::into(n);
    return n;
}

void insert(soci::session& db, const std::string& key) {
    db << "INSERT INTO calltest (k, n) VALUES (:k, 0)", soci::use(key);
}

// A writing call that stores one key.
void storeKey(SessionPool& pool, const std::string& key) {
    Args none;
    appserver::runCall(
        pool,
        [&key](soci::session& db, Args&) {
            insert(db, key);
            return json();
        },
        none);
}

class CallTransactions : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgresql") {
            const auto base = test_support::postgresUrl();
            if (!base) GTEST_SKIP() << "GR_TEST_PG not set";
            pg.emplace(*base);
            url = pg->url();
        } else {
            url = "sqlite:" + (dir / "calls.db").string();
        }
        pool = std::make_unique<SessionPool>(url, 4);
        const auto lease = pool->lease();
        lease.db() << "CREATE TABLE calltest (k VARCHAR(10) PRIMARY KEY, n INTEGER NOT NULL)";
    }

    long long stored(const std::string& key) {
        const auto lease = pool->lease();
        return count(lease.db(), key);
    }

    test_support::TempDir dir;
    std::optional<test_support::PgDatabase> pg;
    std::string url;
    std::unique_ptr<SessionPool> pool;
};

TEST_P(CallTransactions, ReturnCommitsAndEveryThrowRollsBack) {
    storeKey(*pool, "taken");
    ASSERT_EQ(stored("taken"), 1);

    struct Case {
        const char* key;
        std::function<void(soci::session&)> fail;
        const char* message;  // what reaches the caller as a remote::MethodError; "" for others
    };
    const Case cases[] = {
        {"refused", [](soci::session&) { throw appserver::MethodError("Item já existe."); }, "Item já existe."},
        {"broken", [](soci::session&) { throw std::runtime_error("bug"); }, ""},
        {"dupkey", [](soci::session& db) { insert(db, "taken"); }, ""},
        {"badsql", [](soci::session& db) { db << "SELECT nothing FROM nowhere"; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string key = c.key;
        const appserver::Handler fn = [&](soci::session& db, Args&) {
            insert(db, key);
            c.fail(db);
            return json();
        };
        try {
            Args none;
            appserver::runCall(*pool, fn, none);
            ADD_FAILURE() << "no throw";
        } catch (const remote::MethodError& e) {
            EXPECT_STREQ(e.what(), c.message);
        } catch (const std::exception&) {
            EXPECT_STREQ("", c.message);
        }
        EXPECT_EQ(stored(c.key), 0);
    }
    // Every session is still usable after the failures.
    for (std::size_t i = 0; i < pool->size() * 2; ++i) EXPECT_EQ(stored("taken"), 1);
}

TEST_P(CallTransactions, ServedMethodsAnswerOverHttpAndKeepDataWhole) {
    remote::Server server({});
    appserver::serveMethods(server, *pool, {{"Test.rdmTest", "Put", 2, [](soci::session& db, Args& args) {
                                                 insert(db, args[0].get<std::string>());
                                                 if (args[0] == "no")
                                                     throw appserver::MethodError("Recusado: verifique a entrega.");
                                                 args[1] = "stored";
                                                 return json(true);
                                             }}});
    remote::Client client("127.0.0.1", server.start());

    const auto ok = client.call("Test.rdmTest", "Put", {"yes", ""});
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.args[1], "stored");
    EXPECT_EQ(stored("yes"), 1);

    const auto refused = client.call("Test.rdmTest", "Put", {"no", ""});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "Recusado: verifique a entrega.");
    EXPECT_EQ(stored("no"), 0);

    const auto wrongType = client.call("Test.rdmTest", "Put", {42, ""});
    EXPECT_FALSE(wrongType.ok);
    EXPECT_EQ(wrongType.error, "Argumentos inválidos para Test.rdmTest.Put.");
}

// A reader never waits for a writer's call and sees only what is committed;
// a reader that tries to write fails on SQLite instead of racing the writers.
TEST_P(CallTransactions, ReadersRunBesideAWriterAndSeeOnlyCommittedData) {
    std::promise<void> inserted, release;
    auto writer = std::async(std::launch::async, [&] {
        Args none;
        appserver::runCall(
            *pool,
            [&](soci::session& db, Args&) {
                insert(db, "pending");
                inserted.set_value();
                release.get_future().wait();
                return json();
            },
            none, appserver::Access::Write);
    });
    inserted.get_future().wait();
    Args none;
    const json seen =
        appserver::runCall(
            *pool, [](soci::session& db, Args&) { return json(count(db, "pending")); }, none, appserver::Access::Read)
            .toJson();
    EXPECT_EQ(seen, 0);
    release.set_value();
    writer.get();
    EXPECT_EQ(
        appserver::runCall(
            *pool, [](soci::session& db, Args&) { return json(count(db, "pending")); }, none, appserver::Access::Read)
            .toJson(),
        1);

    if (GetParam() == "sqlite") {
        EXPECT_ANY_THROW(appserver::runCall(
            *pool,
            [](soci::session& db, Args&) {
                insert(db, "sneaked");
                return json();
            },
            none, appserver::Access::Read));
        EXPECT_EQ(stored("sneaked"), 0);
        // The session that refused the write writes again in its next writer's call.
        for (std::size_t i = 0; i < pool->size(); ++i) {
            const std::string key = std::string("w").append(std::to_string(i));
            appserver::runCall(
                *pool,
                [&](soci::session& db, Args&) {
                    insert(db, key);
                    return json();
                },
                none);
            EXPECT_EQ(stored(key), 1);
        }
    }
}

// A method that reads first runs as a reader until it finds it must write;
// then it runs again, as a writer, with the arguments it was first given.
TEST_P(CallTransactions, AReadFirstCallBecomesAWriterOnlyWhenItMustWrite) {
    int runs = 0;
    const appserver::Handler fn = [&](soci::session& db, Args& args) {
        ++runs;
        const std::string key = args[0].get<std::string>();
        args[0] = "changed";  // what a first run changed must not reach the second
        if (count(db, key) > 0) return json("found");
        if (appserver::StatementCache::current()->readOnly()) throw appserver::NeedsWriter();
        insert(db, key);
        return json("added");
    };
    Args first = {"new"};
    EXPECT_EQ(appserver::runCall(*pool, fn, first, appserver::Access::ReadFirst).toJson(), "added");
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(first[0], "changed");
    runs = 0;
    Args again = {"new"};
    EXPECT_EQ(appserver::runCall(*pool, fn, again, appserver::Access::ReadFirst).toJson(), "found");
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(stored("new"), 1);
}

// A writer in two steps: its prepare step reads the arguments on the
// caller's thread before any transaction, its work runs inside one. A
// refusal of either step stores nothing; the work sees what the step read.
TEST_P(CallTransactions, APreparedWriterRunsItsWorkInOneTransactionAfterItsStep) {
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id preparedOn;
    bool worked = false;
    const appserver::MethodDef put =
        appserver::preparedWriter("Test.rdmTest", "Put", 2, [&](const Args& args) -> appserver::Work {
            preparedOn = std::this_thread::get_id();
            const std::string key = args[0].get<std::string>();
            if (key.empty()) throw appserver::MethodError("A chave deve ser informada; nada foi gravado.");
            return [&worked, key, fail = args[1] == "fail"](soci::session& db) {
                worked = true;
                insert(db, key);
                if (fail) throw appserver::MethodError("Recusado: verifique a entrega.");
                return remote::Result(json(key));
            };
        });
    struct Case {
        const char* key;
        const char* then;
        const char* refusal;  // "" when stored
        bool works;           // the work ran
    };
    const Case cases[] = {
        {"", "", "A chave deve ser informada; nada foi gravado.", false},
        {"later", "fail", "Recusado: verifique a entrega.", true},
        {"kept", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        worked = false;
        Args args{c.key, c.then};
        try {
            EXPECT_EQ(appserver::runCall(*pool, put, args).toJson(), c.key);
            EXPECT_STREQ(c.refusal, "");
        } catch (const remote::MethodError& e) {
            EXPECT_STREQ(e.what(), c.refusal);
        }
        EXPECT_EQ(preparedOn, caller);
        EXPECT_EQ(worked, c.works);
        EXPECT_EQ(stored(c.key), *c.refusal ? 0 : 1);
    }
    // The definition in one piece, on a session of the caller's, does the same.
    const auto lease = pool->lease();
    soci::transaction tx(lease.db());
    Args args{"whole", ""};
    EXPECT_EQ(put.fn(lease.db(), args).toJson(), "whole");
    tx.commit();
    EXPECT_EQ(stored("whole"), 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, CallTransactions, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// Calls that read and then write the same row wait for each other on SQLite
// instead of failing or losing an update.
TEST(SqliteCalls, ConcurrentReadThenWriteLosesNothing) {
    test_support::TempDir dir;
    SessionPool pool("sqlite:" + (dir / "counter.db").string(), 4);
    {
        const auto lease = pool.lease();
        lease.db() << "CREATE TABLE counter (id INTEGER PRIMARY KEY, n INTEGER NOT NULL)";
        lease.db() << "INSERT INTO counter (id, n) VALUES (1, 0)";
    }
    const appserver::Handler next = [](soci::session& db, Args&) {
        long long n = 0;
        db << "SELECT n FROM counter WHERE id = 1", soci::into(n);
        db << "UPDATE counter SET n = :n WHERE id = 1", soci::use(n + 1);
        return json(n + 1);
    };
    constexpr int kThreads = 4;
    constexpr int kCalls = 25;
    std::vector<std::future<void>> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.push_back(std::async(std::launch::async, [&] {
            for (int i = 0; i < kCalls; ++i) {
                Args none;
                appserver::runCall(pool, next, none);
            }
        }));
    }
    for (auto& w : workers) w.get();  // rethrows a failed call
    const auto lease = pool.lease();
    long long n = 0;
    lease.db() << "SELECT n FROM counter WHERE id = 1", soci::into(n);
    EXPECT_EQ(n, kThreads * kCalls);
}

TEST(SqliteCalls, DatabaseIsInWalModeWithFullSync) {
    test_support::TempDir dir;
    SessionPool pool("sqlite:" + (dir / "modes.db").string(), 2);
    const auto lease = pool.lease();
    std::string mode;
    int sync = 0;
    int fk = 0;
    lease.db() << "PRAGMA journal_mode", soci::into(mode);
    lease.db() << "PRAGMA synchronous", soci::into(sync);
    lease.db() << "PRAGMA foreign_keys", soci::into(fk);
    EXPECT_EQ(mode, "wal");
    EXPECT_EQ(sync, 2);  // FULL
    EXPECT_EQ(fk, 1);
}

// SQLite's writers that arrive while a batch runs join it: one COMMIT for
// all, each call in a savepoint of its own. `first` runs first and holds its
// batch open until the others have queued; the others insert their key and
// then do what their case says.
class SqliteGroupCommit : public ::testing::Test {
protected:
    void SetUp() override {
        const auto lease = pool.lease();
        lease.db() << "CREATE TABLE calltest (k VARCHAR(10) PRIMARY KEY, n INTEGER NOT NULL)";
    }
    long long stored(const std::string& key) {
        const auto lease = pool.lease();
        return count(lease.db(), key);
    }
    bool committed(const std::string& key) {
        Args none;
        return appserver::runCall(
                   pool, [&](soci::session& db, Args&) { return json(count(db, key) == 1); }, none,
                   appserver::Access::Read)
                   .toJson() == json(true);
    }

    struct Outcome {
        std::string answer;       // "ok", "refused: <message>" or "failed"
        bool seenAtOnce = false;  // its row was committed when it heard "ok"
    };
    // Runs `first` and then, inside its batch, one call per entry of `rest`.
    std::vector<Outcome> batch(const appserver::Handler& first,
                               const std::vector<std::function<void(soci::session&)>>& rest) {
        std::promise<void> entered, release;
        std::shared_future<void> released = release.get_future().share();
        const auto call = [&](const appserver::Handler& fn, const std::string& key) {
            Outcome o;
            Args none;
            try {
                appserver::runCall(pool, fn, none);
                o.answer = "ok";
                o.seenAtOnce = committed(key);
            } catch (const remote::MethodError& e) {
                o.answer = std::string("refused: ") + e.what();
            } catch (const std::exception&) {
                o.answer = "failed";
            }
            return o;
        };
        std::vector<std::future<Outcome>> calls;
        calls.push_back(std::async(
            std::launch::async, call,
            [&](soci::session& db, Args& a) {
                entered.set_value();
                released.wait();
                return first(db, a);
            },
            "first"));
        entered.get_future().wait();
        for (std::size_t i = 0; i < rest.size(); ++i) {
            const std::string key = "k" + std::to_string(i);
            calls.push_back(std::async(
                std::launch::async, call,
                [key, then = rest[i]](soci::session& db, Args&) {
                    insert(db, key);
                    then(db);
                    return json();
                },
                key));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pool.writers().queued() < rest.size() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(pool.writers().queued(), rest.size()) << "the calls did not queue behind the first";
        release.set_value();
        std::vector<Outcome> outcomes;
        for (auto& f : calls) outcomes.push_back(f.get());
        return outcomes;
    }

    test_support::TempDir dir;
    SessionPool pool{"sqlite:" + (dir / "group.db").string(), 8};
};

TEST_F(SqliteGroupCommit, CallsArrivingTogetherShareOneCommitAndAFailingCallRollsBackAlone) {
    const auto outcomes = batch(
        [](soci::session& db, Args&) {
            insert(db, "first");
            return json();
        },
        {[](soci::session&) {}, [](soci::session&) { throw appserver::MethodError("Item já existe."); },
         [](soci::session& db) { db << "SELECT nothing FROM nowhere"; },
         [](soci::session& db) { insert(db, "first"); },  // a duplicate key
         [](soci::session&) {}});
    const char* expected[] = {"ok", "ok", "refused: Item já existe.", "failed", "failed", "ok"};
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[i].answer, expected[i]);
        if (outcomes[i].answer == "ok") {
            EXPECT_TRUE(outcomes[i].seenAtOnce) << "answered before its commit";
        }
    }
    EXPECT_EQ(stored("first"), 1);
    EXPECT_EQ(stored("k0"), 1);
    EXPECT_EQ(stored("k1"), 0);
    EXPECT_EQ(stored("k2"), 0);
    EXPECT_EQ(stored("k3"), 0);
    EXPECT_EQ(stored("k4"), 1);
    const auto counts = pool.writers().counts();
    EXPECT_EQ(counts.calls, 6u);
    EXPECT_EQ(counts.commits, 1u);
    EXPECT_EQ(counts.largest, 6u);
    EXPECT_EQ(appserver::GroupCommit::describeSizes(counts), "4-7: 1");
}

// Many writers at once, in batches of at most `maxBatch` (2 leaves calls
// queued behind a full batch), some calls slow enough for many to queue
// behind them: every call is answered and stored once, in fewer commits
// than calls.
TEST_F(SqliteGroupCommit, ManyWritersAtOnceAreAllAnsweredAndShareCommits) {
    for (const std::size_t maxBatch : {std::size_t{64}, std::size_t{2}}) {
        SCOPED_TRACE("batches of at most " + std::to_string(maxBatch));
        appserver::GroupCommit writers(pool, maxBatch);
        constexpr int kThreads = 16, kCalls = 30;
        const std::string prefix = "m" + std::to_string(maxBatch) + "-";
        std::atomic<int> answered{0};
        {
            std::vector<std::jthread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kCalls; ++i) {
                        const std::string key = prefix + std::to_string(t * kCalls + i);
                        Args none;
                        writers.run(
                            [&key, slow = i % 10 == 0](soci::session& db, Args&) {
                                if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(3));
                                insert(db, key);
                                return json();
                            },
                            none);
                        ++answered;
                    }
                });
        }
        EXPECT_EQ(answered, kThreads * kCalls);
        const auto lease = pool.lease();
        long long rows = 0;
        lease.db() << "SELECT COUNT(*) FROM calltest WHERE k LIKE '" + prefix + "%'", soci::into(rows);
        EXPECT_EQ(rows, kThreads * kCalls);
        const auto counts = writers.counts();
        EXPECT_EQ(counts.calls, static_cast<std::uint64_t>(kThreads * kCalls));
        EXPECT_LT(counts.commits, counts.calls);
        EXPECT_LE(counts.largest, maxBatch);
    }
}

// Prepared writers on SQLite: each call's step runs on its own thread while
// another batch holds the write turn, so a step that refuses is answered at
// once and never joins a batch; the others' work joins the batch in flight,
// where one whose work refuses is rolled back alone and the rest commit.
TEST_F(SqliteGroupCommit, APreparedStepRunsBeforeTheBatchAndARefusalThereIsThatCallsAlone) {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    auto first = std::async(std::launch::async, [&] {
        Args none;
        appserver::runCall(
            pool,
            [&](soci::session& db, Args&) {
                entered.set_value();
                released.wait();
                insert(db, "first");
                return json();
            },
            none);
    });
    entered.get_future().wait();
    const appserver::MethodDef put =
        appserver::preparedWriter("Test.rdmTest", "Put", 1, [](const Args& args) -> appserver::Work {
            const std::string key = args[0].get<std::string>();
            if (key == "bad") throw appserver::MethodError("Conjunto de alterações inválido; nada foi gravado.");
            return [key](soci::session& db) {
                insert(db, key);
                if (key == "refused") throw appserver::MethodError("Recusado na gravação.");
                return remote::Result(json());
            };
        });
    const auto call = [&](const std::string& key) {
        Args args{key};
        try {
            appserver::runCall(pool, put, args);
            return std::string("ok");
        } catch (const remote::MethodError& e) {
            return std::string("refused: ") + e.what();
        }
    };
    // Answered while the batch in flight still holds the turn: it never queued.
    EXPECT_EQ(call("bad"), "refused: Conjunto de alterações inválido; nada foi gravado.");
    std::vector<std::future<std::string>> rest;
    for (const char* key : {"k0", "refused", "k1"}) rest.push_back(std::async(std::launch::async, call, key));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pool.writers().queued() < rest.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(pool.writers().queued(), rest.size()) << "the calls did not queue behind the first";
    release.set_value();
    first.get();
    EXPECT_EQ(rest[0].get(), "ok");
    EXPECT_EQ(rest[1].get(), "refused: Recusado na gravação.");
    EXPECT_EQ(rest[2].get(), "ok");
    for (const auto& [key, rows] :
         std::map<std::string, long long>{{"first", 1}, {"bad", 0}, {"k0", 1}, {"refused", 0}, {"k1", 1}})
        EXPECT_EQ(stored(key), rows) << key;
    const auto counts = pool.writers().counts();
    EXPECT_EQ(counts.calls, 4u);
    EXPECT_EQ(counts.commits, 1u);
    EXPECT_EQ(counts.largest, 4u);
}

// The batches run on a session of their own: with every pooled session
// leased (readers busy), a writer still commits, and the sessions it left
// to the readers all see its write.
TEST_F(SqliteGroupCommit, AWriterCommitsWhileEveryPooledSessionIsLeased) {
    std::vector<SessionPool::Lease> held;
    for (std::size_t i = 0; i < pool.size(); ++i) held.push_back(pool.lease());
    auto writer = std::async(std::launch::async, [&] { storeKey(pool, "while-busy"); });
    const bool answered = writer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the writer waited for a reader's session";
    if (answered) {
        for (const SessionPool::Lease& lease : held) EXPECT_EQ(count(lease.db(), "while-busy"), 1);
    }
    held.clear();  // lets a writer that did wait finish
    writer.get();
}

// The batch sizes the server reports at its stop, by size class.
TEST(GroupCommitSizes, BatchesAreCountedByTheirSizeClass) {
    appserver::GroupCommit::Counts counts;
    EXPECT_EQ(appserver::GroupCommit::describeSizes(counts), "none");
    counts.bySize = {5, 2, 0, 0, 0, 1, 3};
    EXPECT_EQ(appserver::GroupCommit::describeSizes(counts), "1: 5, 2-3: 2, 32-63: 1, 64 on: 3");
}

// A call that ends the shared transaction itself fails the whole batch: no
// call of it hears "ok" and nothing of it is stored; the next batch works.
TEST_F(SqliteGroupCommit, ABatchThatCannotCommitFailsEveryCallAndStoresNothing) {
    const auto outcomes = batch(
        [](soci::session& db, Args&) {
            insert(db, "first");
            return json();
        },
        {[](soci::session&) {}, [](soci::session& db) { db << "ROLLBACK"; }, [](soci::session&) {}});
    for (const Outcome& o : outcomes) EXPECT_EQ(o.answer, "failed");
    for (const char* key : {"first", "k0", "k1", "k2"}) EXPECT_EQ(stored(key), 0) << key;
    storeKey(pool, "after");
    EXPECT_EQ(stored("after"), 1);
}

// A call alone in its batch runs without a savepoint of its own: when it
// fails after writing, its whole transaction is rolled back, it hears its own
// failure, and nothing of it is stored; the next call commits as usual.
TEST_F(SqliteGroupCommit, ALoneCallThatFailsAfterWritingStoresNothingAndTheNextCommits) {
    struct Case {
        const char* what;
        std::function<void(soci::session&, const std::string& key)> then;
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"refuses", [](soci::session&, const std::string&) { throw appserver::MethodError("Item já existe."); },
         "refused: Item já existe."},
        {"a bad statement", [](soci::session& db, const std::string&) { db << "SELECT nothing FROM nowhere"; },
         "failed"},
        {"a duplicate key", [](soci::session& db, const std::string& key) { insert(db, key); }, "failed"},
        {"ends the transaction itself", [](soci::session& db, const std::string&) { db << "ROLLBACK"; }, "failed"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string key = "lone" + std::to_string(i);
        const auto before = pool.writers().counts();
        std::string answer = "ok";
        Args none;
        try {
            appserver::runCall(
                pool,
                [&](soci::session& db, Args&) {
                    insert(db, key);
                    cases[i].then(db, key);
                    return json();
                },
                none);
        } catch (const remote::MethodError& e) {
            answer = std::string("refused: ") + e.what();
        } catch (const std::exception&) {
            answer = "failed";
        }
        EXPECT_EQ(answer, cases[i].answer);
        EXPECT_EQ(stored(key), 0);
        const auto after = pool.writers().counts();
        EXPECT_EQ(after.calls, before.calls + 1);
        EXPECT_EQ(after.commits, before.commits) << "a failed lone call committed";

        const std::string next = "next" + std::to_string(i);
        storeKey(pool, next);
        EXPECT_EQ(stored(next), 1);
        EXPECT_EQ(pool.writers().counts().commits, before.commits + 1);
    }
}

// Another process holding the file's write lock past the busy timeout: the
// writer is told to try again, and writes once the lock is free.
TEST(SqliteCalls, AWriteLockHeldPastTheBusyTimeoutIsRefusedWithTryAgain) {
    test_support::TempDir dir;
    const std::string url = "sqlite:" + (dir / "busy.db").string();
    SessionPool pool(url, 2, appserver::SqliteSync::Full, 200);
    {
        const auto lease = pool.lease();
        lease.db() << "CREATE TABLE calltest (k VARCHAR(10) PRIMARY KEY, n INTEGER NOT NULL)";
    }
    SessionPool other(url, 1);
    const auto holder = other.lease();
    holder.db() << "BEGIN IMMEDIATE";
    Args none;
    const appserver::Handler put = [](soci::session& db, Args&) {
        insert(db, "late");
        return json();
    };
    try {
        appserver::runCall(pool, put, none);
        ADD_FAILURE() << "the writer went through a held lock";
    } catch (const remote::MethodError& e) {
        EXPECT_STREQ(e.what(), appserver::kWriteConflictMessage);
    }
    holder.db() << "ROLLBACK";
    appserver::runCall(pool, put, none);
    EXPECT_EQ(count(holder.db(), "late"), 1);
}

// On SQLite the writer that leads a batch runs the others' calls on its own
// thread: each call still sees who made it, and the leader's own caller is
// its own again afterwards.
TEST(GroupCommitCallers, EachCallOfABatchSeesItsOwnCaller) {
    test_support::TempDir dir;
    SessionPool pool("sqlite:" + (dir / "callers.db").string(), 4);
    struct Seen {
        std::string caller;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::map<std::string, Seen> seen;
    const auto record = [&](const std::string& call) {
        const std::lock_guard lock(mutex);
        seen[call] = {remote::callerIdentity(), std::this_thread::get_id()};
    };
    std::promise<void> leading;
    const appserver::Handler lead = [&](soci::session&, Args&) {
        record("a");
        leading.set_value();
        // The others queue while this call runs, so they join its batch.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pool.writers().queued() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        return json();
    };
    const auto call = [&](const std::string& caller, const appserver::Handler& fn) {
        const remote::CallerScope scope(caller);
        Args none;
        appserver::runCall(pool, fn, none);
        EXPECT_EQ(remote::callerIdentity(), caller);
    };
    std::thread a([&] { call("caller-a", lead); });
    leading.get_future().wait();
    std::vector<std::thread> others;
    for (const std::string name : {"b", "c"}) {
        others.emplace_back([&, name] {
            call("caller-" + name, [&, name](soci::session&, Args&) {
                record(name);
                return json();
            });
        });
    }
    for (auto& t : others) t.join();
    a.join();
    ASSERT_EQ(seen.size(), 3u);
    for (const std::string name : {"a", "b", "c"}) EXPECT_EQ(seen[name].caller, "caller-" + name) << name;
    EXPECT_EQ(seen["b"].thread, seen["a"].thread) << "the calls did not share a batch";
    EXPECT_EQ(seen["c"].thread, seen["a"].thread) << "the calls did not share a batch";
    EXPECT_EQ(remote::callerIdentity(), "");
}

}  // namespace
