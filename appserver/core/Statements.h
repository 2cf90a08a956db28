#pragma once
// Prepared statements kept for the life of one pooled session, so that a call
// does not parse and plan the same SQL again (on PostgreSQL: one round trip
// per statement instead of several). The pool owns one cache per session; a
// call's helpers find it through the call's scope.
#include "db/Schema.h"

#include <soci/soci.h>

#include <cstddef>
#include <string>
#include <unordered_map>

namespace sqlite_api {
struct sqlite3;
struct sqlite3_stmt;
}  // namespace sqlite_api
struct pg_conn;

namespace appserver {

class StatementCache {
public:
    StatementCache(soci::session& db, Dialect dialect) : db_(db), dialect_(dialect) {}
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    soci::session& session() const noexcept { return db_; }
    Dialect dialect() const noexcept { return dialect_; }

    // SQLite: the statement for `sql`, prepared on first use; reset and
    // without bindings. Throws soci::sqlite3_soci_error when SQLite refuses it.
    sqlite_api::sqlite3_stmt* get(const std::string& sql);

    // SQLite: runs a statement without values (BEGIN, COMMIT) to its end.
    void run(const std::string& sql);
    // SQLite: whether a transaction is open on the connection.
    bool inTransaction();

    // PostgreSQL: the name `sql` is prepared under on this connection (its
    // ":name" placeholders become $1, $2, ... in order), and how many values
    // it takes. Throws soci::postgresql_soci_error when the server refuses it.
    struct PgStatement {
        std::string name;
        int params = 0;
    };
    const PgStatement& prepared(const std::string& sql);
    pg_conn* pgConnection() const;

    // Forgets every statement (finalized on SQLite, which refuses to close a
    // connection with open statements): before the session closes or reopens.
    void clear() noexcept;

    // True while the current call may only read: a statement that would
    // write is refused before it runs (kept ones by the caller's check, new
    // SQLite ones when SQLite prepares them).
    bool readOnly() const noexcept { return readOnly_; }

    // The cache of the call running on this thread; nullptr outside a call.
    static StatementCache* current() noexcept;

    // Makes `cache` (may be nullptr) the current one for its lifetime.
    class Scope {
    public:
        Scope(StatementCache* cache, bool readOnly);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        StatementCache* cache_;
        StatementCache* previous_;
    };

private:
    void watch();                   // installs the write refusal on a SQLite connection
    void follow(const void* conn);  // forgets the statements of a previous connection

    soci::session& db_;
    Dialect dialect_;
    const void* conn_ = nullptr;              // the connection the statements belong to
    sqlite_api::sqlite3* watched_ = nullptr;  // the SQLite connection refusing writes in a reading call
    bool readOnly_ = false;
    std::unordered_map<std::string, sqlite_api::sqlite3_stmt*> sqlite_;
    std::unordered_map<std::string, PgStatement> pg_;
    std::size_t nextName_ = 0;  // never reused, so a name is never prepared twice on one connection
};

// The SQL with its ":name" placeholders (outside quotes) as $1, $2, ... in
// the order they appear; `count` receives how many there are.
std::string dollarPlaceholders(const std::string& sql, int& count);

}  // namespace appserver
