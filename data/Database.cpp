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
#include "data/PgConnString.h"
#include "data/PreparedStatement.h"

namespace data {

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The password lives in the PostgreSQL password file, never in the text:
// settings files and command lines are readable by others.
std::string PostgresKeyValues(const std::string& conn) {
    try {
        return PgConnectString(conn);
    } catch (const EPgConnString& e) {
        if (e.Reason() == EPgConnString::TReason::Password)
            throw EDatabaseError(
                "Conexão PostgreSQL inválida: a senha não pode estar na conexão; ponha-a no arquivo de senhas do "
                "PostgreSQL (~/.pgpass ou PGPASSFILE).");
        throw EDatabaseError("Conexão PostgreSQL inválida" + (e.Detail().empty() ? "." : ": " + e.Detail() + "."));
    }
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
