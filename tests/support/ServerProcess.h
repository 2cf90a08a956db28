#pragma once
// The real `appserver` executable, run for a test on 127.0.0.1 with a
// database of its own.
#include "tests/support/TempDir.h"

#include "remote/Client.h"

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

struct ServerConfig {
    bool initDemo = false;  // --init-demo
    // --db; empty means a new SQLite file in the server's own temp folder.
    // A PostgreSQL test passes PgDatabase::url().
    std::string db;
    int threads = 4;  // --threads; 0: the server's default
    std::vector<std::string> extraArgs;
    // How connect() and the readiness check reach the server: its token and
    // TLS settings when extraArgs ask for them.
    remote::ClientOptions client;
    std::chrono::milliseconds startTimeout{60000};
    std::chrono::milliseconds stopTimeout{15000};
};

class ServerProcess {
public:
    // Starts the server on a free port and returns once it answers. Throws
    // std::runtime_error with the server's output when it does not come up.
    explicit ServerProcess(ServerConfig config = {});
    ~ServerProcess();  // stop()
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& host() const noexcept { return host_; }
    int port() const noexcept { return port_; }
    const std::string& db() const noexcept { return db_; }
    // The server's own temp folder (its SQLite file and its output).
    const std::filesystem::path& folder() const noexcept { return dir_.path(); }
    pid_t pid() const noexcept { return pid_; }

    // A new client connection to this server, with ServerConfig::client or
    // the options given.
    std::unique_ptr<remote::Client> connect() const;
    std::unique_ptr<remote::Client> connect(remote::ClientOptions options) const;

    bool running();
    // Sends the signal, waits for the exit (SIGKILL after stopTimeout) and
    // returns the exit code, or 128 + signal when a signal ended it. When it
    // is not running, returns how its last run ended (-1: never ended).
    int stop(int signal = SIGTERM);
    // SIGKILL at once, as in a crash.
    void kill();
    // Starts again on the same port and database (after stop() or kill()).
    void restart();

    // Everything the server wrote to stdout and stderr so far.
    std::string output() const;
    // Waits until `done` holds for output(), woken by each write; false
    // when it does not within `timeout`.
    bool waitForOutput(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    void launch(int port);
    void waitUntilReady();
    int reap(std::chrono::milliseconds timeout);

    ServerConfig config_;
    TempDir dir_;
    std::string host_ = "127.0.0.1";
    int port_ = 0;
    std::string db_;
    pid_t pid_ = -1;
    int lastExit_ = -1;
    std::filesystem::path log_;
};

// The appserver executable this build tests; GR_APPSERVER names another
// (benchmarks that compare two builds in one run).
std::string appserverPath();

struct Exit {
    int code = -1;       // exit code, or 128 + signal
    std::string output;  // stdout and stderr
};

// Runs the appserver with these arguments to its end, stdin from /dev/null:
// for command lines and start-ups that must fail.
Exit runAppserver(std::vector<std::string> args);

}  // namespace test_support
