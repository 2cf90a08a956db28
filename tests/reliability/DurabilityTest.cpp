// How the server asks its database to keep what it commits: SQLite in WAL
// mode with synchronous FULL unless --sqlite-sync lowers it.
#include "core/Options.h"
#include "core/SessionPool.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Takes the setting from the command line through the parser into a real session pool, then asks
// SQLite itself what is in force.
TEST(Durability, SqliteCommitsAreFlushedFullyUnlessLowered) {
    // The last row gives the option twice, in its "=" form, and expects 2: the later value wins.
    const struct {
        std::vector<std::string> args;
        int synchronous;  // PRAGMA synchronous: 1 NORMAL, 2 FULL
    } cases[] = {
        {{}, 2},
        {{"--sqlite-sync", "full"}, 2},
        {{"--sqlite-sync", "normal"}, 1},
        {{"--sqlite-sync=normal", "--sqlite-sync=full"}, 2},
    };
    // All cases open the same database file. The journal mode is stored in the file, but
    // synchronous belongs to each connection, so an earlier case cannot supply the value expected
    // here.
    test_support::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const appserver::CommandLine cl = appserver::parseCommandLine(c.args);
        ASSERT_EQ(cl.action, appserver::CommandLine::Action::Serve) << cl.error;
        constexpr std::size_t kSessions = 3;
        appserver::SessionPool pool("sqlite:" + (dir / "sync.db").string(), kSessions, cl.config.sqliteSync);
        // Every session of the pool: all leased at once, so none is seen twice.
        std::vector<appserver::SessionPool::Lease> leases;
        // Declared after the pool, so the leases are given back before the pool is destroyed, at
        // the end of each case.
        leases.reserve(kSessions);
        std::set<const soci::session*> seen;
        for (std::size_t i = 0; i < kSessions; ++i) {
            leases.push_back(pool.lease());
            soci::session& db = leases.back().db();
            // The address identifies the session; three different addresses show that the whole
            // pool was checked.
            seen.insert(&db);
            std::string mode;
            int sync = 0;
            db << "PRAGMA journal_mode", soci::into(mode);
            db << "PRAGMA synchronous", soci::into(sync);
            // Expected in every case: lowering the flush level must not change the journal mode.
            EXPECT_EQ(mode, "wal");
            EXPECT_EQ(sync, c.synchronous);
        }
        EXPECT_EQ(seen.size(), kSessions) << "a session was checked twice";
    }
}

// Starts the real server program, so it also covers the exit code and the text an operator sees.
TEST(Durability, TheSettingIsCheckedAndShownAtStart) {
    // Exit code 0 goes with the accepted settings and 2 with the refused ones. "FULL" is refused
    // because the value is case-sensitive, and the option without a value has a message of its
    // own.
    const struct {
        std::vector<std::string> args;
        int code;
        const char* output;
    } cases[] = {
        {{}, 0, "(WAL, synchronous full)"},
        {{"--sqlite-sync", "normal"}, 0, "(WAL, synchronous normal)"},
        {{"--sqlite-sync", "off"}, 2, "--sqlite-sync must be full or normal, got 'off'"},
        {{"--sqlite-sync", "FULL"}, 2, "--sqlite-sync must be full or normal"},
        {{"--sqlite-sync"}, 2, "--sqlite-sync needs a value"},
    };
    test_support::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // --no-serve makes the program exit after starting up, so its exit code can be read. The
        // case's own arguments go last, which leaves a bare --sqlite-sync with nothing after it.
        std::vector<std::string> args{"--db", "sqlite:" + (dir / "shown.db").string(), "--no-serve"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test_support::Exit e = test_support::runAppserver(args);
        EXPECT_EQ(e.code, c.code) << e.output;
        EXPECT_NE(e.output.find(c.output), std::string::npos) << e.output;
    }
    // The option must also be listed in the help text.
    EXPECT_NE(test_support::runAppserver({"--help"}).output.find("--sqlite-sync"), std::string::npos);
}

}  // namespace
