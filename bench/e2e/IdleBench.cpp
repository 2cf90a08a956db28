// Thousands of connected clerks: the appserver on its default settings with
// 2,000 idle keep-alive connections (each calls Sys.Ping every 4 s, below
// the server's keep-alive limit, at least three times, and is otherwise
// idle) and 32 clerks
// working, next to the same 32 clerks without the idle ones, in one run.
// Targets: every call answered, the active clerks' p99 <= 2 x their p99
// without the idle connections, appserver threads <= 2 x cores, appserver
// peak resident size <= 150 MB. Prints a table and the verdicts; --json FILE
// writes them.
#include "Actions.h"

#include "tests/support/ServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <tuple>

namespace {

using namespace e2e;

// The connections that are idle but for a ping now and then, driven by one
// thread. A server accepts a limited number of connections per client
// address: they come from several loopback addresses (127.0.0.2, .3, ...),
// `perAddress` each, as clerks on many machines would.
class IdleFleet {
public:
    IdleFleet(int port, int count, int perAddress) : port_(port), count_(count), perAddress_(perAddress) {}
    // Joins the thread before the members it uses go away. This also covers an exception thrown in
    // main between start and stop, because destroying a joinable std::thread ends the program.
    ~IdleFleet() { stop(); }

    // The thread works on this object through the captured pointer, so the fleet must stay where
    // it is until stop has returned.
    void start() {
        thread_ = std::thread([this] { run(); });
    }
    // May be called twice, as main does explicitly and the destructor does again: the second call
    // finds nothing to join. The thread looks at stop_ once per pass of its ping loop, so the join
    // takes roughly one epoll timeout, but it must first finish opening connections.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // True once every connection had its first ping answered.
    bool waitConnected(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        // A failed connect also ends the wait, since connected_ can then no longer reach count_.
        // The failure itself reaches the verdict through connectFailed.
        return changed_.wait_for(lock, limit, [&] { return connected_ == count_ || failed_; });
    }

    // Each ping that went out adds one to sent. refused covers two cases: an answer that was not a
    // 200 with "pong" in it, and a connection that ended while its ping was still waiting.
    struct Counts {
        long long sent = 0, answered = 0, refused = 0, closedByServer = 0, connectFailed = 0;
    };
    // Returns a copy made under the lock, so main sees figures that belong together while the
    // thread is still counting.
    Counts counts() {
        const std::lock_guard lock(mutex_);
        return counts_;
    }

private:
    // Touched by the fleet's own thread alone, so its fields need no lock. An fd of -1 marks a
    // connection that never opened or was closed; the loops skip it and it is not reopened.
    struct Conn {
        int fd = -1;
        std::string in;
        bool waiting = false;  // a ping sent, its answer not read
        bool everAnswered = false;
        Clock::time_point nextPing;
    };

    // The Content-Length must stay equal to the body's size: {"args":[]} is 11 bytes. A changed
    // body needs a changed number, or the server would wait for more bytes or take the rest for a
    // new request.
    static constexpr const char* kPing =
        "POST /Sys/Ping HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n"
        "{\"args\":[]}";

    int open(int i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl((127u << 24) | static_cast<unsigned>(2 + i / perAddress_));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port_));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The connect runs while the socket is still blocking, so its result is final here. Only
        // afterwards does the socket become non-blocking, which read needs in order to stop when
        // no more bytes are there.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            return -1;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return fd;
    }

    // False means the connection is to be given up, and run then closes it. MSG_NOSIGNAL turns a
    // write to a closed peer into an error return instead of a SIGPIPE that would end the
    // benchmark.
    bool send(Conn& c) {
        const std::size_t n = std::char_traits<char>::length(kPing);
        // A small request into an empty socket buffer goes whole.
        if (::send(c.fd, kPing, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return false;
        // While this is set run sends no further ping here, so at most one answer is outstanding
        // and take never has to match answers to requests.
        c.waiting = true;
        const std::lock_guard lock(mutex_);
        ++counts_.sent;
        return true;
    }

    // Reads what arrived; true while the connection is usable.
    bool read(Conn& c) {
        char buf[4096];
        // Reads until the socket is empty. Bytes that arrived ahead of a close are already in c.in
        // when the zero return reports it, so the caller can still count that answer.
        for (;;) {
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.in.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) return false;
            // An empty non-blocking socket is the normal end of the loop; other errors make the
            // connection unusable.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }

    // One whole answer in the buffer: taken off and counted.
    void take(Conn& c) {
        // An answer may arrive in pieces. Until the blank line and the whole body are there, the
        // bytes stay in c.in and the next read adds to them.
        const auto end = c.in.find("\r\n\r\n");
        if (end == std::string::npos) return;
        std::string head = c.in.substr(0, end);
        // Header names may come in either case, so the whole head is lowered. That includes the
        // status line, which is why it is compared with "http/1.1 200" below.
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return std::tolower(ch); });
        // Stays 0 when the answer names no length; the body is then taken as empty and the ping
        // counts as refused. The 15 below is the length of "content-length:", and stoul skips the
        // space after it.
        std::size_t length = 0;
        if (const auto at = head.find("content-length:"); at != std::string::npos)
            length = std::stoul(head.substr(at + 15));
        // The 4 is the blank line "\r\n\r\n" itself. With a head of 100 bytes and a length of 20,
        // the answer is whole at 124 bytes.
        if (c.in.size() < end + 4 + length) return;
        const std::string body = c.in.substr(end + 4, length);
        const bool ok = head.rfind("http/1.1 200", 0) == 0 && body.find("\"pong\"") != std::string::npos;
        c.in.erase(0, end + 4 + length);
        c.waiting = false;
        const std::lock_guard lock(mutex_);
        ok ? ++counts_.answered : ++counts_.refused;
        // Counts each connection once, at its first good answer, so connected_ equals count_ only
        // when all of them have been served. Later pings change only the totals.
        if (ok && !c.everAnswered) {
            c.everAnswered = true;
            ++connected_;
            changed_.notify_all();
        }
    }

    // The thread's whole life: open the connections one after the other, register them with epoll,
    // then alternate between sending due pings and reading answers until stopped, and close what
    // is left.
    void run() {
        std::vector<Conn> conns(static_cast<std::size_t>(count_));
        // Taken once before the connects, so the schedule does not shift with the time they need.
        // With 2,000 connections number 1 is due after 2 ms and number 1999 after 3,998 ms; those
        // whose time has passed by the end of the connects are pinged in the first pass.
        const auto now = Clock::now();
        for (int i = 0; i < count_; ++i) {
            Conn& c = conns[static_cast<std::size_t>(i)];
            c.fd = open(i);
            // Spread the pings over the period.
            c.nextPing = now + std::chrono::milliseconds(4000LL * i / count_);
            if (c.fd < 0) {
                const std::lock_guard lock(mutex_);
                ++counts_.connectFailed;
                failed_ = true;
                changed_.notify_all();
            }
        }
        // epoll: the kernel reports the few connections with an answer, so
        // the benchmark's own cost does not grow with the idle ones.
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        for (std::size_t i = 0; i < conns.size(); ++i) {
            if (conns[i].fd < 0) continue;
            epoll_event ev{};
            ev.events = EPOLLIN;
            // The event carries the index into conns, which keeps its size from here on, so the
            // index stays valid until the loop ends.
            ev.data.u64 = i;
            ::epoll_ctl(ep, EPOLL_CTL_ADD, conns[i].fd, &ev);
        }
        std::vector<epoll_event> ready(256);
        while (!stop_) {
            const auto t = Clock::now();
            for (Conn& c : conns) {
                if (c.fd < 0 || c.waiting || t < c.nextPing) continue;
                // Counted from the time of this pass, not from the planned time, so a connection
                // that fell behind does not send several pings in a row to catch up.
                c.nextPing = t + std::chrono::milliseconds(4000);
                if (!send(c)) close(c);
            }
            // The 50 ms limit bounds how late a due ping is noticed and how long a stop request
            // goes unseen. If more than 256 connections are ready, the others are still reported
            // by the next call.
            const int n = ::epoll_wait(ep, ready.data(), static_cast<int>(ready.size()), 50);
            for (int k = 0; k < n; ++k) {
                Conn& c = conns[ready[static_cast<std::size_t>(k)].data.u64];
                if (c.fd < 0) continue;
                const bool open = read(c);
                // Runs before the close, so that an answer followed directly by the server's close
                // counts as answered and clears waiting; otherwise close would count the same ping
                // as refused.
                take(c);
                if (!open) close(c);
            }
        }
        ::close(ep);
        for (Conn& c : conns)
            if (c.fd >= 0) ::close(c.fd);
    }

    // Inside the class this name hides the system call, hence the :: in front of the real one.
    // Closing the descriptor also takes it out of the epoll set.
    void close(Conn& c) {
        ::close(c.fd);
        c.fd = -1;
        const std::lock_guard lock(mutex_);
        ++counts_.closedByServer;
        if (c.waiting) ++counts_.refused;  // its ping got no answer
    }

    const int port_, count_, perAddress_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards connected_, failed_ and counts_, which the fleet's thread writes and main reads.
    std::mutex mutex_;
    std::condition_variable changed_;
    int connected_ = 0;
    bool failed_ = false;
    Counts counts_;
};

// A process's thread count and peak resident size, sampled while it works.
class Sampler {
public:
    // Members are initialised in the order they are declared, so thread_ must stay last: the
    // thread reads pid_, stop_ and peakThreads_ as soon as it starts.
    explicit Sampler(pid_t pid) : pid_(pid), thread_([this] { run(); }) {}
    ~Sampler() {
        stop_ = true;
        thread_.join();
    }
    int peakThreads() const { return peakThreads_; }

private:
    void run() {
        while (!stop_) {
            // Opened anew in each pass to get current values. Once the process is gone no line is
            // read and the peak so far is kept.
            std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("Threads:", 0) == 0)
                    peakThreads_ = std::max(peakThreads_.load(), std::stoi(line.substr(8)));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    pid_t pid_;
    std::atomic<bool> stop_{false};
    std::atomic<int> peakThreads_{0};
    std::thread thread_;
};

// The column widths match those of the header line that main prints; change both together.
void print(const Figures& f) {
    std::printf("%-10s %-6s %-52s %6d %7zu %9.3f %9.3f %10.1f\n", f.backend.c_str(), f.kind.c_str(), f.action.c_str(),
                f.clerks, f.count, f.p50, f.p99, f.perSecond);
}

}  // namespace

int main(int argc, char** argv) {
    int idle = 2000, clerks = 32, reps = 100, perAddress = 250, rounds = 3;
    std::string jsonOut;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // False for the last argument, so an option without its value falls through to the usage
        // text.
        const bool value = i + 1 < argc;
        if (value && a == "--idle") idle = std::atoi(argv[++i]);
        else if (value && a == "--clerks") clerks = std::atoi(argv[++i]);
        else if (value && a == "--reps") reps = std::atoi(argv[++i]);
        else if (value && a == "--per-address") perAddress = std::atoi(argv[++i]);
        else if (value && a == "--json") jsonOut = argv[++i];
        else if (value && a == "--rounds") rounds = std::max(1, std::atoi(argv[++i]));
        else {
            std::cerr << "usage: idle_bench [--idle N] [--clerks N] [--reps ACTIONS_PER_CLERK] [--per-address N] "
                         "[--rounds N] [--json FILE]\n"
                         "  --per-address  idle connections per loopback source address (default 250)\n";
            return 2;
        }
    }
    try {
        test_support::ServerConfig config;
        config.initDemo = true;
        config.threads = 0;  // the server's default
        test_support::ServerProcess server(config);
        std::string brand, tree;
        {
            // Drops as many characters as the prefix "sqlite:" has. The block closes this session
            // before the load starts, so it does not share the database with the measured calls.
            soci::session s(soci::sqlite3, "db=" + server.db().substr(7));
            brand = clerkBrand(s);
            tree = clerkTreeCode(s);
        }
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        std::vector<Figures> rows;
        rows.reserve(4);  // add() hands out references into it
        // Called exactly four times, and the references saveA to verifyI are read until the
        // verdicts are made. A fifth row needs a larger reserve, or growing the vector would leave
        // them dangling.
        const auto add = [&](Figures f, const std::string& action) -> const Figures& {
            f.backend = "sqlite";
            f.kind = "action";
            f.action = action;
            print(f);
            rows.push_back(f);
            return rows.back();
        };
        const auto clerk = [&](int) { return newClerk(server.connect(), brand, tree); };
        const auto save = [](Clerk& k, int) { saveItem(k); };
        const auto verify = [](Clerk& k, int) { call(*k.client, "GetItEntregaMerc", {kBranch, k.number}); };
        std::printf("%-10s %-6s %-52s %6s %7s %9s %9s %10s\n", "database", "kind", "action", "clerks", "count",
                    "p50 ms", "p99 ms", "per s");
        const std::string suffix = " + " + std::to_string(idle) + " idle connections";
        // Lives across all rounds, so the peak covers the phases with and without idle
        // connections.
        Sampler sampler(server.pid());
        // The machine's other load drifts: rounds without and with the idle
        // connections alternate, and each row is the round of median p99.
        std::vector<Figures> saveAlone, verifyAlone, saveIdle, verifyIdle;
        IdleFleet::Counts idleCounts;
        bool connected = true;
        for (int round = 0; round < rounds; ++round) {
            saveAlone.push_back(measure<Clerk>(clerks, reps, clerk, save));
            verifyAlone.push_back(measure<Clerk>(clerks, reps, clerk, verify));
            // Created after the two runs without idle connections and destroyed at the end of the
            // round, so the next round starts without them again.
            IdleFleet fleet(server.port(), idle, perAddress);
            fleet.start();
            // The wait stands on the left so that it runs in each round; with the operands
            // swapped, one earlier failure would skip it.
            connected = fleet.waitConnected(std::chrono::seconds(60)) && connected;
            saveIdle.push_back(measure<Clerk>(clerks, reps, clerk, save));
            verifyIdle.push_back(measure<Clerk>(clerks, reps, clerk, verify));
            // Every idle connection pings at least three times a round, also
            // when the clerks were quick.
            const auto until = Clock::now() + std::chrono::seconds(30);
            // The sum over the fleet is compared: 6,000 pings for 2,000 connections. Closed
            // connections send no more, so the sum may never get there, and the time limit ends
            // the wait.
            while (fleet.counts().sent < 3LL * idle && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            fleet.stop();
            // Read after stop has joined the thread, so these figures are final. Each round has a
            // new fleet that counts from zero, hence the sums.
            const IdleFleet::Counts c = fleet.counts();
            idleCounts.sent += c.sent;
            idleCounts.answered += c.answered;
            idleCounts.refused += c.refused;
            idleCounts.closedByServer += c.closedByServer;
            idleCounts.connectFailed += c.connectFailed;
        }
        // Sorts its own copy and returns one whole round, so p50, p99 and rate in a row belong
        // together. Three rounds give index 1, the middle; four also give index 1, the lower of
        // the two middle ones. The option's minimum of one round keeps the vector from being
        // empty.
        const auto median = [](std::vector<Figures> v) {
            std::sort(v.begin(), v.end(), [](const Figures& x, const Figures& y) { return x.p99 < y.p99; });
            return v[(v.size() - 1) / 2];
        };
        const Figures& saveA = add(median(saveAlone), "save item (4 calls)");
        const Figures& verifyA = add(median(verifyAlone), "verify items (1 call)");
        const Figures& saveI = add(median(saveIdle), "save item (4 calls)" + suffix);
        const Figures& verifyI = add(median(verifyIdle), "verify items (1 call)" + suffix);
        std::printf("idle connections: %s\n", connected ? "all connected and answered" : "NOT all connected");
        const long long peakKib = peakResidentKib(server.pid());
        const int threads = sampler.peakThreads();

        struct Verdict {
            std::string target, figure;
            bool met;
        };
        std::vector<Verdict> verdicts;
        char text[300];
        // Closed connections alone do not fail this target: a close with a ping outstanding is
        // already in refused, and one between pings lost no call.
        const bool allAnswered = connected && idleCounts.answered == idleCounts.sent && idleCounts.refused == 0 &&
                                 idleCounts.connectFailed == 0;
        std::snprintf(text, sizeof text,
                      "%d idle connections: %lld pings sent, %lld answered, %lld unanswered or refused, %lld closed by "
                      "the server, %lld could not connect; the active clerks' %zu actions all answered",
                      idle, idleCounts.sent, idleCounts.answered, idleCounts.refused, idleCounts.closedByServer,
                      idleCounts.connectFailed, (saveI.count + verifyI.count) * static_cast<std::size_t>(rounds));
        verdicts.push_back({"2,000 idle connections + 32 active clerks: every call answered", text, allAnswered});
        for (const auto& [alone, with, name] :
             {std::tuple{saveA, saveI, "save item"}, std::tuple{verifyA, verifyI, "verify items"}}) {
            std::snprintf(text, sizeof text, "%s p99 %.3f ms with the idle connections vs %.3f ms without = %.2f x",
                          name, with.p99, alone.p99, with.p99 / alone.p99);
            verdicts.push_back({"active p99 <= 2 x their p99 without the idle ones", text, with.p99 <= 2 * alone.p99});
        }
        std::snprintf(text, sizeof text, "peak %d threads, %d cores", threads, cores);
        verdicts.push_back({"appserver threads <= 2 x cores", text, threads <= 2 * cores});
        std::snprintf(text, sizeof text, "peak resident %.1f MiB", static_cast<double>(peakKib) / 1024);
        // The limit is in decimal megabytes while the figure is printed in MiB: 150,000,000 bytes
        // are about 143.05 MiB, so a printed 145.0 misses the target.
        verdicts.push_back({"appserver RSS <= 150 MB", text, peakKib * 1024 <= 150LL * 1000 * 1000});

        json out = {{"rows", json::array()}, {"targets", json::array()}};
        for (const Figures& f : rows)
            out["rows"].push_back({{"backend", f.backend},
                                   {"action", f.action},
                                   {"kind", f.kind},
                                   {"clerks", f.clerks},
                                   {"count", f.count},
                                   {"p50_ms", f.p50},
                                   {"p99_ms", f.p99},
                                   {"per_second", f.perSecond}});
        bool all = true;
        for (const Verdict& v : verdicts) {
            std::printf("target: %s: %s: %s\n", v.target.c_str(), v.figure.c_str(), v.met ? "met" : "NOT MET");
            out["targets"].push_back(
                {{"target", v.target}, {"backend", "sqlite"}, {"figure", v.figure}, {"met", v.met}});
            all = all && v.met;
        }
        if (!jsonOut.empty()) std::ofstream(jsonOut) << out.dump(2) << '\n';
        (void)all;
    } catch (const std::exception& e) {
        std::cerr << "idle_bench: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
