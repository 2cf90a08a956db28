#include "remote/Server.h"

#include "remote/Access.h"
#include "remote/JsonRead.h"
#include "remote/Signals.h"
#include "remote/Wire.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

namespace remote {

using nlohmann::json;

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;

// What the request log and the answer of one request carry.
struct Outcome {
    unsigned status = 200;
    std::string body;
    std::vector<std::pair<http::field, std::string>> headers;
    // True only when the method returned normally. A method's own refusal has status 200 as well,
    // so the status alone does not tell success.
    bool ok = false;
    // For the log only; it can name a cause that the client is not told.
    std::string detail;
    bool close = false;  // the connection ends after this answer
};

json failure(const std::string& message) { return json{{"ok", false}, {"error", message}}; }

std::string dumpAnswer(const json& body) {
    // Invalid UTF-8 can only come from our own data; replacing it keeps the
    // answer of a call that already happened.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The message goes to the client and the log, the note to the log alone.
Outcome refusal(unsigned status, const std::string& message, std::string note = {}) {
    Outcome o;
    o.status = status;
    o.body = dumpAnswer(failure(message));
    o.detail = message + note;
    return o;
}

// How long a method's calls take, learned from every call, so that an I/O
// thread runs one at once when the method's calls are short: no hand-off to a
// worker, no worker woken, no worker watching for it. A method is short while
// the running mean of its calls (the newest weighing 1/8, each counted up to
// kCounted) is within kShortMean, and none took longer than kLongCall within
// kLongMemory. So a method that is short for most arguments and long for some
// (a large read) goes to the workers for its next calls after a long one: for
// about ten calls after one of a few milliseconds (a call preempted on a busy
// machine, too), for a second after a longer one. A method starts out long:
// its first calls go to a worker. Calls are timed on every thread at once; an
// update lost to a race moves the mean a little.
class CallLength {
public:
    static constexpr std::chrono::microseconds kShortMean{100};
    static constexpr std::chrono::microseconds kCounted{16 * kShortMean};
    static constexpr std::chrono::milliseconds kLongCall{5};
    static constexpr std::chrono::seconds kLongMemory{1};

    bool isShort(Clock::time_point now) const {
        return meanNs_.load(std::memory_order_relaxed) <= ns(kShortMean) &&
               ns(now.time_since_epoch()) >= longUntilNs_.load(std::memory_order_relaxed);
    }

    void saw(Clock::duration took, Clock::time_point now) {
        const std::int64_t t = ns(took);
        const std::int64_t mean = meanNs_.load(std::memory_order_relaxed);
        meanNs_.store(mean + (std::min(t, ns(kCounted)) - mean) / 8, std::memory_order_relaxed);
        if (t > ns(kLongCall))
            longUntilNs_.store(ns((now + kLongMemory).time_since_epoch()), std::memory_order_relaxed);
    }

private:
    template <class Duration>
    static constexpr std::int64_t ns(Duration d) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    }

    std::atomic<std::int64_t> meanNs_{ns(2 * kShortMean)};
    std::atomic<std::int64_t> longUntilNs_{0};
};

struct Method {
    Method(std::size_t count, Handler handler, bool byValue)
        : argc(count), fn(std::move(handler)), changesArgs(!byValue) {}
    std::size_t argc;
    Handler fn;
    bool changesArgs;  // false: its handler reads them as const, none go back
    mutable CallLength length;
};

// An OpenSSL error code as text (reason codes only, no data).
std::string tlsErrorText(unsigned long code) {
    if (code == 0) return "unknown TLS error";
    // ERR_error_string_n cuts a long text to the buffer and always terminates it.
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The first queued OpenSSL error, emptying the queue.
unsigned long takeTlsError() {
    // OpenSSL queues errors per thread. One left behind could be reported as the cause of a later,
    // unrelated failure on the same thread.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    return code;
}

std::string tlsError() { return tlsErrorText(takeTlsError()); }

// A key protected by a passphrase cannot be used: without this OpenSSL would
// ask for the passphrase on the terminal.
int noPassphrase(char*, int, int, void*) { return 0; }

// Throws a message fit for the operator on the first problem. The certificate is loaded before the
// key, because OpenSSL compares a key with the certificate already in the context.
void setUpTls(SSL_CTX& ctx, const ServerOptions& o) {
    ERR_clear_error();
    SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_default_passwd_cb(&ctx, noPassphrase);
    if (SSL_CTX_use_certificate_chain_file(&ctx, o.tlsCertFile.c_str()) != 1) {
        throw std::runtime_error("cannot use the TLS certificate " + o.tlsCertFile + " (" + tlsError() + ")");
    }
    const std::string mismatch = "the TLS key " + o.tlsKeyFile + " does not belong to the certificate " + o.tlsCertFile;
    // Loading the key already does the comparison, so a key of another certificate shows up here
    // and is told apart from an unreadable one by its reason code.
    if (SSL_CTX_use_PrivateKey_file(&ctx, o.tlsKeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        const unsigned long code = takeTlsError();
        throw std::runtime_error(ERR_GET_REASON(code) == X509_R_KEY_VALUES_MISMATCH
                                     ? mismatch
                                     : "cannot use the TLS key " + o.tlsKeyFile + " (" + tlsErrorText(code) +
                                           "); it must be a PEM key without a passphrase");
    }
    if (SSL_CTX_check_private_key(&ctx) != 1) {
        ERR_clear_error();
        throw std::runtime_error(mismatch);
    }
}

// Both files or neither: one alone is a configuration error, while with neither the result is
// empty and the server speaks plain HTTP.
std::optional<ssl::context> makeTlsContext(const ServerOptions& o) {
    if (o.tlsCertFile.empty() != o.tlsKeyFile.empty()) {
        throw std::invalid_argument("TLS needs both a certificate file and a key file");
    }
    if (o.tlsCertFile.empty()) return std::nullopt;
    std::optional<ssl::context> ctx;
    ctx.emplace(ssl::context::tls_server);
    setUpTls(*ctx->native_handle(), o);
    return ctx;
}

// Whether the address only takes connections from this machine.
bool loopback(const asio::ip::address& a) {
    // An IPv4 loopback address written in IPv6 form is not the IPv6 loopback, so it is turned back
    // into IPv4 before it is judged.
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
    return a.is_loopback();
}

// Takes the largest unit that divides the size exactly: 67108864 gives 64 MiB, 2048 gives 2 KiB,
// and 1500 stays 1500 bytes, so the limit shown is never rounded.
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024;
    if (bytes >= kKiB * kKiB && bytes % (kKiB * kKiB) == 0) return std::to_string(bytes / kKiB / kKiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// 30000 ms gives 30 s, while 1500 ms stays in milliseconds because it is no whole number of
// seconds.
std::string secondsText(std::chrono::milliseconds d) {
    const auto ms = d.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

// "/Module/Method" split in two valid names, or false.
bool splitCallPath(const std::string& path, std::string& module, std::string& method) {
    // Four characters is the least that two slashes and two names of one character need.
    if (path.size() < 4 || path.front() != '/') return false;
    const auto slash = path.find('/', 1);
    if (slash == std::string::npos) return false;
    // In "/Sys/Ping" the second slash is at 4, so the module is the 3 characters from 1 and the
    // method starts at 5. A further slash stays in the method name, for validName to judge. Both
    // outputs are written even when the result is false.
    module = path.substr(1, slash - 1);
    method = path.substr(slash + 1);
    return wire::validName(module) && wire::validName(method);
}

// The value of one hexadecimal digit in either case; -1 tells targetPath that the '%' starts no
// escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a request target: the query cut off, %XX decoded (a '%' that
// starts no escape stays as it is).
std::string targetPath(std::string_view target) {
    // Without a '?' find gives npos, and substr then keeps the whole target.
    target = target.substr(0, target.find('?'));
    std::string path;
    path.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        // Both digits must be there: a target that ends in "%4" keeps those two characters as they
        // are.
        if (target[i] == '%' && i + 2 < target.size()) {
            const int high = hexValue(target[i + 1]);
            const int low = hexValue(target[i + 2]);
            if (high >= 0 && low >= 0) {
                // "%41" gives 4 * 16 + 1 = 65, the letter A. Decoding happens once: "%2541"
                // becomes "%41" and is not decoded again.
                path.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        path.push_back(target[i]);
    }
    return path;
}

// Beast's string_view can be Boost's own type, hence the conversion. The bytes still belong to the
// message and must not be used after it is gone.
std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// An empty text is no number, and a sign or a blank fails too, as in "+5".
bool digitsOnly(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool controlFree(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        // Without the cast, bytes from 0x80 up could be negative and would be taken for control
        // characters.
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7f);
    });
}

// Where the JSON document at the start of an invalid body ends when what
// follows it made the body invalid; 0 when the document itself is invalid.
std::size_t documentEnd(const std::string& body) {
    try {
        const json whole = json::parse(body);
    } catch (const json::parse_error& e) {
        // The parser's byte count includes the character it stopped at, so the text before it is
        // byte - 1 long. For {}x it stops at 3, and the first 2 bytes are a document. An error
        // inside the document also gives a position, so the prefix has to be accepted by itself.
        if (e.byte >= 2 && e.byte - 1 <= body.size() && json::accept(std::string_view(body).substr(0, e.byte - 1))) {
            return e.byte - 1;
        }
    } catch (const json::exception&) {}
    return 0;
}

// The body of a refused request, read to keep the connection in step and
// dropped as it comes.
struct DiscardBody {
    // Empty, because no byte of the body is kept.
    struct value_type {};
    struct reader {
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type&) {}
        void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
        template <class Buffers>
        std::size_t put(const Buffers& buffers, beast::error_code& ec) {
            ec = {};
            // Reports every byte as taken, so the parser moves on through the body and its size
            // limit still counts them.
            return asio::buffer_size(buffers);
        }
        void finish(beast::error_code& ec) { ec = {}; }
    };
};

using Head = http::request_parser<http::empty_body>;
using CallParser = http::request_parser<http::string_body>;
using DropParser = http::request_parser<DiscardBody>;
using Answer = http::response<http::string_body>;

// What a request still arriving gets once the server is stopping, and how
// long a closed connection's late bytes are drained so the answer is not
// lost to a reset.
constexpr std::chrono::milliseconds kStopGrace{500};
constexpr std::chrono::milliseconds kLinger{2000};
constexpr std::size_t kLingerBytes = 64u * 1024u * 1024u;
constexpr std::size_t kReadChunk = 16u * 1024u;
// The largest answer the worker that ran its call writes itself; a larger
// one's writing takes far longer than a wake-up of its connection's thread.
constexpr std::size_t kWriteHereMax = 64u * 1024u;

// An I/O thread that waits for an event it expects soon (an answer from a
// worker, a body, the next request) polls for it instead of blocking in the
// kernel: a blocked thread costs a wake-up, which takes longer than the
// event itself at a steady rate of calls. A poll costs CPU for as long as it
// runs, though, so the thread learns how soon its event usually comes and
// polls only while that pays: a running mean of the waits it saw (the newest
// weighing 1/8, each counted up to four times the limit, so a few long waits
// stop the polling at once), and a poll of twice that mean, up to the limit,
// only while the mean is within half the limit. A wait that ended in a
// wake-up counts too, so polling starts again once events come soon again.
// A thread polls only after it had something to do, and never longer than
// the limit, so an idle server sleeps.
class PollBudget {
public:
    explicit PollBudget(std::chrono::microseconds limit) : limit_(limit), mean_(limit / 4) {}

    // How long to poll for the next event; zero: block at once.
    Clock::duration next() const {
        if (mean_ > limit_ / 2) return Clock::duration::zero();
        return std::min<Clock::duration>(limit_, 2 * mean_);
    }

    void saw(Clock::duration waited) {
        const Clock::duration counted = std::min<Clock::duration>(waited, 4 * limit_);
        mean_ += (counted - mean_) / 8;
    }

private:
    Clock::duration limit_;
    Clock::duration mean_;
};

// What a polling thread does between two looks: the processor's spin-wait
// hint, which frees the core's other hyper-thread and saves power.
void relax() {
    for (int i = 0; i < 16; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
}

// The most an I/O thread polls its loop.
constexpr std::chrono::microseconds kPollLimit{200};

// Set for the call a thread runs, for callerIdentity().
thread_local std::string currentCaller;

}  // namespace

// Refers to the thread's own string: empty where no CallerScope is open, and changed again when
// the current one ends. Copy it to use it later or on another thread.
const std::string& callerIdentity() { return currentCaller; }

// Keeps the identity it replaces, so scopes can nest; the inner one must end first and on the same
// thread.
CallerScope::CallerScope(std::string caller) : previous_(std::exchange(currentCaller, std::move(caller))) {}

CallerScope::~CallerScope() { currentCaller = std::move(previous_); }

std::size_t defaultWorkerThreads() {
    // May be 0 when the number of cores is unknown, and without a worker no call would ever run.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

std::size_t defaultIoThreads() { return std::max<std::size_t>(1, defaultWorkerThreads() / 2); }

void appendLog(std::string& out, const RequestLog& entry) {
    char number[32];
    const auto put = [&out, &number](long long n, int digits = 1) {
        const auto end = std::to_chars(number, number + sizeof number, n).ptr;
        out.append(static_cast<std::size_t>(std::max<long long>(0, digits - (end - number))), '0');
        out.append(number, end);
    };
    out.append(entry.call).push_back(' ');
    put(entry.status);
    out.append(entry.ok ? " ok " : " failed ");
    // Milliseconds with three decimals, as "%.3f" of the microseconds / 1000.
    const long long us = entry.duration.count();
    if (us >= 0) {
        put(us / 1000);
        out.push_back('.');
        put(us % 1000, 3);
    } else {
        std::snprintf(number, sizeof number, "%.3f", static_cast<double>(us) / 1000.0);
        out.append(number);
    }
    out.append(" ms");
    if (!entry.peer.empty()) out.append(" peer=").append(entry.peer);
    if (!entry.detail.empty()) out.append(" - ").append(wire::cleanForLog(entry.detail, 300));
}

std::string formatLog(const RequestLog& entry) {
    std::string line;
    appendLog(line, entry);
    return line;
}

namespace {

// Whether the server's calls come one at a time, as a lone clerk's do: no
// call began while another one was running within the last kMemory. Calls
// are counted while they run, wherever they run; a call's count ends before
// its answer is sent, so a clerk's next call never overlaps its last.
class CallOverlap {
public:
    static constexpr std::chrono::milliseconds kMemory{2};

    void began(Clock::time_point now) {
        if (running_.fetch_add(1, std::memory_order_relaxed) > 0)
            overlapAt_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    }
    void ended() { running_.fetch_sub(1, std::memory_order_relaxed); }

    bool oneAtATime(Clock::time_point now) const {
        return now - Clock::time_point{Clock::duration(overlapAt_.load(std::memory_order_relaxed))} >= kMemory;
    }

private:
    std::atomic<std::size_t> running_{0};
    std::atomic<Clock::rep> overlapAt_{0};
};

// The worker threads that run the calls. One worker that finds the queue
// empty watches it before it sleeps, for kWatch after its own last call or
// the server's last call, whichever came later, and a call posted while it
// watches wakes nobody. So while a clerk's calls keep coming (the receipt
// screen's come 50-300 us apart, most run on the I/O threads), the one
// worker its writing calls need is awake, and a server whose calls have
// stopped sleeps kWatch later. It watches only while the calls come one at a
// time (CallOverlap) and stops when two overlap: the spin pays for a lone
// clerk's latency, where the cores are idle anyway; once several clients'
// calls overlap, it spun through most of the time the server was not
// working, CPU that each more instance on the machine spent again. One
// watcher only: each more one spun for calls another took.
// A call may also run on the thread that read it (runHere): it then takes
// one of the workers' places while it runs, so that never more calls run at
// once than there are workers (and database sessions, one per worker), and a
// call run elsewhere never waits for a session.
class Workers {
public:
    Workers(std::size_t count, const CallOverlap& overlap)
        : overlap_(overlap), places_(static_cast<std::ptrdiff_t>(count)) {
        for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
    }

    ~Workers() { join(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Takes a worker's place for a call run on this thread, if one is free.
    bool tryRunHere() {
        noteCall();
        return places_.try_acquire();
    }
    void ranHere() { places_.release(); }

    void post(std::function<void()> job) {
        noteCall();
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        queued_.store(jobs_.size(), std::memory_order_release);
        const bool wake = jobs_.size() > (watching_ ? 1u : 0u) && sleeping_ > 0;
        lock.unlock();
        if (wake) ready_.notify_one();
    }

    // Runs what is queued, then ends the threads.
    void join() {
        {
            // The flag changes under the mutex, or a worker could test it, miss the notification
            // and sleep for good. Joining a second time, from the destructor, finds no threads
            // left.
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

private:
    static constexpr std::chrono::microseconds kWatch{300};

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (jobs_.empty() && !stopping_ && !watching_ && overlap_.oneAtATime(Clock::now())) watch(lock);
            while (jobs_.empty() && !stopping_) {
                ++sleeping_;
                ready_.wait(lock);
                --sleeping_;
            }
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            queued_.store(jobs_.size(), std::memory_order_release);
            lock.unlock();
            places_.acquire();
            job();
            job = nullptr;
            places_.release();
            lock.lock();
        }
    }

    void noteCall() { lastCall_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }

    void watch(std::unique_lock<std::mutex>& lock) {
        watching_ = true;
        lock.unlock();
        const auto mine = Clock::now() + kWatch;
        while (queued_.load(std::memory_order_acquire) == 0) {
            const auto now = Clock::now();
            const Clock::time_point server{Clock::duration(lastCall_.load(std::memory_order_relaxed))};
            if (now >= std::max(mine, server + kWatch) || !overlap_.oneAtATime(now)) break;
            std::this_thread::yield();
        }
        lock.lock();
        watching_ = false;
    }

    const CallOverlap& overlap_;
    std::counting_semaphore<> places_;
    std::atomic<Clock::rep> lastCall_{0};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::atomic<std::size_t> queued_{0};
    bool watching_ = false;
    std::size_t sleeping_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// What the core needs of a session whatever its stream type, so that plain and TLS connections fit
// in one table.
class SessionBase {
public:
    virtual ~SessionBase() = default;
    virtual void stop() = 0;
    bool counted = false;  // admitted, so its end is counted off
};

// "Module.Method", spelled out only for a message: a call that succeeds
// never needs it.
struct CallName {
    const std::string& module;
    const std::string& method;
    std::string text() const { return module + '.' + method; }
};

// The server's state, shared by its connections.
struct Core {
    explicit Core(ServerOptions o);

    ServerOptions options;
    TokenSet tokens;
    std::optional<ssl::context> tlsContext;
    std::map<std::string, std::map<std::string, Method, std::less<>>, std::less<>> methods;

    // One I/O context per I/O thread, each run by that thread alone, so a
    // connection's steps need no strand and hand nothing between I/O
    // threads; connections are dealt to them in turn.
    struct IoLoop {
        asio::io_context io{1};
        asio::executor_work_guard<asio::io_context::executor_type> keepRunning{io.get_executor()};
        // Only on the loop's own thread: the answers and bodies its
        // connections wait for, and how soon the loop's next step came when
        // it had run out of work, with and without one of those awaited.
        std::size_t awaited = 0;
        PollBudget whileAwaiting{kPollLimit};
        PollBudget otherwise{kPollLimit};
        // Set while the loop's thread blocks for its next event; read by the
        // workers, to whom a stale value only costs the other way of answering.
        std::atomic<bool> blocked{false};

        void run();
    };
    std::vector<std::unique_ptr<IoLoop>> loops;
    std::size_t nextLoop = 0;  // only on the acceptor's loop
    tcp::acceptor acceptor;
    asio::steady_timer acceptPause{acceptor.get_executor()};
    std::vector<std::thread> ioThreads;
    mutable CallOverlap overlap;  // of the calls serveTimed runs, for the workers' watch
    std::optional<Workers> workers;

    // Makes add, start and stop exclude one another. The connection tables have their own mutex,
    // which the sessions use while stop() holds this one.
    std::mutex lifecycle;
    int boundPort = 0;
    bool started = false;
    // Atomic because running() reads it without the lifecycle mutex.
    std::atomic<bool> serving{false};

    // Open connections, for the caps and for stop().
    std::mutex connections;
    std::condition_variable connectionGone;
    std::unordered_map<SessionBase*, std::weak_ptr<SessionBase>> sessions;
    // Counted by address without the port, so all connections of one machine add up. An entry that
    // falls to 0 is removed.
    std::unordered_map<std::string, std::size_t> perClient;
    std::size_t open = 0;
    bool stopping = false;
    Clock::time_point lastRefusalLog{};
    std::size_t refusalsNotLogged = 0;

    void bind();
    void accept();
    void onAccept(IoLoop& loop, tcp::socket socket);
    bool admit(const std::shared_ptr<SessionBase>& session, const std::string& client, std::string& why);
    void leave(SessionBase* session, const std::string& client);
    void logRefusedConnection(const std::string& peer, const std::string& why);
    void stop();

    std::optional<Outcome> judge(const Head::value_type& head) const;
    std::string callerOf(const Head::value_type& head) const;
    const Method* find(const std::string& module, const std::string& method) const;
    // Runs the call and learns how long its method takes; never throws.
    Outcome serveTimed(const Method* found, const std::string& module, const std::string& method,
                       const std::string& body, const std::string& caller) const;
    Outcome serveCall(const Method* found, const std::string& module, const std::string& method,
                      const std::string& body, const std::string& caller) const;
    Outcome run(const Method& m, const CallName& call, Args& args, const std::string& caller) const;
    void log(RequestLog entry) const;
    void add(const std::string& module, const std::string& method, std::size_t argc, Handler handler, bool byValue);
};

template <class Stream>
constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;

// One client connection. Every step runs on the connection's I/O thread; a
// call runs on a worker, which writes a small answer on a plain socket itself
// (answerFromWorker) and posts the rest of the step back. Requests are read
// one at a time, so pipelined requests are answered in order.
template <class Stream>
class Session final : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    template <class... StreamArgs>
    Session(Core& server, Core::IoLoop& loop, std::string client, std::string peer, StreamArgs&&... args)
        : server_(server),
          loop_(loop),
          client_(std::move(client)),
          peer_(std::move(peer)),
          stream_(std::forward<StreamArgs>(args)...),
          timer_(socket().get_executor()) {}

    ~Session() override {
        // Pending handlers hold the session, so this runs when the last of them is gone, on an I/O
        // or a worker thread. A session that admit() refused was never counted and must not be
        // counted off.
        if (counted) server_.leave(this, client_);
    }

    void start() {
        // Called from the acceptor's thread; dispatch moves the first step to the connection's own
        // I/O thread, the only one to touch the session's state apart from a running call.
        asio::dispatch(socket().get_executor(), [self = this->shared_from_this()] { self->begin(); });
    }

    void stop() override {
        // May be called from any thread. The captured reference keeps the session alive until
        // onStop has run.
        asio::dispatch(socket().get_executor(), [self = this->shared_from_this()] { self->onStop(); });
    }

private:
    // Tells onStop what it may cut short. Calling is the one open state without a deadline and
    // without a pending socket operation.
    enum class State { Handshake, Idle, Reading, Calling, Writing, Lingering, Closed };

    tcp::socket& socket() {
        if constexpr (kTls<Stream>) {
            return stream_.next_layer();
        } else {
            return stream_;
        }
    }

    // The deadline of the step in progress: when it passes, the step's
    // operations are cancelled and their handlers see expired_. One timer
    // wait runs at a time and is only moved when a deadline comes earlier
    // than it; a later deadline is taken up when the wait ends, so a request
    // costs no timer changes. The wait does not keep the session alive.
    void arm(Clock::time_point at) {
        deadline_ = at;
        expired_ = false;
        // With a wait that ends in 60 s, a deadline in 30 s moves the timer, while one in 75 s
        // leaves it and the last 15 s are waited for afterwards.
        if (!waiting_ || at < waitUntil_) wait(at);
    }
    void arm(std::chrono::milliseconds d) { arm(Clock::now() + d); }
    // A wait that is running is left alone: when it ends, it finds no deadline and is not renewed.
    void disarm() { deadline_ = Clock::time_point::max(); }

    void wait(Clock::time_point at) {
        waiting_ = true;
        waitUntil_ = at;
        timer_.expires_at(at);
        timer_.async_wait([weak = this->weak_from_this()](beast::error_code ec) {
            const auto self = weak.lock();
            // Aborted means that the timer was moved or cancelled. After a move the newer wait is
            // running, so waiting_ must stay set.
            if (!self || ec == asio::error::operation_aborted) return;
            self->waiting_ = false;
            if (self->state_ == State::Closed) return;
            if (Clock::now() < self->deadline_) {
                if (self->deadline_ != Clock::time_point::max()) self->wait(self->deadline_);
                return;
            }
            // Set before the cancel and tested by the handlers next to their error code, as an
            // operation may have succeeded just before its deadline passed.
            self->expired_ = true;
            beast::error_code ignored;
            self->socket().cancel(ignored);
        });
    }

    void begin() {
        if constexpr (kTls<Stream>) {
            state_ = State::Handshake;
            arm(server_.options.tlsHandshakeTimeout);
            stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (ec || self->expired_ || self->stopping_) return self->close();
                self->waitForRequest();
            });
        } else {
            waitForRequest();
        }
    }

    // Idle until the first byte of the next request (or one already read,
    // when requests came pipelined).
    void waitForRequest() {
        if (stopping_) return close();
        if (buffer_.size() > 0) return readHead();
        state_ = State::Idle;
        arm(server_.options.keepAliveTimeout);
        // Reads from the stream and not through the parser, so that the idle time has its own
        // limit: keepAliveTimeout runs until the first byte, requestTimeout from there.
        stream_.async_read_some(buffer_.prepare(kReadChunk),
                                [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                    // The bytes read are the start of the next head, and
                                    // async_read_header takes them from the buffer first.
                                    self->buffer_.commit(n);
                                    if (ec || self->expired_ || self->stopping_) return self->close();
                                    self->readHead();
                                });
    }

    void readHead() {
        state_ = State::Reading;
        arm(server_.options.requestTimeout);
        entry_ = RequestLog{};
        entry_.peer = peer_;
        entry_.call = "HTTP request";
        headKnown_ = false;
        keepAlive_ = true;
        head_.emplace();
        head_->header_limit(static_cast<std::uint32_t>(server_.options.maxHeaderBytes));
        head_->body_limit(server_.options.maxBodyBytes);
        beast::error_code ec;
        if (parseBuffered(*head_, ec)) return onHead(ec);
        http::async_read_header(
            stream_, buffer_, *head_,
            [self = this->shared_from_this()](beast::error_code e, std::size_t) { self->onHead(e); });
    }

    // Parses what the buffer already holds, up to the end of the head or of
    // the message; true when that is done or failed (ec), false when more
    // bytes must be read. A request that came whole in one read so costs no
    // trip through the event loop, where the read operations would post
    // their completion.
    template <class Parser>
    bool parseBuffered(Parser& parser, beast::error_code& ec) {
        ec = {};
        const auto done = [&parser] {
            if constexpr (std::is_same_v<Parser, Head>) {
                return parser.is_header_done();
            } else {
                return parser.is_done();
            }
        };
        while (buffer_.size() > 0 && !done()) {
            const std::size_t used = parser.put(buffer_.data(), ec);
            buffer_.consume(used);
            if (ec == http::error::need_more) {
                ec = {};
                return false;
            }
            if (ec) return true;
            if (used == 0) return false;
        }
        return done();
    }

    void onHead(beast::error_code ec) {
        // The logged duration starts when the head has arrived: it covers the body, the wait for a
        // worker, the call and the write, but no idle time.
        started_ = Clock::now();
        if (ec == http::error::body_limit) {
            // The head is whole; its Content-Length is over the limit.
            noteHead();
            // Judged even though the size alone would refuse it, so that a caller without an
            // accepted token gets the same 401 and does not learn the limit.
            if (auto refused = server_.judge(head_->get())) return answer(closing(std::move(*refused)));
            return answer(closing(tooLarge()));
        }
        if (ec) return readFailed(ec, "request head");
        noteHead();
        const auto& head = head_->get();
        if (auto refused = server_.judge(head)) {
            // The body of a refused request still has to be read before the next request can be,
            // unless the connection closes anyway or there is no body.
            if (!refused->close && hasBody()) {
                if (head[http::field::expect].empty()) return dropBody(std::move(*refused));
                refused->close = true;  // the client waits before it sends the body
            }
            return answer(std::move(*refused));
        }
        // judge() has accepted the same path, so the split cannot fail here and its result is not
        // needed.
        splitCallPath(path_, module_, method_);
        entry_.call = module_ + '.' + method_;
        caller_ = server_.callerOf(head);
        // Carries the parsed head over into a parser that stores the body. This works only while
        // no byte of the body has been parsed; those already received wait in buffer_.
        call_.emplace(std::move(*head_));
        head_.reset();
        // A chunked body announces no size in the head, so for it the limit takes effect while it
        // is read.
        call_->body_limit(server_.options.maxBodyBytes);
        if (beast::iequals(call_->get()[http::field::expect], "100-continue")) {
            // Static because the write refers to these bytes until it ends. The size passed on
            // leaves out the terminating zero.
            static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(stream_, asio::buffer(kContinue, sizeof kContinue - 1),
                              [self = this->shared_from_this()](beast::error_code e, std::size_t) {
                                  if (e || self->expired_) return self->close();
                                  self->readBody();
                              });
            return;
        }
        readBody();
    }

    // Needs head_ to be set. A chunked body counts as present because its length is not known in
    // advance.
    bool hasBody() const { return head_->chunked() || head_->content_length().value_or(0) > 0; }

    // Takes from the head what later steps use, because the parser is moved on or reset before the
    // answer is written.
    void noteHead() {
        const auto& head = head_->get();
        headKnown_ = true;
        const std::string verb(head.method_string());
        path_ = targetPath(view(head.target()));
        entry_.call = wire::cleanForLog(verb + ' ' + path_);
        headOnly_ = head.method() == http::verb::head;
        keepAlive_ = head.keep_alive();
    }

    void readBody() {
        beast::error_code ec;
        if (parseBuffered(*call_, ec)) return onBody(ec);
        ++loop_.awaited;
        http::async_read(stream_, buffer_, *call_, [self = this->shared_from_this()](beast::error_code e, std::size_t) {
            --self->loop_.awaited;
            self->onBody(e);
        });
    }

    void onBody(beast::error_code ec) {
        if (ec == http::error::body_limit) return answer(closing(tooLarge()));
        if (ec) return readFailed(ec, "request body");
        state_ = State::Calling;
        disarm();
        std::string body = std::move(call_->get().body());
        call_.reset();
        const Method* found = server_.find(module_, method_);
        // A call of a method whose calls are all short runs here at once:
        // the other connections of this thread wait no longer for it than
        // for a hand-off, and the call costs no other thread's time.
        if (found && found->length.isShort(Clock::now()) && server_.workers->tryRunHere()) {
            Outcome outcome = server_.serveTimed(found, module_, method_, body, caller_);
            server_.workers->ranHere();
            return answer(std::move(outcome));
        }
        ++loop_.awaited;
        server_.workers->post([self = this->shared_from_this(), found, body = std::move(body)] {
            self->answerFromWorker(self->server_.serveTimed(found, self->module_, self->method_, body, self->caller_));
        });
    }

    // On the worker that ran the call. While a call runs its connection does
    // nothing: no read or write is outstanding, and its timer touches the
    // socket only past a deadline, which a running call has none of. So when
    // the connection's thread is blocked in the kernel, the worker writes a
    // small answer into the socket itself, as far as the socket takes it
    // without waiting, and that thread is only told to go on: finish a
    // partial write, log, read the next request. The client then has its
    // answer without waiting for that thread to wake. A thread that is awake
    // (busy, or polling for this answer) takes the answer at once and writes
    // it, leaving the worker free for the next call. Only the plain socket: a
    // TLS stream's state stays on its own thread.
    void answerFromWorker(Outcome outcome) {
        if constexpr (!kTls<Stream>) {
            if (outcome.body.size() <= kWriteHereMax && loop_.blocked.load(std::memory_order_relaxed)) {
                prepare(std::move(outcome));
                const beast::error_code ec = sendNow();
                const auto wrote = Clock::now();
                asio::post(socket().get_executor(), [self = this->shared_from_this(), ec, wrote] {
                    --self->loop_.awaited;
                    self->sentFromWorker(ec, wrote);
                });
                return;
            }
        }
        asio::post(socket().get_executor(), [self = this->shared_from_this(), outcome = std::move(outcome)]() mutable {
            --self->loop_.awaited;
            self->answer(std::move(outcome));
        });
    }

    // One send of what the answer's serializer holds, without waiting; what
    // the socket did not take stays in the serializer. Would-block is no
    // error: the connection's thread writes the rest.
    beast::error_code sendNow() {
        beast::error_code ec;
        std::size_t sent = 0;
        serializer_->next(ec, [this, &sent](beast::error_code& failed, const auto& buffers) {
            std::array<iovec, 8> parts{};
            std::size_t count = 0;
            for (auto it = asio::buffer_sequence_begin(buffers);
                 it != asio::buffer_sequence_end(buffers) && count < parts.size(); ++it) {
                const asio::const_buffer part = *it;
                if (part.size() > 0) parts[count++] = iovec{const_cast<void*>(part.data()), part.size()};
            }
            msghdr message{};
            message.msg_iov = parts.data();
            message.msg_iovlen = count;
            const ssize_t n = ::sendmsg(socket().native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0) sent = static_cast<std::size_t>(n);
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                failed.assign(errno, boost::system::system_category());
        });
        if (!ec) serializer_->consume(sent);
        return ec;
    }

    // Back on the connection's thread after the worker wrote (part of) the answer.
    void sentFromWorker(beast::error_code ec, Clock::time_point wrote) {
        if (state_ == State::Closed) return;
        state_ = State::Writing;
        if (ec || serializer_->is_done()) return onWritten(ec, wrote);
        write();
    }

    // Reads the body of a refused request without storing it, then sends the refusal, so that the
    // connection stays usable for the next request.
    void dropBody(Outcome refused) {
        drop_.emplace(std::move(*head_));
        head_.reset();
        drop_->body_limit(server_.options.maxBodyBytes);
        http::async_read(
            stream_, buffer_, *drop_,
            [self = this->shared_from_this(), refused = std::move(refused)](beast::error_code ec, std::size_t) mutable {
                self->drop_.reset();
                // The rest of the body stays unread, so the connection cannot go on; the client
                // still gets the refusal first found, not a 413.
                if (ec == http::error::body_limit) return self->answer(closing(std::move(refused)));
                if (ec) return self->readFailed(ec, "request body");
                self->answer(std::move(refused));
            });
    }

    Outcome tooLarge() const {
        return refusal(413, "A chamada excede o tamanho máximo aceito pelo servidor de aplicação (" +
                                sizeText(server_.options.maxBodyBytes) + ").");
    }

    // For answers given while part of the request may be unread: on an open connection those bytes
    // would be taken for the next request.
    static Outcome closing(Outcome o) {
        o.close = true;
        return o;
    }

    // A request that could not be read whole: a client that went away or
    // stalled is closed; one that sent what is not HTTP gets 400 first.
    void readFailed(beast::error_code ec, const char* what) {
        if (expired_) {
            // On a plain socket a cancelled read leaves the sending side usable, so a 408 can
            // still go out. A TLS connection is closed without one.
            if (stopping_ || kTls<Stream>) return close();
            return answer(closing(refusal(408,
                                          "A chamada não chegou inteira ao servidor de aplicação em " +
                                              secondsText(server_.options.requestTimeout) + ".",
                                          std::string(" (") + what + " not received in time)")));
        }
        if (ec == http::error::header_limit) {
            return answer(closing(refusal(431, "Cabeçalho da chamada longo demais para o servidor de aplicação.")));
        }
        // Beast's own error category means that the bytes broke HTTP, while a socket error has
        // another category. The two exceptions are in Beast's as well but mean that the client
        // went away, and nobody would read an answer.
        const bool unreadable = ec.category() == http::make_error_code(http::error::bad_method).category() &&
                                ec != http::error::end_of_stream && ec != http::error::partial_message;
        if (!unreadable || stopping_) return close();
        answer(closing(refusal(400, "Requisição HTTP inválida.", " (" + ec.message() + ")")));
    }

    void answer(Outcome outcome) {
        if (state_ == State::Closed) return;
        state_ = State::Writing;
        prepare(std::move(outcome));
        write();
    }

    // The answer, its log entry and whether the connection ends after it.
    // Touches nothing the connection's thread may use while a call runs, so
    // the worker that ran the call may do it too.
    void prepare(Outcome outcome) {
        entry_.status = static_cast<int>(outcome.status);
        entry_.ok = outcome.ok;
        entry_.detail = std::move(outcome.detail);
        ++served_;
        close_ = outcome.close || stopping_ || headOnly_ || !keepAlive_ || served_ >= server_.options.keepAliveMaxCount;
        answer_.emplace(static_cast<http::status>(outcome.status), 11);
        answer_->set(http::field::content_type, wire::kJsonType);
        for (auto& [name, value] : outcome.headers) answer_->set(name, value);
        answer_->body() = std::move(outcome.body);
        answer_->keep_alive(!close_);
        answer_->prepare_payload();
        head_.reset();
        serializer_.emplace(*answer_);
    }

    // Writes what the serializer still holds.
    void write() {
        arm(stopping_ ? kStopGrace : server_.options.writeTimeout);
        http::async_write(stream_, *serializer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            self->onWritten(ec);
        });
    }

    void onWritten(beast::error_code ec, Clock::time_point wrote = Clock::now()) {
        serializer_.reset();
        answer_.reset();
        entry_.duration = std::chrono::duration_cast<std::chrono::microseconds>(wrote - started_);
        server_.log(std::move(entry_));
        if (ec || expired_) return close();
        if (close_) return linger();
        waitForRequest();
    }

    // Closing after an answer: the client may still be sending the request
    // it was refused for; reading it a little longer keeps the reset that
    // unread bytes cause from destroying the answer on its way.
    void linger() {
        if (stopping_) return close();
        state_ = State::Lingering;
        beast::error_code ignored;
        if constexpr (kTls<Stream>) {
            return close();
        } else {
            // Closes the sending side only: the client sees the end of the answer while its own
            // bytes are still being read.
            socket().shutdown(tcp::socket::shutdown_send, ignored);
        }
        buffer_.clear();
        arm(kLinger);
        lingerMore();
    }

    void lingerMore() {
        // The bytes are never committed, so each read reuses the same space and the buffer does
        // not grow however much arrives.
        socket().async_read_some(buffer_.prepare(kReadChunk),
                                 [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                     self->lingered_ += n;
                                     // Normally ends with the client closing its side; the
                                     // deadline, a stop of the server and the byte limit end it
                                     // otherwise.
                                     if (ec || self->expired_ || self->stopping_ || self->lingered_ > kLingerBytes) {
                                         return self->close();
                                     }
                                     self->lingerMore();
                                 });
    }

    // Runs on the I/O thread. A running call is left to finish, and answer() then sees stopping_
    // and closes after the write. Handshaking, idle and lingering connections have no answer to
    // lose and close at once.
    void onStop() {
        stopping_ = true;
        switch (state_) {
            case State::Reading:
            case State::Writing:
                // Only ever shortens: 20 s left become 500 ms, while 200 ms left stay as they are.
                if (deadline_ > Clock::now() + kStopGrace) arm(kStopGrace);
                break;
            case State::Calling:
            case State::Closed: break;
            default: close(); break;
        }
    }

    void close() {
        // Several paths can end here for one connection. Closing the socket makes a pending
        // operation fail, and its handler comes back to this test and lets go of the session.
        if (state_ == State::Closed) return;
        state_ = State::Closed;
        timer_.cancel();
        beast::error_code ignored;
        socket().shutdown(tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
    }

    Core& server_;
    Core::IoLoop& loop_;
    const std::string client_;
    const std::string peer_;
    Stream stream_;
    asio::steady_timer timer_;
    beast::flat_buffer buffer_;
    State state_ = State::Idle;
    Clock::time_point deadline_ = Clock::time_point::max();
    Clock::time_point waitUntil_{};
    bool waiting_ = false;
    bool expired_ = false;
    std::atomic<bool> stopping_{false};  // also read by the worker that writes an answer

    std::optional<Head> head_;
    std::optional<CallParser> call_;
    std::optional<DropParser> drop_;
    std::optional<Answer> answer_;
    std::optional<http::response_serializer<http::string_body>> serializer_;  // of answer_
    RequestLog entry_;
    Clock::time_point started_{};
    bool headKnown_ = false;
    bool headOnly_ = false;
    bool keepAlive_ = true;
    bool close_ = false;
    std::string path_;
    std::string module_;  // of the call, once its head was accepted
    std::string method_;
    std::string caller_;  // the call's caller identity, never its token
    std::size_t served_ = 0;
    std::size_t lingered_ = 0;
};

// Runs what is ready; out of work, polls for as long as its next step has
// lately come soon enough for that to pay (PollBudget), then blocks.
void Core::IoLoop::run() {
    for (;;) {
        if (io.poll_one() > 0) continue;
        if (io.stopped()) return;
        PollBudget& learned = awaited > 0 ? whileAwaiting : otherwise;
        const auto from = Clock::now();
        const auto until = from + learned.next();
        bool came = false;
        for (auto now = from; now < until; now = Clock::now()) {
            if (io.poll_one() > 0) {
                learned.saw(now - from);  // it came after the last look
                came = true;
                break;
            }
            if (io.stopped()) return;
            relax();
        }
        if (came) continue;
        blocked.store(true, std::memory_order_relaxed);
        const std::size_t ran = io.run_one();
        blocked.store(false, std::memory_order_relaxed);
        if (ran == 0) return;
        learned.saw(Clock::now() - from);
    }
}

std::vector<std::unique_ptr<Core::IoLoop>> makeLoops(std::size_t count) {
    std::vector<std::unique_ptr<Core::IoLoop>> loops;
    // At least one loop, because the acceptor takes the first. Each is held by pointer, as an
    // io_context cannot be moved when the vector grows.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, count); ++i) loops.push_back(std::make_unique<Core::IoLoop>());
    return loops;
}

// The order follows the members' declaration: options comes first because the others read it. Bad
// TLS files throw here, before a port is opened.
Core::Core(ServerOptions o)
    : options(std::move(o)),
      tokens(options.tokens),
      tlsContext(makeTlsContext(options)),
      loops(makeLoops(options.ioThreads == 0 ? defaultIoThreads() : options.ioThreads)),
      acceptor(loops.front()->io) {}

// Framing a proxy or another server could read differently from us is
// refused, so that no request can hide inside another one.
std::string framingProblem(const Head::value_type& head) {
    std::size_t lengths = 0;
    for (const auto& f : head) {
        if (!controlFree(view(f.value()))) return "control character in a header value";
        if (f.name() == http::field::content_length) {
            ++lengths;
            if (!digitsOnly(view(f.value()))) return "invalid Content-Length";
        }
        // A list of encodings such as "gzip, chunked" is refused too.
        if (f.name() == http::field::transfer_encoding && !beast::iequals(f.value(), "chunked")) {
            return "unsupported Transfer-Encoding";
        }
    }
    // Refused even when both give the same number.
    if (lengths > 1) return "Content-Length given twice";
    if (lengths > 0 && head.count(http::field::transfer_encoding) > 0) {
        return "both Content-Length and Transfer-Encoding";
    }
    return {};
}

// Everything that is not a well-formed call is refused from the request head,
// before its body is read. A request without an accepted token learns
// nothing else: every such refusal is the same 401.
std::optional<Outcome> Core::judge(const Head::value_type& head) const {
    // Comes before the token check because it decides where the request ends: with that in doubt
    // the connection closes whoever sent it.
    if (const std::string problem = framingProblem(head); !problem.empty()) {
        Outcome o = refusal(400, "Requisição HTTP inválida.", " (" + problem + ")");
        o.close = true;
        return o;
    }
    // Without configured tokens every caller passes. Server::start allows that only on a loopback
    // address.
    if (!tokens.empty()) {
        // A header given twice counts as none, so it cannot matter which of the two someone else
        // would read.
        const bool one = head.count(http::field::authorization) == 1;
        const std::string_view header = one ? view(head[http::field::authorization]) : std::string_view();
        const std::string_view token = bearerToken(header);
        if (!tokens.accepts(token)) {
            Outcome o = refusal(401, kAccessDenied, token.empty() ? " (no bearer token)" : " (token not accepted)");
            o.headers.emplace_back(http::field::www_authenticate, "Bearer realm=\"appserver\"");
            return o;
        }
    }
    if (head.method() != http::verb::post) {
        Outcome o = refusal(405, "O servidor de aplicação só aceita chamadas por POST.");
        o.headers.emplace_back(http::field::allow, "POST");
        return o;
    }
    const std::string path = targetPath(view(head.target()));
    std::string module;
    std::string method;
    if (!splitCallPath(path, module, method)) {
        return refusal(
            404, "Caminho inválido para uma chamada: " + wire::cleanForLog(path, 80) + ". Use /<módulo>/<método>.");
    }
    const beast::string_view encoding = head[http::field::content_encoding];
    if (!encoding.empty() && !beast::iequals(encoding, "identity")) {
        // A compressed body is never read.
        Outcome o = refusal(415, "O servidor de aplicação não aceita corpo comprimido.");
        o.close = true;
        return o;
    }
    return std::nullopt;
}

// Only for a head judge() accepted: its token is one of ours.
std::string Core::callerOf(const Head::value_type& head) const {
    // Without tokens callers cannot be told apart, and all have the empty identity.
    if (tokens.empty()) return {};
    return tokenIdentity(bearerToken(view(head[http::field::authorization])));
}

const Method* Core::find(const std::string& module, const std::string& method) const {
    const auto mod = methods.find(module);
    if (mod == methods.end()) return nullptr;
    const auto found = mod->second.find(method);
    return found == mod->second.end() ? nullptr : &found->second;
}

Outcome Core::serveTimed(const Method* found, const std::string& module, const std::string& method,
                         const std::string& body, const std::string& caller) const {
    const auto from = Clock::now();
    overlap.began(from);
    Outcome outcome;
    try {
        outcome = serveCall(found, module, method, body, caller);
    } catch (...) {
        outcome = refusal(500, kInternalError, "exception outside a call");
    }
    overlap.ended();
    if (found) {
        const auto now = Clock::now();
        found->length.saw(now - from, now);
    }
    return outcome;
}

Outcome Core::serveCall(const Method* found, const std::string& module, const std::string& method,
                        const std::string& body, const std::string& caller) const {
    const CallName call{module, method};
    if (!found) {
        if (methods.find(module) == methods.end())
            return refusal(404, "O servidor de aplicação não tem o módulo " + module + ".");
        return refusal(404, "O módulo " + module + " não tem o método " + method + ".");
    }
    if (!wire::nestingWithin(body))
        return refusal(400, "Corpo da chamada " + call.text() + " inválido: aninhamento excessivo.");
    const std::size_t argc = found->argc;
    // A well-formed body is read without a tree of its own; any other is judged in full below.
    if (std::optional<Args> args = json_read::callArgs(body)) {
        if (args->size() != argc) {
            return refusal(400, call.text() + " espera " + std::to_string(argc) + " argumento(s) e recebeu " +
                                    std::to_string(args->size()) + ".");
        }
        return run(*found, call, *args, caller);
    }
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded()) {
        // Bytes after a whole document may be a request that a proxy saw
        // framed otherwise: the connection is not trusted any further.
        if (const std::size_t end = documentEnd(body); end > 0) {
            Outcome o =
                refusal(400, "Corpo da chamada " + call.text() + " inválido: há dados depois do documento JSON.");
            o.close = true;
            return o;
        }
        return refusal(400, "Corpo da chamada " + call.text() + " inválido: não é JSON.");
    }
    if (!parsed.is_object() || !parsed.contains("args") || !parsed["args"].is_array()) {
        return refusal(400, "Corpo da chamada " + call.text() + " inválido: esperado {\"args\": [...]}.");
    }
    Args args = std::move(parsed["args"].get_ref<json::array_t&>());
    if (args.size() != argc) {
        return refusal(400, call.text() + " espera " + std::to_string(argc) + " argumento(s) e recebeu " +
                                std::to_string(args.size()) + ".");
    }
    return run(*found, call, args, caller);
}

Outcome Core::run(const Method& m, const CallName& call, Args& args, const std::string& caller) const {
    try {
        const CallerScope scope(caller);
        // Only a method that may change its arguments pays for a copy to
        // compare them with.
        const Args sent = m.changesArgs ? args : Args();
        Result result = m.fn(args);
        Outcome o;
        o.ok = true;
        // The answer is written as text: a packet the method wrote goes in as
        // it is, in its own buffer; of the arguments only those the call
        // changed go back.
        o.body = std::move(result).takeAfter(R"({"ok":true,"result":)");
        o.body += R"(,"args":)";
        if (m.changesArgs) wire::appendChangedArgs(o.body, sent, args);
        else o.body += "{}";
        o.body += '}';
        return o;
    } catch (const ArgumentError& e) {
        return refusal(400, *e.what() ? e.what() : "Argumentos inválidos para " + call.text() + ".");
    } catch (const MethodError& e) {
        const std::string message = *e.what() ? e.what() : "O servidor de aplicação recusou " + call.text() + ".";
        Outcome o = refusal(200, message);
        if (!e.change().empty()) {
            json body = failure(message);
            body["change"] = e.change();
            o.body = dumpAnswer(body);
        }
        return o;
    } catch (const json::exception& e) {
        // A value of another type or shape than the method reads.
        Outcome o = refusal(400, "Argumentos inválidos para " + call.text() + ".");
        o.detail = e.what();
        return o;
    } catch (const std::exception& e) {
        Outcome o = refusal(500, kInternalError);
        o.detail = e.what();
        return o;
    } catch (...) {
        Outcome o = refusal(500, kInternalError);
        o.detail = "unknown exception";
        return o;
    }
}

// Takes no lock, and with several I/O threads the sink can be called by more than one at once.
void Core::log(RequestLog entry) const {
    if (!options.log) return;
    try {
        options.log(entry);
    } catch (...) {
        // A failing log sink must not take the server down.
    }
}

// Tries the addresses the host resolves to in turn and keeps the first one that can be opened,
// bound and listened on.
void Core::bind() {
    tcp::resolver resolver(loops.front()->io);
    beast::error_code ec;
    const auto found = resolver.resolve(options.host, std::to_string(options.port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    const auto fail = [this] {
        return std::runtime_error("cannot listen on " + options.host + ":" + std::to_string(options.port) +
                                  " (address in use or not available)");
    };
    // The port is judged after the lookup, but nothing found is used before this test.
    if (ec || options.port < 0 || options.port > 65535) throw fail();
    for (const auto& entry : found) {
        beast::error_code e;
        acceptor.open(entry.endpoint().protocol(), e);
        if (e) continue;
        // SO_REUSEADDR only: a second server must not share the port.
        acceptor.set_option(asio::socket_base::reuse_address(true), e);
        acceptor.bind(entry.endpoint(), e);
        // Skipped when bind failed, so that its error is still in e for the next test.
        if (!e) acceptor.listen(asio::socket_base::max_listen_connections, e);
        if (!e) {
            // Read back from the socket because port 0 lets the system choose one.
            boundPort = acceptor.local_endpoint().port();
            return;
        }
        // An open acceptor cannot be opened again, so it is closed before the next address is
        // tried.
        acceptor.close(e);
    }
    throw fail();
}

void Core::accept() {
    IoLoop& loop = *loops[nextLoop];
    nextLoop = (nextLoop + 1) % loops.size();
    acceptor.async_accept(loop.io, [this, &loop](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (ec) {
            // Out of file descriptors, for instance: try again shortly
            // instead of spinning.
            acceptPause.expires_after(std::chrono::milliseconds(50));
            acceptPause.async_wait([this](beast::error_code e) {
                if (!e && acceptor.is_open()) accept();
            });
            return;
        }
        onAccept(loop, std::move(socket));
        accept();
    });
}

void Core::onAccept(IoLoop& loop, tcp::socket socket) {
    beast::error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec) return;
    const auto address = remote.address();
    const std::string client = address.is_v6() && address.to_v6().is_v4_mapped()
                                   ? asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string()
                                   : address.to_string();
    const std::string peer = client + ':' + std::to_string(remote.port());
    socket.set_option(tcp::no_delay(true), ec);
    std::shared_ptr<SessionBase> session;
    std::function<void()> start;
    if (tlsContext) {
        auto s = std::make_shared<Session<ssl::stream<tcp::socket>>>(*this, loop, client, peer, std::move(socket),
                                                                     *tlsContext);
        start = [s] { s->start(); };
        session = std::move(s);
    } else {
        auto s = std::make_shared<Session<tcp::socket>>(*this, loop, client, peer, std::move(socket));
        start = [s] { s->start(); };
        session = std::move(s);
    }
    std::string why;
    if (!admit(session, client, why)) {
        logRefusedConnection(peer, why);
        return;  // the session's socket closes with it
    }
    start();
}

// Counts and enrolls the connection, or says why it is refused.
bool Core::admit(const std::shared_ptr<SessionBase>& session, const std::string& client, std::string& why) {
    const std::lock_guard lock(connections);
    // Tested under the mutex that stop() holds while setting it: a session is either in the table
    // when stop() collects them or refused here.
    if (stopping) {
        why = "server stopping";
        return false;
    }
    if (open >= options.maxConnections) {
        why = "too many connections (limit " + std::to_string(options.maxConnections) + ")";
        return false;
    }
    // Looked up without creating an entry, so that a refusal leaves no trace in the table.
    const auto mine = perClient.find(client);
    if (mine != perClient.end() && mine->second >= options.maxConnectionsPerClient) {
        why =
            "too many connections from " + client + " (limit " + std::to_string(options.maxConnectionsPerClient) + ")";
        return false;
    }
    ++perClient[client];
    ++open;
    sessions.emplace(session.get(), session);
    // From here on the destructor calls leave(). For a session refused above that would take away
    // counts it never added.
    session->counted = true;
    return true;
}

// Called from the session's destructor, when the table's weak pointer can no longer be locked; the
// raw pointer serves only as the key.
void Core::leave(SessionBase* session, const std::string& client) {
    const std::lock_guard lock(connections);
    sessions.erase(session);
    if (auto it = perClient.find(client); it != perClient.end() && --it->second == 0) perClient.erase(it);
    --open;
    connectionGone.notify_all();
}

// One line at most every second, so that a flood of connections does not
// flood the log.
void Core::logRefusedConnection(const std::string& peer, const std::string& why) {
    {
        const std::lock_guard lock(connections);
        const auto now = Clock::now();
        // Of 100 refusals within one second the first is logged, and the next line after that
        // second mentions the 99 others.
        if (now - lastRefusalLog < std::chrono::seconds(1)) {
            ++refusalsNotLogged;
            return;
        }
        lastRefusalLog = now;
    }
    RequestLog entry;
    entry.call = "connection";
    entry.peer = peer;
    // For the log only: the connection is closed without an HTTP answer.
    entry.status = 503;
    entry.detail = "closed at once: " + why;
    std::size_t more = 0;
    {
        const std::lock_guard lock(connections);
        std::swap(more, refusalsNotLogged);
    }
    if (more > 0) entry.detail += " (" + std::to_string(more) + " more closed since the last line)";
    // Called with the mutex released, so that a slow sink does not hold up connections that come
    // or go.
    log(std::move(entry));
}

void Core::stop() {
    // The acceptor may be used by one thread at a time, so it is closed on its own loop.
    asio::dispatch(acceptor.get_executor(), [this] {
        beast::error_code ignored;
        acceptor.close(ignored);
        acceptPause.cancel();
    });
    std::vector<std::shared_ptr<SessionBase>> alive;
    {
        std::unique_lock lock(connections);
        stopping = true;
        for (auto& [raw, weak] : sessions) {
            if (auto s = weak.lock()) alive.push_back(std::move(s));
        }
    }
    // Done outside the mutex: if one of these references turns out to be the last, the destructor
    // calls leave(), which takes the same mutex.
    for (auto& s : alive) s->stop();
    // The references have to go before the wait, as a session is counted off only when it is
    // destroyed.
    alive.clear();
    {
        std::unique_lock lock(connections);
        // Running calls are not cut short, so this can take as long as the longest of them.
        connectionGone.wait(lock, [this] { return open == 0; });
    }
    // Until now the loops were needed to carry the last answers; without their work guards run()
    // returns.
    for (auto& loop : loops) loop->keepRunning.reset();
    for (auto& t : ioThreads) t.join();
    ioThreads.clear();
    // Each job held its session, so with no session left the queue is empty and this only ends the
    // threads.
    workers->join();
}

}  // namespace

struct Server::Impl : Core {
    using Core::Core;
};

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    ignoreBrokenPipes();
    // Built in for checking a connection. It goes through the same token check as every other
    // call.
    add("Sys", "Ping", 0, [](Args&) { return json("pong"); });
}

// Waits for running calls as stop() does, and returns at once when the server never ran or was
// stopped before.
Server::~Server() { stop(); }

void Server::add(const std::string& module, const std::string& method, std::size_t argc, Handler handler) {
    impl_->add(module, method, argc, std::move(handler), false);
}

void Server::addByValue(const std::string& module, const std::string& method, std::size_t argc,
                        ByValueHandler handler) {
    if (!handler) throw std::invalid_argument("remote method without handler: " + module + "." + method);
    impl_->add(
        module, method, argc, [handler = std::move(handler)](Args& args) { return handler(args); }, true);
}

void Core::add(const std::string& module, const std::string& method, std::size_t argc, Handler handler, bool byValue) {
    const std::lock_guard lock(lifecycle);
    if (started) throw std::logic_error("remote::Server::add after start");
    if (!wire::validName(module) || !wire::validName(method)) {
        throw std::invalid_argument("remote method name not usable in a path: " + module + "." + method);
    }
    if (!handler) throw std::invalid_argument("remote method without handler: " + module + "." + method);
    auto& byName = methods[module];
    if (!byName.try_emplace(method, argc, std::move(handler), byValue).second) {
        throw std::invalid_argument("remote method registered twice: " + module + "." + method);
    }
}

int Server::start() {
    const std::lock_guard lock(impl_->lifecycle);
    Impl& s = *impl_;
    if (s.started) throw std::logic_error("remote::Server::start called twice");
    s.bind();
    const int port = s.boundPort;
    if (!loopback(s.acceptor.local_endpoint().address()) && (!s.tlsContext || s.tokens.empty())) {
        beast::error_code ignored;
        s.acceptor.close(ignored);
        throw std::runtime_error("refusing to listen on " + s.options.host + ":" + std::to_string(port) +
                                 ", which other machines can reach, without TLS and access tokens");
    }
    s.started = true;
    s.workers.emplace(s.options.threads == 0 ? defaultWorkerThreads() : s.options.threads, s.overlap);
    s.accept();
    for (auto& loop : s.loops) s.ioThreads.emplace_back([&l = *loop] { l.run(); });
    s.serving = true;
    return port;
}

// Must not be called from a handler or the log sink: it waits for all sessions to end, and the one
// being served could not end before it returned.
void Server::stop() {
    const std::lock_guard lock(impl_->lifecycle);
    if (!impl_->serving) return;
    impl_->stop();
    impl_->serving = false;
}

// 0 until the port is bound; it keeps its value after the server has stopped.
int Server::port() const { return impl_->boundPort; }

bool Server::running() const { return impl_->serving; }

}  // namespace remote
