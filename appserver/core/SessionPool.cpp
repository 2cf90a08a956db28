#include "core/SessionPool.h"

#include "core/Options.h"
#include "core/PgConnect.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>  // SQLite's own API, in namespace sqlite_api

#include <mutex>
#include <stdexcept>

namespace appserver {

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

Dialect dialectFor(const std::string& db) {
    if (startsWith(db, "sqlite:")) return Dialect::SQLite;
    if (startsWith(db, "postgresql://") || startsWith(db, "postgres://")) return Dialect::PostgreSQL;
    throw std::runtime_error("unknown database '" + redactSecrets(db) +
                             "': use sqlite:PATH or a postgresql:// connection string");
}

void openSqlite(soci::session& s, const std::string& path, SqliteSync sync, int busyTimeoutMs) {
    configureSqliteProcess();
    if (path.empty()) throw std::runtime_error("sqlite: needs a file path");
    if (path.find('"') != std::string::npos) throw std::runtime_error("the SQLite path may not contain '\"'");
    s.open(soci::sqlite3, "db=\"" + path + "\" timeout=" + std::to_string((busyTimeoutMs + 999) / 1000));
    std::string mode;
    s << "PRAGMA journal_mode = WAL", soci::into(mode);
    s << (sync == SqliteSync::Normal ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = FULL");
    s << "PRAGMA foreign_keys = ON";
    // Every pooled session keeps a page cache of its own: SQLite's default of
    // 2 MiB each made 40 sessions hold 80 MiB of copies of what the system's
    // file cache holds once. 256 KiB each keeps the hot index pages.
    s << "PRAGMA cache_size = -256";
    s << "PRAGMA busy_timeout = " + std::to_string(busyTimeoutMs);
}

void openSession(soci::session& s, const std::string& db, Dialect dialect, SqliteSync sync, int busyTimeoutMs,
                 const std::string& password) {
    if (dialect == Dialect::SQLite) {
        openSqlite(s, db.substr(7), sync, busyTimeoutMs);
    } else {
        s.open(soci::postgresql, postgresConnectString(db, password));
    }
}

}  // namespace

void configureSqliteProcess() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite_api::sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        // No connection of the pool is ever used by two threads at once (a
        // lease is exclusive, the writers' session is held with its lock), so
        // the lock SQLite takes in every API call, each column read included,
        // guards nothing.
        sqlite_api::sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    });
}

SessionPool::SessionPool(const std::string& db, std::size_t size, SqliteSync sync, int busyTimeoutMs,
                         const std::string& password)
    : pool_((size == 0 ? 1 : size) + (dialectFor(db) == Dialect::SQLite ? 1 : 0)),
      size_(size == 0 ? 1 : size),
      dialect_(dialectFor(db)),
      writerSession_(dialect_ == Dialect::SQLite) {
    const std::size_t sessions = size_ + (writerSession_ ? 1 : 0);
    for (std::size_t i = 0; i < sessions; ++i) {
        try {
            openSession(pool_.at(i), db, dialect_, sync, busyTimeoutMs, password);
        } catch (const std::exception& e) {
            throw std::runtime_error("cannot open database " + redactSecrets(db) + ": " + e.what());
        }
        statements_.push_back(std::make_unique<StatementCache>(pool_.at(i), dialect_));
    }
    if (writerSession_) {
        // The writers' session leaves the pool for good: every position is
        // taken once and all but that one given back.
        std::vector<std::size_t> taken;
        for (std::size_t i = 0; i < sessions; ++i) taken.push_back(pool_.lease());
        for (const std::size_t pos : taken)
            if (pos != size_) pool_.give_back(pos);
    }
}

SessionPool::~SessionPool() = default;

SessionPool::Lease SessionPool::lease() { return Lease(*this, pool_.lease()); }

SessionPool::Lease SessionPool::writerLease() {
    if (!writerSession_) return lease();
    return Lease(*this, size_, std::unique_lock(writerMutex_));
}

SessionPool::Lease::~Lease() {
    if (pool_ && !writer_.owns_lock()) pool_->pool_.give_back(pos_);
}

soci::session& SessionPool::Lease::db() const { return pool_->pool_.at(pos_); }

StatementCache* SessionPool::Lease::statements() const {
    return pool_->statements_.empty() ? nullptr : pool_->statements_.at(pos_).get();
}

void SessionPool::repair(soci::session& db) noexcept {
    try {
        if (db.is_connected()) return;
        for (const auto& cache : statements_)
            if (&cache->session() == &db) cache->clear();
        db.reconnect();
    } catch (...) {
        // Still down; the next call on this session tries again.
    }
}

CallTransaction::CallTransaction(soci::session& db, Dialect dialect, Access access, StatementCache* kept)
    : db_(db), dialect_(dialect), access_(access), kept_(kept) {
    if (dialect_ == Dialect::PostgreSQL) {
        if (access_ == Access::Write) db_.begin();
        else open_ = false;
    } else if (access_ == Access::ReadOne) {
        open_ = false;
    } else {
        run(access_ == Access::Write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
}

CallTransaction::~CallTransaction() {
    try {
        if (open_) dialect_ == Dialect::SQLite ? run("ROLLBACK") : db_.rollback();
    } catch (...) {
        // A broken connection has rolled back already.
    }
}

void CallTransaction::commit() {
    if (!open_) return;
    dialect_ == Dialect::SQLite ? run("COMMIT") : db_.commit();
    open_ = false;
}

void CallTransaction::rollback() {
    if (!open_) return;
    open_ = false;
    if (dialect_ == Dialect::PostgreSQL) db_.rollback();
    else if (!kept_ || kept_->inTransaction()) run("ROLLBACK");
}

void CallTransaction::run(const char* sql) {
    if (kept_) kept_->run(sql);
    else db_ << sql;
}

}  // namespace appserver
