#pragma once
// A relay between the screens and a real appserver: every call is forwarded
// as it is and its arguments are recorded, so a test can check what a screen
// sent. Stopping the relay is a real connection failure for the screens.
#include "remote/Client.h"
#include "remote/Server.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace import_test {

struct RecordedCall {
    std::string method;
    std::vector<nlohmann::json> args;
};

class Relay {
public:
    Relay(const std::string& upstreamHost, int upstreamPort);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    int port() const { return port_; }
    // Stops serving: calls made afterwards cannot connect.
    void stop();

    // The calls of `method`, in the order they arrived.
    std::vector<RecordedCall> calls(const std::string& method) const;
    // Forgets the calls and the holds.
    void clear();

    // A call of `method` with `args` waits until `others` other calls of that
    // method arrived since clear() (before it or after it), and is then
    // forwarded, or refused with `refusal` when that is not empty. A call still waiting after a minute goes on, and
    // stalled() tells it.
    void hold(const std::string& method, nlohmann::json args, std::size_t others, std::string refusal = {});
    bool stalled() const;

private:
    struct Hold {
        std::string method;
        nlohmann::json args;
        std::size_t others;
        std::string refusal;
    };
    nlohmann::json forward(const std::string& module, const std::string& method, remote::Args& args);
    std::size_t countLocked(const std::string& method) const;

    std::unique_ptr<remote::Client> upstream_;
    std::unique_ptr<remote::Server> server_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<RecordedCall> calls_;
    std::vector<Hold> holds_;
    bool stalled_ = false;
};

}  // namespace import_test
