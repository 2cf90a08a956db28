#pragma once
// A raw TCP connection to a loopback server, for clients that misbehave on
// purpose: bytes sent as given, answers read as they come.
#include <chrono>
#include <string>
#include <string_view>

namespace test_support {

class RawConnection {
public:
    // Connects to 127.0.0.1:port, from the loopback address `from` when
    // given ("127.0.0.2": another client address on this machine).
    explicit RawConnection(int port, const std::string& from = "");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const noexcept { return fd_ >= 0; }
    // False when the bytes could not all be sent (the server closed).
    bool send(std::string_view bytes);
    // Ends the sending side, as a client that has nothing more to say.
    void finishSending();
    // One HTTP answer, head and Content-Length body; "" when none comes
    // within the timeout or the connection ends first.
    std::string readAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when the server ends the connection within the timeout; what it
    // sends before is kept for readAnswer.
    bool closedWithin(std::chrono::milliseconds timeout);
    // True when an answer's first byte is waiting (without reading it).
    bool answerWaiting();
    void close();
    // Ends the connection with a reset instead of a close, as a client that crashed.
    void reset();

private:
    // Reads what is there within the timeout; false once the connection ended.
    bool fill(std::chrono::milliseconds timeout);

    int fd_ = -1;
    bool ended_ = false;
    std::string pending_;
};

// The status of an answer ("HTTP/1.1 405 ..." gives 405), 0 for none.
int statusOf(const std::string& answer);

}  // namespace test_support
