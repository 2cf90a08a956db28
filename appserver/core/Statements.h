#pragma once
// Prepared SQLite statements kept for the life of one pooled session, so that
// a call does not parse and plan the same SQL again. The pool owns one cache
// per SQLite session; a call's helpers find it through the call's scope.
#include <soci/soci.h>

#include <string>
#include <unordered_map>

namespace sqlite_api {
struct sqlite3;
struct sqlite3_stmt;
}  // namespace sqlite_api

namespace appserver {

class StatementCache {
public:
    explicit StatementCache(soci::session& db) : db_(db) {}
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    soci::session& session() const noexcept { return db_; }

    // The statement for `sql`, prepared on first use; reset and without
    // bindings. Throws soci::sqlite3_soci_error when SQLite refuses the SQL.
    sqlite_api::sqlite3_stmt* get(const std::string& sql);

    // Runs a statement without values (BEGIN, COMMIT, a PRAGMA) to its end.
    void run(const std::string& sql);

    // Finalizes every statement: before the session is closed or reopened,
    // which SQLite refuses while statements are open.
    void clear() noexcept;

    // The cache of the call running on this thread; nullptr outside a call.
    static StatementCache* current() noexcept;

    // True while the current call may only read: a statement that would
    // write is refused before it runs (kept ones by the caller's check, new
    // ones when SQLite prepares them).
    bool readOnly() const noexcept { return readOnly_; }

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
    void watch();  // installs the write refusal on the session's connection

    soci::session& db_;
    sqlite_api::sqlite3* conn_ = nullptr;     // the connection the statements belong to
    sqlite_api::sqlite3* watched_ = nullptr;  // the connection refusing writes in a reading call
    bool readOnly_ = false;  // the connection the statements belong to
    std::unordered_map<std::string, sqlite_api::sqlite3_stmt*> statements_;
};

}  // namespace appserver
