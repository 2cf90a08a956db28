// Texts the appserver reads from its operator: connection strings and what
// of them may be logged.
#include "core/Options.h"
#include "core/PgConnect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

TEST(PostgresKeywords, UriBecomesKeywordPairs) {
    struct Case {
        const char* uri;
        const char* keywords;
    };
    const Case cases[] = {
        {"postgresql://gr@127.0.0.1:55432/grtest", "host=127.0.0.1 port=55432 user=gr dbname=grtest"},
        {"postgres://db.example/stock", "host=db.example dbname=stock"},
        {"postgresql://ana:p%40ss%20word@h/d", "host=h user=ana password='p@ss word' dbname=d"},
        {"postgresql://u:it's@h/d", R"(host=h user=u password='it\'s' dbname=d)"},
        {"postgresql://[::1]:5433/d?sslmode=require&connect_timeout=5",
         "host=::1 port=5433 dbname=d sslmode=require connect_timeout=5"},
        {"postgresql:///d?host=/var/run/postgresql", "dbname=d host=/var/run/postgresql"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(appserver::postgresKeywords(c.uri), c.keywords) << c.uri;
    }
}

TEST(PostgresKeywords, TextThatIsNotAUriIsRefused) {
    for (const char* bad : {"sqlite:x.db", "host=h dbname=d", "postgresql://h/d?x", "postgresql://h/d?a b=1",
                            "postgresql://h/%zz"}) {
        EXPECT_THROW(appserver::postgresKeywords(bad), std::invalid_argument) << bad;
    }
}

TEST(RedactSecrets, PasswordsNeverReachTheLog) {
    struct Case {
        const char* db;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://gr:hunter2@127.0.0.1:5432/grtest", "postgresql://gr:***@127.0.0.1:5432/grtest"},
        {"postgresql://gr@127.0.0.1/grtest?password=hunter2&sslmode=require",
         "postgresql://gr@127.0.0.1/grtest?password=***&sslmode=require"},
        {"postgresql://gr@127.0.0.1/grtest", "postgresql://gr@127.0.0.1/grtest"},
        {"sqlite:./a:b@c.db", "sqlite:./a:b@c.db"},
    };
    for (const Case& c : cases) EXPECT_EQ(appserver::redactSecrets(c.db), c.shown) << c.db;
}

TEST(CommandLine, DefaultsAndValues) {
    const auto defaults = appserver::parseCommandLine({});
    ASSERT_EQ(defaults.action, appserver::CommandLine::Action::Serve);
    EXPECT_EQ(defaults.config.listenHost, "127.0.0.1");
    EXPECT_EQ(defaults.config.listenPort, 8211);
    EXPECT_EQ(defaults.config.db, "sqlite:./goods-receipt.db");
    EXPECT_FALSE(defaults.config.initDemo);
    EXPECT_TRUE(defaults.config.serve);
    EXPECT_EQ(defaults.config.threads, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 256));
    EXPECT_EQ(defaults.config.maxConnections, 10000u);
    EXPECT_EQ(defaults.config.maxConnectionsPerClient, 500u);
    EXPECT_EQ(defaults.config.busyTimeoutMs, 30000);

    const auto given = appserver::parseCommandLine(
        {"--listen=0.0.0.0:9000", "--db", "postgresql://gr@h/d", "--threads", "3", "--init-demo", "--no-serve",
         "--max-connections", "40", "--max-connections-per-client=7", "--busy-timeout", "250"});
    ASSERT_EQ(given.action, appserver::CommandLine::Action::Serve) << given.error;
    EXPECT_EQ(given.config.listenHost, "0.0.0.0");
    EXPECT_EQ(given.config.listenPort, 9000);
    EXPECT_EQ(given.config.db, "postgresql://gr@h/d");
    EXPECT_EQ(given.config.threads, 3u);
    EXPECT_EQ(given.config.maxConnections, 40u);
    EXPECT_EQ(given.config.maxConnectionsPerClient, 7u);
    EXPECT_EQ(given.config.busyTimeoutMs, 250);
    EXPECT_TRUE(given.config.initDemo);
    EXPECT_FALSE(given.config.serve);

    const auto v6 = appserver::parseCommandLine({"--listen", "[::1]:0"});
    EXPECT_EQ(v6.config.listenHost, "::1");
    EXPECT_EQ(v6.config.listenPort, 0);
}

}  // namespace
