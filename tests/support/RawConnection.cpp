#include "tests/support/RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace test_support {

RawConnection::RawConnection(int port, const std::string& from) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    if (!from.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        // A failed bind resets fd_ to -1, so the steps below are skipped and connected() is false.
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) close();
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) close();
    const int yes = 1;
    if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

RawConnection::~RawConnection() { close(); }

void RawConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void RawConnection::reset() {
    if (fd_ < 0) return;
    const linger now{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close();
}

bool RawConnection::send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
        // One call may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
        // a closed peer into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return fd_ >= 0;
}

void RawConnection::finishSending() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

bool RawConnection::fill(std::chrono::milliseconds timeout) {
    if (fd_ < 0 || ended_) return false;
    pollfd p{fd_, POLLIN, 0};
    // A timeout also returns true: it means not ended, not that bytes came, so callers watch the
    // clock themselves.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return true;
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
}

std::string RawConnection::readAnswer(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    };
    for (;;) {
        const auto headEnd = pending_.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            std::size_t length = 0;
            const auto at = pending_.find("Content-Length: ");
            if (at != std::string::npos && at < headEnd) length = std::stoul(pending_.substr(at + 16));
            // With headEnd at 60 and a length of 5, whole is 60 + 4 + 5 = 69; bytes from 69 on
            // belong to the next answer.
            const std::size_t whole = headEnd + 4 + length;
            if (pending_.size() >= whole) {
                std::string answer = pending_.substr(0, whole);
                pending_.erase(0, whole);
                return answer;
            }
        }
        if (left().count() <= 0 || !fill(left())) return {};
    }
}

bool RawConnection::closedWithin(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (!fill(left)) return true;
    }
    return ended_ || fd_ < 0;
}

bool RawConnection::answerWaiting() {
    // A zero timeout takes just what has already arrived; it moves into pending_, where readAnswer
    // still finds it.
    fill(std::chrono::milliseconds(0));
    return !pending_.empty();
}

int statusOf(const std::string& answer) {
    // In "HTTP/1.1 405" the code fills positions 9 to 11, so 12 characters are the least that can
    // hold it.
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
    return std::stoi(answer.substr(9, 3));
}

}  // namespace test_support
