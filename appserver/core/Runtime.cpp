#include "core/Runtime.h"

#include "remote/Access.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace appserver {

namespace {

// "2027-01-03T17:06:12.345" in local time. A busy server writes thousands
// of lines a second: the local time of the second is worked out once.
class Timestamps {
public:
    void append(std::string& out, std::chrono::system_clock::time_point at) {
        using namespace std::chrono;
        const auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
        const auto msInSecond = static_cast<int>(((ms % 1000) + 1000) % 1000);
        const std::time_t t = system_clock::to_time_t(at - milliseconds(msInSecond));
        if (t != second_ || length_ == 0) {
            std::tm local{};
            localtime_r(&t, &local);
            length_ = std::strftime(text_, sizeof text_, "%Y-%m-%dT%H:%M:%S", &local);
            second_ = t;
        }
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", msInSecond);
        out.append(text_, length_).append(fraction);
    }

private:
    std::time_t second_ = 0;
    char text_[40] = {};
    std::size_t length_ = 0;
};

}  // namespace

namespace {

// A call in a transaction of its own: readers on both databases, writers on
// PostgreSQL.
Result runAlone(SessionPool& pool, const Handler& fn, Args& args, Access access) {
    const auto lease = pool.lease();
    soci::session& db = lease.db();
    const StatementCache::Scope statements(lease.statements(), access == Access::Read || access == Access::ReadOne);
    try {
        CallTransaction tx(db, pool.dialect(), access, lease.statements());
        Result result = fn(db, args);
        tx.commit();
        return result;
    } catch (const MethodError&) {
        throw;  // a refusal: rolled back, the session is sound
    } catch (const NeedsWriter&) {
        throw;
    } catch (...) {
        pool.repair(db);
        throw;
    }
}

}  // namespace

Result runCall(SessionPool& pool, const Handler& fn, Args& args, Access access) {
    if (access == Access::ReadFirst) {
        const Args original = args;
        try {
            return runCall(pool, fn, args, Access::Read);
        } catch (const NeedsWriter&) {
            args = original;
            return runCall(pool, fn, args, Access::Write);
        }
    }
    try {
        if (access == Access::Write && pool.dialect() == Dialect::SQLite) return pool.writers().run(fn, args);
        return runAlone(pool, fn, args, access);
    } catch (const NeedsWriter&) {
        if (access == Access::Write) throw std::logic_error("a writer's call asked to become a writer");
        throw;
    }
}

Result runPrepared(SessionPool& pool, const MethodDef& method, const Args& args) {
    if (method.access != Access::Write) throw std::logic_error("only a writer's call is prepared");
    const Work work = method.prepare(args);
    if (pool.dialect() == Dialect::SQLite) return pool.writers().run(work);
    Args none;
    return runAlone(
        pool, [&work](soci::session& db, Args&) { return work(db); }, none, Access::Write);
}

Result runCall(SessionPool& pool, const MethodDef& method, Args& args) {
    if (!method.prepare) return runCall(pool, method.fn, args, method.access);
    return runPrepared(pool, method, args);
}

remote::ServerOptions serverOptions(const Config& config) {
    remote::ServerOptions options;
    options.host = config.listenHost;
    options.port = config.listenPort;
    options.threads = config.threads;
    options.maxConnections = config.maxConnections;
    options.maxConnectionsPerClient = config.maxConnectionsPerClient;
    options.log = stderrRequestLog();
    if (!config.tokenFile.empty()) options.tokens = remote::readTokenFile(config.tokenFile);
    if (!config.tlsKeyFile.empty()) remote::requirePrivateFile(config.tlsKeyFile, "TLS key");
    options.tlsCertFile = config.tlsCertFile;
    options.tlsKeyFile = config.tlsKeyFile;
    return options;
}

std::string servingSummary(const Config& config, const remote::ServerOptions& options) {
    std::string text = std::to_string(config.threads) + " threads";
    if (!options.tlsCertFile.empty()) text += ", https";
    if (!options.tokens.empty()) text += ", token required";
    return text;
}

void serveMethods(remote::Server& server, SessionPool& pool, const std::vector<MethodDef>& methods) {
    for (const MethodDef& m : methods) {
        if (m.prepare) {
            server.addByValue(m.module, m.method, m.argc,
                              [&pool, m](const remote::Args& args) { return runPrepared(pool, m, args); });
        } else {
            server.add(m.module, m.method, m.argc, [&pool, m](remote::Args& args) { return runCall(pool, m, args); });
        }
    }
}

std::string raiseOpenFileLimit(std::size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return "";
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = std::min<rlim_t>(wanted, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = before;
    if (limit.rlim_cur >= wanted) return "";
    return "the open-file limit (" + std::to_string(limit.rlim_cur) + ") allows fewer connections than " +
           std::to_string(wanted);
}

namespace {

// Log lines go to stderr from a thread of their own, in batches: a call never
// waits for the terminal or the file, and its line is dated at once but
// formatted on the writer's thread. The writer wakes for the first request
// line of a batch and gathers the lines that follow for kGather before it
// writes them, so a busy server wakes it a few times a second, not once a
// call; any other line (start, stop, trouble) is written at once.
// Every line queued before a clean stop (the end of main, exit) is written
// before the process ends.
class LogWriter {
public:
    LogWriter() : thread_([this] { drain(); }) {}
    ~LogWriter() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void add(std::string text) { queue(Line{std::chrono::system_clock::now(), std::move(text), std::nullopt}, true); }
    void add(const remote::RequestLog& entry) { queue(Line{std::chrono::system_clock::now(), {}, entry}, false); }

private:
    static constexpr std::chrono::milliseconds kGather{20};

    struct Line {
        std::chrono::system_clock::time_point at;
        std::string text;
        std::optional<remote::RequestLog> request;  // formatted when written
    };

    void queue(Line line, bool now) {
        bool wake = now;
        {
            const std::lock_guard lock(mutex_);
            wake = wake || pending_.empty();
            urgent_ = urgent_ || now;
            pending_.push_back(std::move(line));
        }
        if (wake) wake_.notify_one();
    }

    void drain() {
        std::vector<Line> lines;
        std::string batch;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (pending_.empty() && stopping_) return;
            wake_.wait_for(lock, kGather, [this] { return stopping_ || urgent_; });
            urgent_ = false;
            lines.swap(pending_);
            lock.unlock();
            for (const Line& line : lines) {
                stamps_.append(batch, line.at);
                batch += ' ';
                if (line.request) remote::appendLog(batch, *line.request);
                else batch += line.text;
                batch += '\n';
            }
            std::fwrite(batch.data(), 1, batch.size(), stderr);
            std::fflush(stderr);
            batch.clear();
            lines.clear();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Line> pending_;
    bool urgent_ = false;  // a line other than a request's is queued: no gathering
    bool stopping_ = false;
    Timestamps stamps_;   // the writer's thread only
    std::thread thread_;  // last: starts once the rest is ready
};

LogWriter& logWriter() {
    static LogWriter writer;
    return writer;
}

}  // namespace

void logLine(const std::string& text) { logWriter().add(text); }

std::function<void(const remote::RequestLog&)> stderrRequestLog() {
    return [](const remote::RequestLog& entry) { logWriter().add(entry); };
}

}  // namespace appserver
