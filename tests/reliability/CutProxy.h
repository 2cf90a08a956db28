#pragma once
// A TCP relay on 127.0.0.1 between a client and the application server that
// can break a connection where a network would: before the request reaches
// the server, or in the middle of the answer (after the server did the
// work). Faults are armed for the next requests or answers, in any thread.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace rel {

class CutProxy {
public:
    CutProxy(std::string targetHost, int targetPort);
    ~CutProxy();
    CutProxy(const CutProxy&) = delete;
    CutProxy& operator=(const CutProxy&) = delete;

    int port() const noexcept { return port_; }

    // The next `n` answers are passed on up to `keep` bytes; then `then`
    // runs (on the relay's thread, e.g. to kill the server) and both
    // connections are closed.
    void CutAnswers(int n, std::size_t keep = 16, std::function<void()> then = {}) {
        {
            const std::lock_guard lock(mutex_);
            afterCut_ = std::move(then);
        }
        keep_ = keep;
        cutAnswers_ = n;
    }
    // The next `n` requests are dropped: the client's connection is closed
    // before anything reaches the server.
    void DropRequests(int n) { dropRequests_ = n; }

    int AnswersCut() const noexcept { return answersCut_; }
    int RequestsDropped() const noexcept { return requestsDropped_; }

private:
    void AcceptLoop();
    void Relay(int client);
    bool TakeOne(std::atomic<int>& armed);
    void Track(int fd);
    void Untrack(int fd);

    std::string targetHost_;
    int targetPort_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> cutAnswers_{0};
    std::atomic<int> dropRequests_{0};
    std::atomic<std::size_t> keep_{16};
    std::atomic<int> answersCut_{0};
    std::atomic<int> requestsDropped_{0};
    std::mutex mutex_;
    std::function<void()> afterCut_;   // guarded by mutex_
    std::set<int> open_;               // sockets to shut down when stopping
    std::vector<std::thread> relays_;  // guarded by mutex_
    std::thread acceptor_;
};

}  // namespace rel
