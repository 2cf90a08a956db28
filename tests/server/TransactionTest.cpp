// One database transaction per call: the runtime glue on a real database
// (a SQLite file, and PostgreSQL when GR_TEST_PG is set).
#include "core/Runtime.h"
#include "core/SessionPool.h"
#include "core/Statements.h"

#include "remote/Client.h"
#include "tests/support/PgDatabase.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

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
    Args none;
    appserver::runCall(*pool, [](soci::session& db, Args&) { insert(db, "taken"); return json(); }, none);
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
    appserver::serveMethods(server, *pool,
                            {{"Test.rdmTest", "Put", 2,
                              [](soci::session& db, Args& args) {
                                  insert(db, args[0].get<std::string>());
                                  if (args[0] == "no") throw appserver::MethodError("Recusado: verifique a entrega.");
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
        appserver::runCall(*pool,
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
    const json seen = appserver::runCall(
        *pool, [](soci::session& db, Args&) { return json(count(db, "pending")); }, none, appserver::Access::Read).toJson();
    EXPECT_EQ(seen, 0);
    release.set_value();
    writer.get();
    EXPECT_EQ(appserver::runCall(
                  *pool, [](soci::session& db, Args&) { return json(count(db, "pending")); }, none,
                  appserver::Access::Read).toJson(),
              1);

    if (GetParam() == "sqlite") {
        EXPECT_ANY_THROW(appserver::runCall(
            *pool, [](soci::session& db, Args&) { insert(db, "sneaked"); return json(); }, none,
            appserver::Access::Read));
        EXPECT_EQ(stored("sneaked"), 0);
        // The session that refused the write writes again in its next writer's call.
        for (std::size_t i = 0; i < pool->size(); ++i) {
            const std::string key = std::string("w").append(std::to_string(i));
            appserver::runCall(*pool, [&](soci::session& db, Args&) { insert(db, key); return json(); }, none);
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

}  // namespace
