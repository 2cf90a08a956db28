#pragma once
// The bare limits of a round trip, for comparison with remote::Server in the
// same run: one route answering a fixed "pong" answer with nothing behind it,
// on the same HTTP libraries (Beast, as our server; cpp-httplib, as the
// server before it) and the same client.
#include <memory>

namespace bench {

// Serves every request on loopback from ioThreads I/O threads, each with its
// own context, answering inline.
class BareBeastServer {
public:
    explicit BareBeastServer(unsigned ioThreads);
    ~BareBeastServer();
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class BareHttplibServer {
public:
    BareHttplibServer();
    ~BareHttplibServer();
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bench
