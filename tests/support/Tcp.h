#pragma once
// What the kernel says of this machine's IPv4 TCP sockets (/proc/net/tcp),
// for tests that wait on a connection's state instead of sleeping.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct TcpSocket {
    int localPort = 0;
    int remotePort = 0;
    int state = 0;              // 1 established, 8 close-wait, 10 listen, ...
    unsigned long rxQueue = 0;  // bytes received and not yet read
};

inline std::vector<TcpSocket> tcpSockets() {
    std::vector<TcpSocket> out;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string slot, local, remote, state, queues;
        words >> slot >> local >> remote >> state >> queues;
        const auto port = [](const std::string& address) {
            return static_cast<int>(std::strtol(address.substr(address.find(':') + 1).c_str(), nullptr, 16));
        };
        TcpSocket s;
        s.localPort = port(local);
        s.remotePort = port(remote);
        s.state = static_cast<int>(std::strtol(state.c_str(), nullptr, 16));
        s.rxQueue = std::strtoul(queues.substr(queues.find(':') + 1).c_str(), nullptr, 16);
        out.push_back(s);
    }
    return out;
}

// Waits until `holds` is true of the sockets; false when it is not within `timeout`.
inline bool waitForSockets(const std::function<bool(const std::vector<TcpSocket>&)>& holds,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (holds(tcpSockets())) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// No connection the server on `port` accepted is still open on its side.
inline bool noConnectionsServedOn(const std::vector<TcpSocket>& sockets, int port) {
    for (const TcpSocket& s : sockets)
        if (s.localPort == port && s.state == 1) return false;
    return true;
}

}  // namespace test_support
