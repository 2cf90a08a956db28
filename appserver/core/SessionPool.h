#pragma once
// The server's database sessions: one per worker thread, each leased for the
// length of one call.
#include "core/Options.h"
#include "db/Schema.h"

#include <soci/soci.h>

#include <cstddef>
#include <mutex>
#include <string>

namespace appserver {

class SessionPool {
public:
    // Opens `size` sessions on "sqlite:PATH" (WAL, synchronous as `sync`
    // says, foreign keys, busy timeout) or "postgresql://..." (the server's
    // own durability settings). Throws std::runtime_error with a clear
    // message (no password) when the database cannot be opened.
    SessionPool(const std::string& db, std::size_t size, SqliteSync sync = SqliteSync::Full);
    ~SessionPool();
    SessionPool(const SessionPool&) = delete;
    SessionPool& operator=(const SessionPool&) = delete;

    class Lease {
    public:
        Lease(SessionPool& pool, std::size_t pos) : pool_(&pool), pos_(pos) {}
        Lease(Lease&& other) noexcept : pool_(other.pool_), pos_(other.pos_) { other.pool_ = nullptr; }
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        ~Lease();
        soci::session& db() const;

    private:
        SessionPool* pool_;
        std::size_t pos_;
    };

    // Waits until a session is free.
    Lease lease();

    Dialect dialect() const noexcept { return dialect_; }
    std::size_t size() const noexcept { return size_; }

    // Opens a session again after its connection broke (database restarted);
    // a failure leaves it broken for the next call to try again.
    void repair(soci::session& db) noexcept;

    // Held for the length of a call. Every SQLite call takes the file's write
    // lock (see CallTransaction); queueing here hands it over at once, where
    // SQLite's busy handler would poll with growing sleeps. Empty for
    // PostgreSQL, whose calls run side by side.
    std::unique_lock<std::mutex> callTurn();

private:
    soci::connection_pool pool_;
    std::size_t size_;
    Dialect dialect_;
    std::mutex sqliteTurn_;
};

// The transaction of one call. SQLite takes the write lock at the start
// (BEGIN IMMEDIATE): two calls that read and then write would otherwise fail
// at their first write instead of waiting for each other.
class CallTransaction {
public:
    CallTransaction(soci::session& db, Dialect dialect);
    ~CallTransaction();  // rolls back unless committed
    CallTransaction(const CallTransaction&) = delete;
    CallTransaction& operator=(const CallTransaction&) = delete;
    void commit();

private:
    soci::session& db_;
    bool open_ = true;
};

}  // namespace appserver
