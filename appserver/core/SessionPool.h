#pragma once
// The server's database sessions: one per worker thread, each leased for the
// length of one call.
#include "core/GroupCommit.h"
#include "core/Method.h"
#include "core/Options.h"
#include "core/Statements.h"
#include "db/Schema.h"

#include <soci/soci.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace appserver {

// SQLite counts every allocation under one process-wide mutex unless told not
// to, which lets only one session at a time do anything at all; this turns
// the counting off. It also opens every later connection of the process
// without a lock of its own (multi-thread mode): each connection must then be
// used by one thread at a time, as the pool's leases and every benchmark
// clerk's own connection are. It takes effect only before SQLite's first use
// in the process (later it changes nothing); the pool calls it before opening.
void configureSqliteProcess();

class SessionPool {
public:
    // Opens `size` sessions on "sqlite:PATH" (WAL, synchronous as `sync`
    // says, foreign keys, a busy timeout of `busyTimeoutMs`) or
    // "postgresql://..." (the server's own durability settings; `password`
    // from a private file). Throws std::runtime_error with a clear message
    // (no password) when the database cannot be opened.
    SessionPool(const std::string& db, std::size_t size, SqliteSync sync = SqliteSync::Full,
                int busyTimeoutMs = kDefaultBusyTimeoutMs, const std::string& password = {});
    ~SessionPool();
    SessionPool(const SessionPool&) = delete;
    SessionPool& operator=(const SessionPool&) = delete;

    class Lease {
    public:
        Lease(SessionPool& pool, std::size_t pos) : pool_(&pool), pos_(pos) {}
        // The writers' session, held with its lock.
        Lease(SessionPool& pool, std::size_t pos, std::unique_lock<std::mutex> writer)
            : pool_(&pool), pos_(pos), writer_(std::move(writer)) {}
        Lease(Lease&& other) noexcept : pool_(other.pool_), pos_(other.pos_), writer_(std::move(other.writer_)) {
            other.pool_ = nullptr;
        }
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        ~Lease();
        soci::session& db() const;
        // The session's kept statements.
        StatementCache* statements() const;

    private:
        SessionPool* pool_;
        std::size_t pos_;
        std::unique_lock<std::mutex> writer_;  // owned for the writers' session, which goes back to no pool
    };

    // Waits until a session is free.
    Lease lease();
    // SQLite: the session kept for the write batches, waiting while another
    // batch holds it; its page cache stays warm from batch to batch, since
    // no other session of the pool writes. PostgreSQL: lease().
    Lease writerLease();

    Dialect dialect() const noexcept { return dialect_; }
    std::size_t size() const noexcept { return size_; }

    // Opens a session again after its connection broke (database restarted);
    // a failure leaves it broken for the next call to try again.
    void repair(soci::session& db) noexcept;

    // SQLite's writing calls, batched into shared transactions (see
    // GroupCommit). PostgreSQL's writers run side by side, each in its own.
    GroupCommit& writers() noexcept { return writers_; }

private:
    soci::connection_pool pool_;
    std::size_t size_;
    Dialect dialect_;
    GroupCommit writers_{*this};
    std::vector<std::unique_ptr<StatementCache>> statements_;  // by position; closed before the sessions
    // SQLite: position `size_` of the pool holds the writers' session, never leased.
    bool writerSession_ = false;
    std::mutex writerMutex_;
};

// The transaction of one call. A writer on SQLite takes the write lock at the
// start (BEGIN IMMEDIATE): two calls that read and then write would otherwise
// fail at their first write instead of waiting for each other. A reader on
// SQLite reads one committed snapshot (deferred BEGIN in WAL mode); a write
// statement in it is refused (see StatementCache::readOnly), so a writer
// declared as a reader fails instead of racing; a reader of one statement
// (Access::ReadOne) needs no BEGIN and COMMIT around it. On PostgreSQL a reader
// runs without a transaction block, which under READ COMMITTED sees the same
// as one and saves two round trips.
class CallTransaction {
public:
    // `kept`: the session's kept statements, which run the transaction's own
    // statements too (nullptr: through SOCI).
    CallTransaction(soci::session& db, Dialect dialect, Access access = Access::Write, StatementCache* kept = nullptr);
    ~CallTransaction();  // rolls back unless committed
    CallTransaction(const CallTransaction&) = delete;
    CallTransaction& operator=(const CallTransaction&) = delete;
    void commit();
    // Ends it now, failing loudly (the destructor's rollback stays quiet); a
    // transaction SQLite already ended by itself is left as it is.
    void rollback();

private:
    void run(const char* sql);

    soci::session& db_;
    Dialect dialect_;
    Access access_;
    StatementCache* kept_;
    bool open_ = true;
};

}  // namespace appserver
