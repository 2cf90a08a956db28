// The appserver executable as a process: command line, start-up failures,
// request log, signals, crash and restart.
#include "tests/support/PgDatabase.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/Tcp.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

using test_support::ServerProcess;

using test_support::Exit;

// Runs the appserver to its end with the given arguments.
Exit runToExit(std::vector<std::string> args) { return test_support::runAppserver(std::move(args)); }

int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string& text) {
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::string readAll(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    return text;
}

// The server stopped listening on `port`: new connections are refused.
bool waitUntilRefused(int port) {
    return test_support::waitForSockets([port](const auto& sockets) {
        for (const auto& s : sockets)
            if (s.localPort == port && s.state == 10) return false;
        return true;
    });
}

TEST(AppserverCommandLine, HelpAndOptionErrors) {
    const Exit help = runToExit({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.output.find("Usage: appserver"), std::string::npos);
    EXPECT_NE(help.output.find("--init-demo"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--listen", "8211"}, "--listen needs HOST:PORT"},
        {{"--listen", "127.0.0.1:70000"}, "port must be 0..65535"},
        {{"--threads", "0"}, "--threads must be a number from 1 to 256"},
        {{"--threads", "many"}, "--threads must be a number from 1 to 256"},
        {{"--max-connections", "0"}, "--max-connections must be a number from 1 to 1000000"},
        {{"--max-connections-per-client", "x"}, "--max-connections-per-client must be a number from 1 to 1000000"},
        {{"--busy-timeout", "0"}, "--busy-timeout must be milliseconds from 1 to 3600000"},
        {{"--busy-timeout", "30s"}, "--busy-timeout must be milliseconds from 1 to 3600000"},
        {{"--db", "mysql://x"}, "--db must be sqlite:PATH or a postgresql://"},
        {{"--db", "sqlite:"}, "--db sqlite: needs a file path"},
        {{"--db", "postgresql://gr:hunter2@127.0.0.1/grtest"},
         "--db: a password in the --db connection string is readable by every local user; give it with "
         "--db-password-file FILE (mode 0600) or in the PostgreSQL password file (PGPASSFILE or ~/.pgpass)"},
        {{"--db", "postgresql://127.0.0.1/grtest?nosuch=1"},
         "--db: not a valid postgresql:// connection string (invalid URI query parameter: \"nosuch\")"},
        {{"--db"}, "--db needs a value"},
        {{"--init-demo=yes"}, "--init-demo takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Exit e = runToExit(c.args);
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(e.output.find(c.message), std::string::npos) << e.output;
        EXPECT_EQ(e.output.find("hunter2"), std::string::npos) << e.output;
    }
}

TEST(AppserverCommandLine, DatabaseThatCannotBeOpenedEndsTheStart) {
    const Exit e = runToExit({"--db", "sqlite:/nonexistent-folder/x.db", "--listen", "127.0.0.1:0"});
    EXPECT_EQ(e.code, 1);
    EXPECT_NE(e.output.find("cannot open database sqlite:/nonexistent-folder/x.db"), std::string::npos) << e.output;
}

TEST(AppserverCommandLine, NoServePreparesTheDatabaseAndExits) {
    test_support::TempDir dir;
    const auto file = dir / "prepared.db";
    const Exit e = runToExit({"--db", "sqlite:" + file.string(), "--init-demo", "--no-serve"});
    EXPECT_EQ(e.code, 0) << e.output;
    EXPECT_NE(e.output.find("database ready"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(AppserverProcess, PortInUseEndsTheStart) {
    ServerProcess first;
    const Exit e = runToExit({"--listen", "127.0.0.1:" + std::to_string(first.port()), "--db",
                              "sqlite:" + (first.folder() / "second.db").string()});
    EXPECT_EQ(e.code, 1);
    EXPECT_NE(e.output.find("cannot listen on 127.0.0.1:" + std::to_string(first.port())), std::string::npos)
        << e.output;
}

TEST(AppserverProcess, LogsOneLinePerRequestWithoutBodies) {
    ServerProcess server;
    auto client = server.connect();
    ASSERT_TRUE(client->call("Sys", "Ping", {}).ok);
    EXPECT_FALSE(client->call("Sys", "Ping", {"s3cr3t-argument"}).ok);
    EXPECT_FALSE(client->call("Nada", "Coisa", {"another-s3cr3t"}).ok);
    server.stop();
    const std::string out = server.output();
    EXPECT_NE(out.find("Sys.Ping 200 ok"), std::string::npos) << out;
    EXPECT_NE(out.find("Sys.Ping 400 failed"), std::string::npos) << out;
    EXPECT_NE(out.find("Nada.Coisa 404 failed"), std::string::npos) << out;
    EXPECT_EQ(out.find("s3cr3t"), std::string::npos) << out;
}

// The log gathers request lines before it writes them: a stop right after a
// burst of calls still writes every one, after the line that says where the
// server listened.
TEST(AppserverProcess, AStopWritesTheLineOfEveryCallMadeBeforeIt) {
    ServerProcess server;
    auto client = server.connect();
    constexpr int kCalls = 300;
    for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(client->call("Sys", "Ping", {}).ok);
    EXPECT_FALSE(client->call("Nada", "Coisa", {}).ok);
    ASSERT_EQ(server.stop(), 0) << server.output();
    const std::string out = server.output();
    std::size_t pings = 0;
    for (auto at = out.find("Sys.Ping 200 ok"); at != std::string::npos; at = out.find("Sys.Ping 200 ok", at + 1)) {
        ++pings;
    }
    EXPECT_EQ(pings, kCalls + 1u) << out;  // with the readiness check
    const auto missing = out.find("Nada.Coisa 404 failed");
    EXPECT_NE(missing, std::string::npos) << out;
    EXPECT_LT(out.find("listening on"), out.find("Sys.Ping 200 ok"));
    EXPECT_LT(missing, out.find("appserver: stopped")) << out;
}

TEST(AppserverProcess, StopSignalsEndItCleanly) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ServerProcess server;
        auto idle = server.connect();  // an idle keep-alive connection must not hold it up
        ASSERT_TRUE(idle->call("Sys", "Ping", {}).ok);
        EXPECT_EQ(server.stop(signal), 0) << server.output();
        EXPECT_NE(server.output().find("appserver: stopped"), std::string::npos);
        EXPECT_EQ(idle->call("Sys", "Ping", {}).error, remote::unreachableMessage(server.host(), server.port()));
    }
}

TEST(AppserverProcess, CallInProgressAtStopIsAnswered) {
    ServerProcess server;
    const int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    const std::string body = R"({"args": []})";
    sendAll(fd, "POST /Sys/Ping HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 5));
    // Once the server has read all that was sent, a worker holds the call.
    sockaddr_in mine{};
    socklen_t size = sizeof mine;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &size), 0);
    const int clientPort = ntohs(mine.sin_port);
    ASSERT_TRUE(test_support::waitForSockets([&](const auto& sockets) {
        for (const auto& s : sockets)
            if (s.localPort == server.port() && s.remotePort == clientPort) return s.state == 1 && s.rxQueue == 0;
        return false;
    })) << "the server did not read the request's head";
    ASSERT_TRUE(server.running());
    kill(server.pid(), SIGTERM);
    ASSERT_TRUE(waitUntilRefused(server.port()));  // shutting down: no new connections
    sendAll(fd, body.substr(5));
    const std::string answer = readAll(fd);
    close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find(R"("result":"pong")"), std::string::npos) << answer;
    EXPECT_EQ(server.stop(), 0);
}

TEST(AppserverProcess, CrashAndRestartOnTheSamePort) {
    ServerProcess server;
    auto client = server.connect();
    ASSERT_TRUE(client->call("Sys", "Ping", {}).ok);
    const int port = server.port();

    server.kill();
    const auto down = client->call("Sys", "Ping", {});
    EXPECT_FALSE(down.ok);
    EXPECT_EQ(down.error, remote::unreachableMessage("127.0.0.1", port));

    server.restart();
    EXPECT_EQ(server.port(), port);
    const auto up = client->call("Sys", "Ping", {});
    EXPECT_TRUE(up.ok) << up.error;
}

TEST(AppserverProcess, ServesOnPostgreSQLWithThePasswordFromAPrivateFile) {
    const auto base = test_support::postgresUrl();
    if (!base) GTEST_SKIP() << "GR_TEST_PG not set";
    test_support::PgDatabase pg(*base);
    test_support::TempDir dir;
    const std::string file = (dir / "db-password").string();
    std::ofstream(file) << "hunter2\n";
    ::chmod(file.c_str(), 0640);
    // Readable by the group: refused before the database is touched.
    const Exit open = runToExit({"--db", pg.url(), "--db-password-file", file, "--no-serve"});
    EXPECT_EQ(open.code, 1);
    EXPECT_NE(open.output.find("the password file " + file + " may be read or changed by other users"),
              std::string::npos)
        << open.output;

    ::chmod(file.c_str(), 0600);
    // The test cluster trusts local connections, so any password works.
    test_support::ServerConfig config;
    config.initDemo = true;
    config.db = pg.url();
    config.extraArgs = {"--db-password-file", file};
    ServerProcess server(config);
    ASSERT_TRUE(server.connect()->call("Sys", "Ping", {}).ok);
    EXPECT_EQ(server.stop(), 0);
    const std::string out = server.output() + open.output;
    EXPECT_NE(out.find("database ready: postgresql://gr@"), std::string::npos) << out;
    EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
}

}  // namespace
