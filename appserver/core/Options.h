#pragma once
// The appserver's command line.
#include <cstddef>
#include <string>
#include <vector>

namespace appserver {

// How SQLite writes a commit to disk (PRAGMA synchronous, in WAL mode). Full:
// a commit that was answered survives a power cut or an OS crash. Normal:
// fewer disk flushes; the database stays whole, but the last commits before
// a power cut or an OS crash may be lost although the clients were told they
// were saved (a crash of the server process alone loses nothing).
enum class SqliteSync { Full, Normal };

// Worker threads when --threads is not given: one per core, at most 256.
std::size_t defaultThreads();

// How long a SQLite writer waits for another process's write lock before
// its call is refused with "try again".
inline constexpr int kDefaultBusyTimeoutMs = 30000;

struct Config {
    std::string listenHost = "127.0.0.1";
    int listenPort = 8211;  // 0 picks a free port
    std::string db = "sqlite:./goods-receipt.db";
    std::string dbPasswordFile;                 // PostgreSQL: the password, owner-only
    std::size_t threads = defaultThreads();     // workers that run calls, and database sessions
    std::size_t maxConnections = 10000;         // open at once, in all
    std::size_t maxConnectionsPerClient = 500;  // open at once from one client address
    SqliteSync sqliteSync = SqliteSync::Full;   // SQLite only
    int busyTimeoutMs = kDefaultBusyTimeoutMs;  // SQLite only
    bool initDemo = false;                      // load the demo data after migrating
    bool serve = true;                          // false: prepare the database and exit
    // Access: HTTPS with this certificate and key, and bearer tokens from
    // this file. Required when listening on an address other machines reach.
    std::string tlsCertFile;
    std::string tlsKeyFile;
    std::string tokenFile;
};

struct CommandLine {
    enum class Action { Serve, Help, Error };
    Action action = Action::Serve;
    Config config;
    std::string error;  // what is wrong, when action is Error
};

// Reads the arguments after the program name.
CommandLine parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

// "full" / "normal", as the option takes it.
const char* sqliteSyncName(SqliteSync sync);

// What is wrong with the access options for serving, or "": TLS files come
// in pairs, and a listen address that is not loopback needs TLS and a token
// file.
std::string accessProblem(const Config& config);

// The database text fit for a log: a password in it is replaced by "***".
std::string redactSecrets(const std::string& db);

}  // namespace appserver
