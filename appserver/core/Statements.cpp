#include "core/Statements.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>  // SQLite's own API, in namespace sqlite_api

#include <cctype>
#include <memory>

namespace appserver {

using namespace sqlite_api;

namespace {
thread_local StatementCache* currentCache = nullptr;

// libsoci exports no type info for its backends: the name tells the kind.
sqlite3* sqliteOf(soci::session& db) {
    if (db.get_backend_name() != "sqlite3") throw soci::soci_error("not a SQLite session");
    auto* backend = static_cast<soci::sqlite3_session_backend*>(db.get_backend());
    if (!backend || !backend->conn_) throw soci::soci_error("the SQLite session is not open");
    return backend->conn_;
}

PGconn* postgresOf(soci::session& db) {
    if (db.get_backend_name() != "postgresql") throw soci::soci_error("not a PostgreSQL session");
    auto* backend = static_cast<soci::postgresql_session_backend*>(db.get_backend());
    if (!backend || !backend->conn_) throw soci::soci_error("the PostgreSQL session is not open");
    return backend->conn_;
}

// Reading, and the statements a read transaction needs; anything else is a
// write (or a schema change) and is refused in a reading call.
int refuseWrites(void* cache, int action, const char*, const char*, const char*, const char*) {
    if (!static_cast<const StatementCache*>(cache)->readOnly()) return SQLITE_OK;
    switch (action) {
        case SQLITE_READ:
        case SQLITE_SELECT:
        case SQLITE_FUNCTION:
        case SQLITE_TRANSACTION:
        case SQLITE_RECURSIVE: return SQLITE_OK;
        default: return SQLITE_DENY;
    }
}

bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
}  // namespace

std::string dollarPlaceholders(const std::string& sql, int& count) {
    std::string out;
    out.reserve(sql.size() + 8);
    count = 0;
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            if (c == quote) quote = 0;  // a doubled quote closes and reopens: same result
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
            out += "::";  // a cast
            ++i;
        } else if (c == ':' && i + 1 < sql.size() && identifierChar(sql[i + 1])) {
            while (i + 1 < sql.size() && identifierChar(sql[i + 1])) ++i;
            out += '$' + std::to_string(++count);
        } else {
            out += c;
        }
    }
    return out;
}

void StatementCache::follow(const void* conn) {
    if (conn == conn_) return;
    clear();  // the session was reopened: the old statements are of the old connection
    conn_ = conn;
}

void StatementCache::watch() {
    if (dialect_ != Dialect::SQLite) return;
    sqlite3* conn = sqliteOf(db_);
    if (conn == watched_) return;
    sqlite3_set_authorizer(conn, &refuseWrites, this);
    watched_ = conn;
}

sqlite3_stmt* StatementCache::get(const std::string& sql) {
    sqlite3* conn = sqliteOf(db_);
    follow(conn);
    if (const auto it = sqlite_.find(sql); it != sqlite_.end()) return it->second;
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(conn, sql.c_str(), static_cast<int>(sql.size()) + 1, SQLITE_PREPARE_PERSISTENT,
                                      &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw soci::sqlite3_soci_error(std::string("sqlite3: ") + sqlite3_errmsg(conn), rc);
    }
    sqlite_.emplace(sql, statement);
    return statement;
}

void StatementCache::run(const std::string& sql) {
    sqlite3_stmt* statement = get(sql);
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) throw soci::sqlite3_soci_error(std::string("sqlite3: ") + sqlite3_errmsg(sqliteOf(db_)), rc);
}

bool StatementCache::inTransaction() { return sqlite3_get_autocommit(sqliteOf(db_)) == 0; }

pg_conn* StatementCache::pgConnection() const { return postgresOf(db_); }

const StatementCache::PgStatement& StatementCache::prepared(const std::string& sql) {
    PGconn* conn = postgresOf(db_);
    follow(conn);
    if (const auto it = pg_.find(sql); it != pg_.end()) return it->second;
    PgStatement statement;
    statement.name = "kept_" + std::to_string(++nextName_);
    const std::string text = dollarPlaceholders(sql, statement.params);
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQprepare(conn, statement.name.c_str(), text.c_str(), statement.params, nullptr), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
        throw soci::postgresql_soci_error(std::string("postgresql: ") + PQerrorMessage(conn), state ? state : "     ");
    }
    return pg_.emplace(sql, std::move(statement)).first->second;
}

void StatementCache::clear() noexcept {
    for (auto& [sql, statement] : sqlite_) sqlite3_finalize(statement);
    sqlite_.clear();
    pg_.clear();  // prepared statements end with their connection; names are never reused
    conn_ = nullptr;
}

StatementCache* StatementCache::current() noexcept { return currentCache; }

StatementCache::Scope::Scope(StatementCache* cache, bool readOnly) : cache_(cache), previous_(currentCache) {
    if (cache_) {
        cache_->watch();
        cache_->readOnly_ = readOnly;
    }
    currentCache = cache;
}

StatementCache::Scope::~Scope() {
    if (cache_) cache_->readOnly_ = false;
    currentCache = previous_;
}

}  // namespace appserver
