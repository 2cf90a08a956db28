#pragma once
// Writing calls on SQLite that arrive together share one transaction. SQLite
// allows one writer per file and flushes every commit to the disk; writers
// one at a time pay one flush each, while a batch pays one for all of them.
#include "core/Method.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>

namespace appserver {

class SessionPool;

// One batch at a time. A caller queues its call and either waits or, when no
// batch is running, leads the next one: BEGIN IMMEDIATE on the writers'
// session (SessionPool::writerLease), every queued call inside its own
// SAVEPOINT (a call that throws is rolled back to it alone and gets its own
// failure), calls that arrive meanwhile join, then one COMMIT. A call alone
// in its batch runs without a savepoint; when it throws, the transaction is
// rolled back whole and the calls queued meanwhile form the next batch.
// Only after the COMMIT returned does any caller of the batch hear its
// result; when BEGIN or COMMIT fails, every call of the batch fails and
// nothing of it is stored.
class GroupCommit {
public:
    explicit GroupCommit(SessionPool& pool, std::size_t maxBatch = 64) : pool_(pool), maxBatch_(maxBatch) {}
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    // Runs the call in the next batch; returns its result or throws what it
    // threw (or what ended its batch). A lock the batch cannot get in time
    // throws MethodError(kWriteConflictMessage). A prepared writer's work
    // was made on the caller's thread before it queued (see Prepare).
    Result run(const Work& work);
    Result run(const Handler& fn, Args& args);

    // Batches by their number of calls: 1, 2-3, 4-7, 8-15, 16-31, 32-63, 64 on.
    static constexpr std::size_t kSizeClasses = 7;
    struct Counts {
        std::uint64_t calls = 0;
        std::uint64_t commits = 0;                         // batches committed
        std::size_t largest = 0;                           // calls in the largest batch
        std::array<std::uint64_t, kSizeClasses> bySize{};  // every batch, committed or not
        // Of the committed batches: from BEGIN to the COMMIT, and the COMMIT itself.
        std::uint64_t runMicros = 0, commitMicros = 0;
    };
    Counts counts() const;
    // "1: 12, 2-3: 40, ..." for the size classes that had a batch.
    static std::string describeSizes(const Counts& counts);
    // Calls waiting for a batch to take them.
    std::size_t queued() const;

private:
    struct Call {
        const Work* work;
        std::string caller;  // remote::callerIdentity() of the thread that queued it
        Result result;
        std::exception_ptr error;
        bool done = false;
    };

    void lead(std::unique_lock<std::mutex>& lock);
    // Takes the queued calls into `batch` and runs them in one transaction;
    // when it ends before its commit, every call's error is set. Called and
    // returns with the lock held.
    void runBatch(std::deque<Call*>& batch, std::unique_lock<std::mutex>& lock);

    SessionPool& pool_;
    const std::size_t maxBatch_;
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<Call*> queue_;
    bool leading_ = false;
    Counts counts_;
};

}  // namespace appserver
