#include "core/SessionPool.h"

#include "core/Options.h"
#include "core/PgConnect.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <stdexcept>

namespace appserver {

namespace {

constexpr int kBusyTimeoutSeconds = 30;

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

Dialect dialectFor(const std::string& db) {
    if (startsWith(db, "sqlite:")) return Dialect::SQLite;
    if (startsWith(db, "postgresql://") || startsWith(db, "postgres://")) return Dialect::PostgreSQL;
    throw std::runtime_error("unknown database '" + redactSecrets(db) +
                             "': use sqlite:PATH or a postgresql:// connection string");
}

void openSqlite(soci::session& s, const std::string& path, SqliteSync sync) {
    if (path.empty()) throw std::runtime_error("sqlite: needs a file path");
    if (path.find('"') != std::string::npos) throw std::runtime_error("the SQLite path may not contain '\"'");
    s.open(soci::sqlite3, "db=\"" + path + "\" timeout=" + std::to_string(kBusyTimeoutSeconds));
    std::string mode;
    s << "PRAGMA journal_mode = WAL", soci::into(mode);
    s << (sync == SqliteSync::Normal ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = FULL");
    s << "PRAGMA foreign_keys = ON";
    s << "PRAGMA busy_timeout = " + std::to_string(kBusyTimeoutSeconds * 1000);
}

void openSession(soci::session& s, const std::string& db, Dialect dialect, SqliteSync sync) {
    if (dialect == Dialect::SQLite) {
        openSqlite(s, db.substr(7), sync);
    } else {
        s.open(soci::postgresql, postgresKeywords(db));
    }
}

}  // namespace

SessionPool::SessionPool(const std::string& db, std::size_t size, SqliteSync sync)
    : pool_(size == 0 ? 1 : size), size_(size == 0 ? 1 : size), dialect_(dialectFor(db)) {
    for (std::size_t i = 0; i < size_; ++i) {
        try {
            openSession(pool_.at(i), db, dialect_, sync);
        } catch (const std::exception& e) {
            throw std::runtime_error("cannot open database " + redactSecrets(db) + ": " + e.what());
        }
    }
}

SessionPool::~SessionPool() = default;

SessionPool::Lease SessionPool::lease() {
    return Lease(*this, pool_.lease());
}

SessionPool::Lease::~Lease() {
    if (pool_) pool_->pool_.give_back(pos_);
}

soci::session& SessionPool::Lease::db() const {
    return pool_->pool_.at(pos_);
}

std::unique_lock<std::mutex> SessionPool::callTurn() {
    if (dialect_ != Dialect::SQLite) return {};
    return std::unique_lock(sqliteTurn_);
}

void SessionPool::repair(soci::session& db) noexcept {
    try {
        if (!db.is_connected()) db.reconnect();
    } catch (...) {
        // Still down; the next call on this session tries again.
    }
}

CallTransaction::CallTransaction(soci::session& db, Dialect dialect) : db_(db) {
    if (dialect == Dialect::SQLite) {
        db_ << "BEGIN IMMEDIATE";
    } else {
        db_.begin();
    }
}

CallTransaction::~CallTransaction() {
    if (!open_) return;
    try {
        db_.rollback();
    } catch (...) {
        // A broken connection has rolled back already.
    }
}

void CallTransaction::commit() {
    db_.commit();
    open_ = false;
}

}  // namespace appserver
