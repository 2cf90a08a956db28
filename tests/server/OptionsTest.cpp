// Texts the appserver reads from its operator: connection strings and what
// of them may be logged.
#include "core/Options.h"
#include "core/PgConnect.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace {

// The server takes postgresql:// URIs only; libpq reads them (the cases of
// data/PgConnString are in the data tests).
TEST(PostgresConnectString, OnlyUrisAndNoPasswordInThem) {
    EXPECT_EQ(appserver::postgresConnectString("postgresql://gr@127.0.0.1:55432/grtest"),
              "postgresql://?user=gr&dbname=grtest&host=127.0.0.1&port=55432");
    EXPECT_EQ(appserver::postgresConnectString("postgres://h/d", "pw from file"),
              "postgresql://?dbname=d&host=h&password=pw%20from%20file");
    struct Case {
        const char* db;
        const char* message;
    };
    const Case cases[] = {
        {"host=h dbname=d", "not a postgresql:// URI"},
        {"postgresql://h/d?x", "not a valid postgresql:// connection string (missing key/value separator"},
        {"postgresql://h/%zz", "not a valid postgresql:// connection string (invalid percent-encoded token"},
        {"postgresql://gr:hunter2@h/d", "a password in the --db connection string is readable by every local user"},
        {"postgresql://gr@h/d?password=hunter2", "a password in the --db connection string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        try {
            appserver::postgresConnectString(c.db);
            ADD_FAILURE();
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
            EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
        }
        const auto cl = appserver::parseCommandLine({"--db", c.db});
        EXPECT_EQ(cl.action, appserver::CommandLine::Action::Error);
        EXPECT_EQ(cl.error.find("hunter2"), std::string::npos) << cl.error;
    }
}

TEST(PostgresConnectString, ThePasswordFileMustBeTheOwnersAlone) {
    test_support::TempDir dir;
    const auto write = [&dir](const char* name, const char* text, mode_t mode) {
        const std::string file = (dir / name).string();
        std::ofstream(file) << text;
        ::chmod(file.c_str(), mode);
        return file;
    };
    EXPECT_EQ(appserver::readPasswordFile(write("ok", "s3cr3t\nignored\n", 0600)), "s3cr3t");
    EXPECT_EQ(appserver::readPasswordFile(write("crlf", "s3cr3t\r\n", 0400)), "s3cr3t");
    struct Case {
        const char* name;
        mode_t mode;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"group-read", 0640, "s3cr3t\n", "may be read or changed by other users"},
        {"group-write", 0620, "s3cr3t\n", "may be read or changed by other users"},
        {"world-read", 0604, "s3cr3t\n", "may be read or changed by other users"},
        {"empty", 0600, "", "cannot read the password file"},
        {"blank-line", 0600, "\nsecond\n", "holds no password on its first line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            appserver::readPasswordFile(write(c.name, c.text, c.mode));
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(appserver::readPasswordFile((dir / "missing").string()), std::runtime_error);
    EXPECT_THROW(appserver::readPasswordFile(dir.path().string()), std::runtime_error);

    const auto cl = appserver::parseCommandLine({"--db", "postgresql://gr@h/d", "--db-password-file", "/run/pw"});
    ASSERT_EQ(cl.action, appserver::CommandLine::Action::Serve) << cl.error;
    EXPECT_EQ(cl.config.dbPasswordFile, "/run/pw");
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

    const auto given = appserver::parseCommandLine({"--listen=0.0.0.0:9000", "--db", "postgresql://gr@h/d", "--threads",
                                                    "3", "--init-demo", "--no-serve", "--max-connections", "40",
                                                    "--max-connections-per-client=7", "--busy-timeout", "250"});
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
