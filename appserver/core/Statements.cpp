#include "core/Statements.h"

#include <soci/sqlite3/soci-sqlite3.h>  // SQLite's own API, in namespace sqlite_api

namespace appserver {

using namespace sqlite_api;

namespace {
thread_local StatementCache* currentCache = nullptr;

sqlite3* connectionOf(soci::session& db) {
    // libsoci exports no type info for its backends: the name tells the kind.
    if (db.get_backend_name() != "sqlite3") throw soci::soci_error("kept statements are for SQLite sessions only");
    auto* backend = static_cast<soci::sqlite3_session_backend*>(db.get_backend());
    if (!backend || !backend->conn_) throw soci::soci_error("the SQLite session is not open");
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
}  // namespace

void StatementCache::watch() {
    sqlite3* conn = connectionOf(db_);
    if (conn == watched_) return;
    sqlite3_set_authorizer(conn, &refuseWrites, this);
    watched_ = conn;
}

sqlite3_stmt* StatementCache::get(const std::string& sql) {
    sqlite3* conn = connectionOf(db_);
    if (conn != conn_) {
        clear();  // the session was reopened: the old statements are of the old connection
        conn_ = conn;
    }
    if (const auto it = statements_.find(sql); it != statements_.end()) return it->second;
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(conn, sql.c_str(), static_cast<int>(sql.size()) + 1,
                                      SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw soci::sqlite3_soci_error(std::string("sqlite3: ") + sqlite3_errmsg(conn), rc);
    }
    statements_.emplace(sql, statement);
    return statement;
}

void StatementCache::run(const std::string& sql) {
    sqlite3_stmt* statement = get(sql);
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE)
        throw soci::sqlite3_soci_error(std::string("sqlite3: ") + sqlite3_errmsg(conn_), rc);
}

void StatementCache::clear() noexcept {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    statements_.clear();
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
