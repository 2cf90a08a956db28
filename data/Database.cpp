#include "data/Database.h"

#include "data/SQLQuery.h"

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "data/Errors.h"
#include "data/PreparedStatement.h"

namespace data {

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string PercentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto hex = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The database layer splits its connection string at blanks and does not
// take URIs, so a "postgresql://" URI becomes libpq "key=value" pairs.
std::string PostgresKeyValues(const std::string& conn) {
    std::string_view rest(conn);
    if (StartsWith(conn, "postgresql://")) rest.remove_prefix(13);
    else if (StartsWith(conn, "postgres://")) rest.remove_prefix(11);
    else return conn;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string_view query;
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    std::string_view authority = rest, path;
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        authority = rest.substr(0, slash);
        path = rest.substr(slash + 1);
    }
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const auto colon = user.find(':');
        pairs.emplace_back("user", PercentDecode(user.substr(0, colon)));
        if (colon != std::string_view::npos) pairs.emplace_back("password", PercentDecode(user.substr(colon + 1)));
    }
    std::string_view host = authority, port;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close != std::string_view::npos) {
            if (close + 1 < host.size() && host[close + 1] == ':') port = host.substr(close + 2);
            host = host.substr(1, close - 1);
        }
    } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (!host.empty()) pairs.emplace_back("host", PercentDecode(host));
    if (!port.empty()) pairs.emplace_back("port", PercentDecode(port));
    if (!path.empty()) pairs.emplace_back("dbname", PercentDecode(path));
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) continue;
        pairs.emplace_back(PercentDecode(item.substr(0, eq)), PercentDecode(item.substr(eq + 1)));
    }
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (value.empty()) continue;
        if (value.find_first_of(" \t\n'\\") != std::string::npos)
            throw EDatabaseError("Conexão PostgreSQL inválida: o valor de '" + key +
                                 "' não pode ter espaços, aspas ou barras invertidas.");
        if (!out.empty()) out += ' ';
        out += key + "=" + value;
    }
    return out;
}

}  // namespace

TDatabase::TDatabase(std::string connection, TDialect dialect)
    : connection_(std::move(connection)), dialect_(dialect) {}

TDatabase::~TDatabase() { Close(); }

void TDatabase::SetConnectionString(std::string connection) {
    Close();
    connection_ = std::move(connection);
}

TBackend TDatabase::Backend() const {
    if (StartsWith(connection_, "sqlite:")) return TBackend::SQLite;
    if (StartsWith(connection_, "postgresql://") || StartsWith(connection_, "postgres://") ||
        connection_.find('=') != std::string::npos)
        return TBackend::PostgreSQL;
    throw EDatabaseError("Conexão de banco de dados inválida: use sqlite:CAMINHO ou postgresql://...");
}

void TDatabase::Open() {
    if (session_) return;
    const TBackend backend = Backend();
    try {
        if (backend == TBackend::SQLite) {
            const std::string path = connection_.substr(7);
            if (path.empty()) throw EDatabaseError("Conexão SQLite sem caminho do arquivo.");
            if (path.find('"') != std::string::npos)
                throw EDatabaseError("O caminho do banco de dados não pode ter aspas.");
            // A lookup on a missing file would silently create an empty one.
            if (path != ":memory:" && !std::filesystem::exists(path))
                throw EDatabaseError("Banco de dados '" + path + "' não encontrado.");
            soci::connection_parameters params(*soci::factory_sqlite3(), "db=\"" + path + "\"");
            auto s = std::make_unique<soci::session>(params);
            *s << "PRAGMA busy_timeout = 5000";
            session_ = std::move(s);
        } else {
            session_ = std::make_unique<soci::session>(*soci::factory_postgresql(), PostgresKeyValues(connection_));
        }
    } catch (const EDatabaseError&) {
        throw;
    } catch (const std::exception& e) {
        // The driver's text (host, port, its own message) is for the log.
        LogDatabaseFailure(e.what());
        throw EDatabaseError("Não foi possível conectar ao banco de dados da empresa.");
    }
}

void TDatabase::Close() {
    statements_.clear();  // each belongs to the session
    session_.reset();
}

TPreparedStatement& TDatabase::Prepared(const std::string& sql, std::size_t params) {
    // A screen runs a handful of distinct queries; past this many the kept
    // ones are dropped rather than grow without bound.
    constexpr std::size_t kKept = 64;
    if (const auto it = statements_.find(sql); it != statements_.end() && it->second->values.size() == params)
        return *it->second;
    soci::session& session = Session();
    if (statements_.size() >= kKept) statements_.clear();
    auto prepared = std::make_unique<TPreparedStatement>(session, sql, params);
    TPreparedStatement& out = *prepared;
    statements_.insert_or_assign(sql, std::move(prepared));
    return out;
}

void TDatabase::Forget(const std::string& sql) { statements_.erase(sql); }

soci::session& TDatabase::Session() {
    Open();
    return *session_;
}

}  // namespace data
