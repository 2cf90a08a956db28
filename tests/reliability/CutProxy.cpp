/*
 * Relays TCP connections to a server on the same machine and breaks them on request. One acceptor
 * thread takes clients and starts a relay thread for each, which opens its own connection to the
 * server and copies bytes both ways. Tests arm faults through atomic counters; a relay claims one
 * when a request or an answer begins. The set of open sockets lets the destructor wake relays, so
 * sockets are registered on opening and removed in the same locked step that closes them.
 */
#include "tests/reliability/CutProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace rel {

namespace {

// Upper bound on one wait in poll, and so on how long an idle loop takes to notice stop_.
constexpr int kPollMs = 50;

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Sends everything; false when the peer is gone.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a vanished peer an error return; otherwise SIGPIPE could end the
        // whole test process. send may also take only part of the data, hence the loop.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

CutProxy::CutProxy(std::string targetHost, int targetPort)
    : targetHost_(std::move(targetHost)), targetPort_(targetPort) {
    // Relay connects through loopback() and uses only the port, so another host would be silently
    // ignored without this check.
    if (targetHost_ != "127.0.0.1") throw std::invalid_argument("the proxy relays to 127.0.0.1 only");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("proxy: no socket");
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(listener_);
        throw std::runtime_error("proxy: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(a.sin_port);
    // Started last, because the thread uses listener_ at once.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The order matters: the acceptor must end first so that no new relay or socket appears, then the
// sockets are shut down, and only then are the relays joined.
CutProxy::~CutProxy() {
    stop_ = true;
    acceptor_.join();
    {
        const std::lock_guard lock(mutex_);
        // shutdown ends a blocked send or recv but leaves the descriptor open; the relay that owns
        // it still closes it in Untrack.
        for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    // No relay is added once the acceptor has ended.
    for (std::thread& t : relays_) t.join();
    ::close(listener_);
}

void CutProxy::AcceptLoop() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        // A timeout or an error goes back to the stop_ check, so the thread never blocks in accept
        // while nobody connects.
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Registered before its relay starts, so the socket is in the set from the beginning.
        Track(client);
        const std::lock_guard lock(mutex_);
        relays_.emplace_back([this, client] { Relay(client); });
    }
}

// Claims one armed fault for exactly one caller. With the counter at 1 and two relays asking, one
// exchange succeeds; the other reloads n as 0 and returns false, so the counter is never taken
// below zero.
bool CutProxy::TakeOne(std::atomic<int>& armed) {
    int n = armed.load();
    while (n > 0) {
        if (armed.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

void CutProxy::Track(int fd) {
    const std::lock_guard lock(mutex_);
    open_.insert(fd);
}

void CutProxy::Untrack(int fd) {
    const std::lock_guard lock(mutex_);
    open_.erase(fd);
    ::close(fd);
}

void CutProxy::Relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = loopback(targetPort_);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (server >= 0) ::close(server);
        Untrack(client);  // the client sees the server unreachable
        return;
    }
    Track(server);
    const int one = 1;
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    char buf[64 * 1024];
    bool requestStarted = false;  // bytes of a request passed since the last answer
    bool answerStarted = false;
    std::size_t cutAfter = 0;
    bool cutting = false;
    while (!stop_) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, kPollMs) <= 0) continue;
        // Any event counts, including hang-up and error: recv then returns 0 or less and the loop
        // ends.
        if (p[0].revents != 0) {
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            // Checked only on the first bytes of a request, so one large request read in several
            // pieces uses up one fault. The bytes were read but are not forwarded.
            if (!requestStarted && TakeOne(dropRequests_)) {
                ++requestsDropped_;
                break;
            }
            requestStarted = true;
            answerStarted = false;
            if (!sendAll(server, buf, static_cast<std::size_t>(n))) break;
        }
        if (p[1].revents != 0) {
            const ssize_t n = ::recv(server, buf, sizeof buf, 0);
            if (n <= 0) break;
            // The first bytes after a request start a new answer, and the choice to cut is made
            // once for all of it.
            if (!answerStarted) {
                answerStarted = true;
                requestStarted = false;
                cutting = TakeOne(cutAnswers_);
                cutAfter = keep_;
            }
            if (cutting) {
                // With 16 bytes to keep and pieces of 10 and 500, the first passes 10 and leaves
                // 6, the second passes 6 and the cut follows. With 0 to keep, nothing is passed
                // and the cut comes at once.
                const std::size_t pass = std::min(cutAfter, static_cast<std::size_t>(n));
                sendAll(client, buf, pass);
                cutAfter -= pass;
                if (cutAfter == 0) {
                    std::function<void()> then;
                    {
                        // Copied under the lock but run outside it, so a slow callback does not
                        // hold up other relays and may itself call CutAnswers.
                        const std::lock_guard lock(mutex_);
                        then = afterCut_;
                    }
                    // Runs before the sockets are closed, so when the callback kills the server,
                    // that has been done by the time the client sees its connection end.
                    if (then) then();
                    ++answersCut_;
                    break;
                }
                continue;
            }
            if (!sendAll(client, buf, static_cast<std::size_t>(n))) break;
        }
    }
    Untrack(server);
    Untrack(client);
}

}  // namespace rel
