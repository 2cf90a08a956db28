#pragma once
// A relay between the screens and a real appserver: every call is forwarded
// as it is and its arguments are recorded, so a test can check what a screen
// sent. Stopping the relay is a real connection failure for the screens.
#include "remote/Client.h"
#include "remote/Server.h"

#include <nlohmann/json.hpp>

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
    void clear();

private:
    nlohmann::json forward(const std::string& module, const std::string& method, remote::Args& args);

    std::unique_ptr<remote::Client> upstream_;
    std::unique_ptr<remote::Server> server_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<RecordedCall> calls_;
};

}  // namespace import_test
