#include "core/GroupCommit.h"

#include "core/SessionPool.h"

#include "remote/Server.h"

#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <chrono>

namespace appserver {

namespace {

void exec(soci::session& db, StatementCache* kept, const char* sql) {
    if (kept) kept->run(sql);
    else db << sql;
}

// What the calls of a batch that could not commit hear: a write lock that
// another process held past the busy timeout is the user's "try again".
std::exception_ptr batchFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const soci::sqlite3_soci_error& e) {
        const int code = e.result() & 0xff;
        if (code == 5 || code == 6)  // SQLITE_BUSY, SQLITE_LOCKED
            return std::make_exception_ptr(MethodError(kWriteConflictMessage));
    } catch (...) {}
    return error;
}

}  // namespace

Result GroupCommit::run(const Handler& fn, Args& args) {
    return run(Work([&fn, &args](soci::session& db) { return fn(db, args); }));
}

Result GroupCommit::run(const Work& work) {
    Call call{&work, remote::callerIdentity(), {}, {}};
    std::unique_lock lock(mutex_);
    queue_.push_back(&call);
    while (!call.done) {
        if (leading_) {
            finished_.wait(lock);
        } else {
            lead(lock);
        }
    }
    if (call.error) std::rethrow_exception(call.error);
    return std::move(call.result);
}

void GroupCommit::lead(std::unique_lock<std::mutex>& lock) {
    leading_ = true;
    std::deque<Call*> batch;
    runBatch(batch, lock);
    for (Call* c : batch) c->done = true;
    leading_ = false;
    finished_.notify_all();
}

void GroupCommit::runBatch(std::deque<Call*>& batch, std::unique_lock<std::mutex>& lock) {
    const auto take = [&] {
        while (!queue_.empty() && batch.size() < maxBatch_) {
            batch.push_back(queue_.front());
            queue_.pop_front();
        }
    };
    take();
    lock.unlock();
    bool committed = false;
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    Clock::time_point committing = began;
    try {
        const auto lease = pool_.writerLease();
        soci::session& db = lease.db();
        StatementCache* kept = lease.statements();
        const StatementCache::Scope scope(kept, false);
        try {
            CallTransaction tx(db, Dialect::SQLite, Access::Write, kept);
            bool loneFailed = false;
            for (std::size_t ran = 0;;) {
                for (; ran < batch.size(); ++ran) {
                    Call& c = *batch[ran];
                    // A call alone in its batch needs no savepoint: when it
                    // fails, the whole transaction is rolled back, and calls
                    // that queued meanwhile wait for the next batch.
                    const bool alone = kept && ran == 0 && batch.size() == 1;
                    if (!alone) exec(db, kept, "SAVEPOINT call");
                    try {
                        const remote::CallerScope who(c.caller);  // the leader runs others' calls
                        c.result = (*c.work)(db);
                    } catch (...) {
                        c.error = std::current_exception();
                        c.result = nullptr;
                        if (alone) {
                            loneFailed = true;
                            break;
                        }
                        exec(db, kept, "ROLLBACK TO call");
                    }
                    if (!alone) exec(db, kept, "RELEASE call");
                    // A failure SQLite answers by ending the whole transaction
                    // (a full disk, an I/O error) must not let the next calls
                    // run outside it.
                    if (kept && !kept->inTransaction()) throw std::runtime_error("the batch's transaction ended early");
                }
                if (loneFailed) break;
                lock.lock();
                take();  // calls that arrived meanwhile join before the commit
                lock.unlock();
                if (ran == batch.size()) break;
            }
            if (loneFailed) {
                tx.rollback();
            } else {
                committing = Clock::now();
                tx.commit();
                committed = true;
            }
        } catch (...) {
            pool_.repair(db);
            throw;
        }
    } catch (...) {
        const std::exception_ptr failure = batchFailure(std::current_exception());
        for (Call* c : batch) {
            c->error = failure;
            c->result = nullptr;
        }
    }
    const auto ended = Clock::now();
    lock.lock();
    const auto micros = [](Clock::duration d) {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    };
    if (committed) {
        counts_.runMicros += micros(committing - began);
        counts_.commitMicros += micros(ended - committing);
    }
    counts_.calls += batch.size();
    if (committed) ++counts_.commits;
    counts_.largest = std::max(counts_.largest, batch.size());
    std::size_t sizeClass = 0;
    for (std::size_t n = batch.size(); n > 1 && sizeClass + 1 < kSizeClasses; n /= 2) ++sizeClass;
    ++counts_.bySize[sizeClass];
}

std::string GroupCommit::describeSizes(const Counts& counts) {
    std::string out;
    for (std::size_t k = 0; k < kSizeClasses; ++k) {
        if (counts.bySize[k] == 0) continue;
        const std::size_t low = std::size_t{1} << k, high = 2 * low - 1;
        if (!out.empty()) out += ", ";
        out += std::to_string(low);
        if (k + 1 == kSizeClasses) out += " on";
        else if (high > low) out.append("-").append(std::to_string(high));
        out.append(": ").append(std::to_string(counts.bySize[k]));
    }
    return out.empty() ? "none" : out;
}

GroupCommit::Counts GroupCommit::counts() const {
    const std::lock_guard lock(mutex_);
    return counts_;
}

std::size_t GroupCommit::queued() const {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace appserver
