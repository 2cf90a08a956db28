#include "core/Options.h"

#include "core/PgConnect.h"
#include "remote/Access.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <thread>

namespace appserver {

namespace {

constexpr std::size_t kMaxThreads = 256;
constexpr long kMaxConnections = 1000000;

std::optional<long> toNumber(const std::string& text) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// "HOST:PORT", "[V6]:PORT"; returns an error text or "".
std::string parseListen(const std::string& text, Config& config) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return "--listen needs HOST:PORT, got '" + text + "'";
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const auto port = toNumber(text.substr(colon + 1));
    if (!port || *port < 0 || *port > 65535) return "--listen: port must be 0..65535, got '" + text + "'";
    config.listenHost = host;
    config.listenPort = static_cast<int>(*port);
    return "";
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string checkDb(const std::string& db) {
    if (startsWith(db, "sqlite:")) {
        if (db.size() == 7) return "--db sqlite: needs a file path, e.g. sqlite:./goods-receipt.db";
        return "";
    }
    if (startsWith(db, "postgresql://") || startsWith(db, "postgres://")) {
        try {
            postgresConnectString(db);
        } catch (const std::invalid_argument& e) {
            return std::string("--db: ") + e.what();
        }
        return "";
    }
    return "--db must be sqlite:PATH or a postgresql://... connection string";
}

}  // namespace

std::size_t defaultThreads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads); }

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    auto fail = [&cl](std::string message) {
        cl.action = CommandLine::Action::Error;
        cl.error = std::move(message);
        return cl;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (const auto eq = name.find('='); startsWith(name, "--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const bool takesValue =
            name == "--listen" || name == "--db" || name == "--threads" || name == "--sqlite-sync" ||
            name == "--tls-cert" || name == "--tls-key" || name == "--token-file" || name == "--max-connections" ||
            name == "--max-connections-per-client" || name == "--busy-timeout" || name == "--db-password-file";
        if (takesValue && !value) {
            if (i + 1 >= args.size()) return fail(name + " needs a value");
            value = args[++i];
        } else if (!takesValue && value) {
            return fail(name + " takes no value");
        }

        if (name == "--help" || name == "-h") {
            cl.action = CommandLine::Action::Help;
            return cl;
        } else if (name == "--listen") {
            if (auto error = parseListen(*value, cl.config); !error.empty()) return fail(error);
        } else if (name == "--db") {
            if (auto error = checkDb(*value); !error.empty()) return fail(error);
            cl.config.db = *value;
        } else if (name == "--threads") {
            const auto n = toNumber(*value);
            if (!n || *n < 1 || *n > static_cast<long>(kMaxThreads)) {
                return fail("--threads must be a number from 1 to " + std::to_string(kMaxThreads));
            }
            cl.config.threads = static_cast<std::size_t>(*n);
        } else if (name == "--max-connections" || name == "--max-connections-per-client") {
            const auto n = toNumber(*value);
            if (!n || *n < 1 || *n > kMaxConnections) {
                return fail(name + " must be a number from 1 to " + std::to_string(kMaxConnections));
            }
            (name == "--max-connections" ? cl.config.maxConnections : cl.config.maxConnectionsPerClient) =
                static_cast<std::size_t>(*n);
        } else if (name == "--sqlite-sync") {
            if (*value == "full") {
                cl.config.sqliteSync = SqliteSync::Full;
            } else if (*value == "normal") {
                cl.config.sqliteSync = SqliteSync::Normal;
            } else {
                return fail("--sqlite-sync must be full or normal, got '" + *value + "'");
            }
        } else if (name == "--busy-timeout") {
            const auto n = toNumber(*value);
            if (!n || *n < 1 || *n > 3600000) return fail("--busy-timeout must be milliseconds from 1 to 3600000");
            cl.config.busyTimeoutMs = static_cast<int>(*n);
        } else if (name == "--tls-cert" || name == "--tls-key" || name == "--token-file" ||
                   name == "--db-password-file") {
            if (value->empty()) return fail(name + " needs a file");
            std::string& file = name == "--tls-cert"     ? cl.config.tlsCertFile
                                : name == "--tls-key"    ? cl.config.tlsKeyFile
                                : name == "--token-file" ? cl.config.tokenFile
                                                         : cl.config.dbPasswordFile;
            file = *value;
        } else if (name == "--init-demo") {
            cl.config.initDemo = true;
        } else if (name == "--no-serve") {
            cl.config.serve = false;
        } else {
            return fail("unknown option '" + name + "'");
        }
    }
    return cl;
}

std::string usageText() {
    return R"(Usage: appserver [options]

Serves the goods-receipt remote data modules over HTTP/1.1 (POST /<module>/<method>).

Options:
  --listen HOST:PORT   address to listen on (default 127.0.0.1:8211; port 0 picks a free one)
  --db DATABASE        sqlite:PATH or a postgresql://user@host:port/name connection string
                       (default sqlite:./goods-receipt.db); no password in it: see below
  --db-password-file FILE
                       the PostgreSQL password, on the first line of FILE (mode 0600);
                       without it libpq reads its password file (PGPASSFILE or ~/.pgpass)
  --threads N          worker threads that run calls, and as many database
                       sessions, 1..256 (default: one per core)
  --max-connections N  client connections open at once (default 10000)
  --max-connections-per-client N
                       connections open at once from one client address
                       (default 500; raise it behind a proxy)
  --sqlite-sync MODE   full (default): an answered commit survives a power cut;
                       normal: fewer disk flushes, but a power cut or OS crash
                       may lose the last answered commits (SQLite only)
  --busy-timeout MS    how long a writer waits for another process's write lock
                       before the call is refused with "try again" (SQLite only;
                       default 30000)
  --tls-cert FILE      serve HTTPS with this PEM certificate chain (with --tls-key)
  --tls-key FILE       the certificate's PEM private key, without a passphrase
  --token-file FILE    accept only calls carrying "Authorization: Bearer <token>"
                       with a token of FILE (one per line; mode 0600 or stricter)
  --init-demo          load the demo data set after creating or migrating the schema
  --no-serve           prepare the database (schema, demo data) and exit
  --help               show this text

Any listen address but loopback (127.0.0.0/8, ::1, localhost) needs
--tls-cert, --tls-key and --token-file.

The schema is created or migrated at every start. SIGTERM or SIGINT stops the
server after the calls in progress have answered.
)";
}

const char* sqliteSyncName(SqliteSync sync) { return sync == SqliteSync::Normal ? "normal" : "full"; }

std::string accessProblem(const Config& config) {
    if (config.tlsCertFile.empty() != config.tlsKeyFile.empty()) return "--tls-cert and --tls-key go together";
    if (remote::isLoopbackHost(config.listenHost)) return "";
    if (config.tlsCertFile.empty() || config.tokenFile.empty()) {
        return "listening on " + config.listenHost +
               ", which other machines can reach, needs --tls-cert, --tls-key and --token-file";
    }
    return "";
}

std::string redactSecrets(const std::string& db) {
    std::string out = db;
    // URI form: scheme://user:password@host/...
    if (const auto scheme = out.find("://"); scheme != std::string::npos) {
        const auto start = scheme + 3;
        const auto at = out.find('@', start);
        const auto slash = out.find('/', start);
        if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
            const auto colon = out.find(':', start);
            if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // password=... as a query parameter or keyword.
    for (std::size_t pos = out.find("password="); pos != std::string::npos; pos = out.find("password=", pos)) {
        const auto value = pos + 9;
        auto end = out.find_first_of("& ", value);
        if (end == std::string::npos) end = out.size();
        out.replace(value, end - value, "***");
        pos = value + 3;
    }
    return out;
}

}  // namespace appserver
