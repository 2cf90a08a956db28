// Calls made ahead on extra connections: answers in order, by-reference
// write-backs, a refusal that stops the calls after it, calls in flight ended
// when the caller stops early, connections kept for the next batch, and the
// connection's own path when it is not open, against a real server runtime.
#include "Fixture.h"

#include "host/services/NetConnection.h"

#include "remote/MethodError.h"
#include "remote/Server.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using host::TCallsAhead;
using host::TNetConnection;

const char* kModule = "Test.rdmAhead";

// "Echo"(n, text by reference): answers n * 10 and makes the text "n:<text>".
// n == refused is refused; n >= heldFrom waits until released (or a minute,
// a guard against a caller that never lets go).
class AheadServer {
public:
    AheadServer() {
        remote::ServerOptions options;
        options.threads = 8;
        options.log = [this](const remote::RequestLog& entry) {
            {
                const std::lock_guard lock(mutex_);
                peers_.push_back(entry.peer);
            }
            changed_.notify_all();
        };
        server_ = std::make_unique<remote::Server>(options);
        server_->add(kModule, "Echo", 2, [this](remote::Args& args) { return Echo(args); });
        port_ = server_->start();
    }
    ~AheadServer() {
        Release();
        server_->stop();
    }
    AheadServer(const AheadServer&) = delete;
    AheadServer& operator=(const AheadServer&) = delete;

    int port() const { return port_; }
    void Refuse(long n) { refused_ = n; }
    void HoldFrom(long n) { heldFrom_ = n; }
    void Release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    std::vector<long> Arrived() {
        const std::lock_guard lock(mutex_);
        return arrived_;
    }
    // A held call waited for the guard: nobody let go of it.
    bool Stalled() {
        const std::lock_guard lock(mutex_);
        return stalled_;
    }
    // The connections the answers [from, to) went out on, in the order
    // they were written.
    std::set<std::string> Peers(std::size_t from, std::size_t to) {
        const std::lock_guard lock(mutex_);
        return {peers_.begin() + static_cast<long>(from), peers_.begin() + static_cast<long>(to)};
    }
    // Waits (with the same guard) until `count` calls have arrived.
    bool WaitForArrivals(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return arrived_.size() >= count; });
    }
    // ... until `count` answers were written (and logged with their peer).
    bool WaitForLogs(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return peers_.size() >= count; });
    }
    // The next calls 0 to count-1 are each answered only once all of them
    // arrived: they are in flight at once, so on that many connections.
    void Gather(long count) {
        const std::lock_guard lock(mutex_);
        gather_ = count;
        gatherUntil_ = arrived_.size() + static_cast<std::size_t>(count);
    }

private:
    remote::Result Echo(remote::Args& args) {
        const long n = args[0].get<long>();
        {
            std::unique_lock lock(mutex_);
            arrived_.push_back(n);
            changed_.notify_all();
            if (n < gather_ &&
                !changed_.wait_for(lock, std::chrono::minutes(1), [this] { return arrived_.size() >= gatherUntil_; }))
                stalled_ = true;
            if (n >= heldFrom_ && !changed_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; }))
                stalled_ = true;
        }
        if (n == refused_) throw remote::MethodError("Chamada " + std::to_string(n) + " recusada.");
        args[1] = std::to_string(n) + ":" + args[1].get<std::string>();
        return nlohmann::json(n * 10);
    }

    std::unique_ptr<remote::Server> server_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<long> arrived_;
    std::vector<std::string> peers_;
    bool stalled_ = false;
    long gather_ = 0;
    std::size_t gatherUntil_ = 0;
    long refused_ = -1;
    long heldFrom_ = 1 << 30;
    bool released_ = false;
};

class CallsAheadTest : public HostTest {
protected:
    TNetConnection* Connection(const std::string& module = kModule) {
        auto* net = tk::Application().Create<TNetConnection>("netAhead" + std::to_string(++count_));
        net->SetServerName(module);
        net->SetThrowException(false);
        net->SetHost("127.0.0.1");
        net->SetPort(server_.port());
        return net;
    }

    // Calls Echo(0..count-1, "t<i>"), the texts by reference into `texts`.
    static std::vector<TCallsAhead::Call> Calls(std::size_t count, std::vector<std::string>& texts) {
        texts.assign(count, "");
        std::vector<TCallsAhead::Call> calls;
        for (std::size_t i = 0; i < count; ++i) {
            texts[i] = "t" + std::to_string(i);
            calls.push_back({{static_cast<long>(i), host::ByRef(texts[i])}, {}});
        }
        return calls;
    }

    AheadServer server_;
    int count_ = 0;
};

TEST_F(CallsAheadTest, AnswersComeInOrderOverSeveralConnectionsKeptForTheNextCalls) {
    TNetConnection* net = Connection();
    net->Open();
    std::set<std::string> first;
    for (int batch = 0; batch < 2; ++batch) {
        SCOPED_TRACE(batch);
        server_.Gather(3);
        std::vector<std::string> texts;
        {
            TCallsAhead ahead(*net, "Echo", Calls(12, texts), remote::ResultForm::Value, 3, 4);
            for (std::size_t i = 0; i < ahead.Size(); ++i) {
                const host::TServerResult r = ahead.Next();
                ASSERT_TRUE(r.ok) << r.error;
                EXPECT_EQ(r.result, nlohmann::json(static_cast<long>(i) * 10));
                EXPECT_EQ(texts[i], std::to_string(i) + ":t" + std::to_string(i));
            }
        }
        const std::vector<long> arrived = server_.Arrived();
        EXPECT_EQ(arrived.size(), 12u * (batch + 1)) << "each call sent once";
        EXPECT_EQ(std::set<long>(arrived.begin() + 12 * batch, arrived.end()).size(), 12u);
        ASSERT_TRUE(server_.WaitForLogs(12u * (batch + 1)));
        EXPECT_FALSE(server_.Stalled());
        if (batch == 0) {
            first = server_.Peers(0, 12);
            EXPECT_EQ(first.size(), 3u);
        } else {
            EXPECT_EQ(server_.Peers(12, 24), first) << "the second batch on the connections of the first";
        }
    }
}

TEST_F(CallsAheadTest, ARefusalStopsTheCallsAfterItAndCallsInFlightEndWithTheirOwner) {
    // Call 3 is refused; from 4 on the server holds the calls that arrive.
    server_.Refuse(3);
    server_.HoldFrom(4);
    TNetConnection* net = Connection();
    net->Open();
    std::vector<std::string> texts;
    const std::string expected = net->AppServer().Call("Echo", {3L, "x"}).error;
    ASSERT_EQ(expected, "Chamada 3 recusada.");
    {
        TCallsAhead ahead(*net, "Echo", Calls(10, texts), remote::ResultForm::Value, 2, 2);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(ahead.Next().ok);
        const host::TServerResult refused = ahead.Next();
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(refused.refused);
        EXPECT_EQ(refused.error, expected);
        EXPECT_EQ(texts[3], "t3") << "no write-back of a refused call";
        // Call 4 may have gone on the other connection before the refusal
        // came back; it is held there. Leaving the scope ends it.
    }
    const std::vector<long> arrived = server_.Arrived();
    for (const long n : arrived) EXPECT_LE(n, 4) << "sent past the refusal and the window";
    server_.Release();
    EXPECT_FALSE(server_.Stalled()) << "the owner waited for the call in flight";

    // The connection itself is untouched.
    server_.HoldFrom(1 << 30);
    EXPECT_EQ(net->AppServer().Call("Echo", {5L, "y"}).result, nlohmann::json(50));
}

TEST_F(CallsAheadTest, StoppingEarlyEndsTheCallsInFlight) {
    // Every call from 1 on is held by the server until the test releases it:
    // the owner, stopping after the first answer, must not wait for them.
    server_.HoldFrom(1);
    TNetConnection* net = Connection();
    net->Open();
    std::vector<std::string> texts;
    {
        TCallsAhead ahead(*net, "Echo", Calls(6, texts), remote::ResultForm::Value, 3, 3);
        ASSERT_TRUE(ahead.Next().ok);
        ASSERT_TRUE(server_.WaitForArrivals(3));
    }
    EXPECT_EQ(texts[1], "t1");
    server_.Release();
    EXPECT_FALSE(server_.Stalled()) << "the owner waited for the calls in flight";
    EXPECT_TRUE(net->AppServer().Call("Echo", {1L, "z"}).ok);
}

TEST_F(CallsAheadTest, WithoutAnOpenConnectionOrExtraConnectionsEachCallIsTheConnectionsOwn) {
    struct Case {
        const char* name;
        const char* module;
        bool open;
        std::size_t connections;
        const char* error;  // nullptr: answered
    } cases[] = {
        {"not open: opened by the first call", kModule, false, 3, nullptr},
        {"no extra connection", kModule, true, 0, nullptr},
        {"no module", "", true, 3, "O módulo do servidor de aplicação não foi informado na conexão '"},
    };
    std::size_t logged = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TNetConnection* net = Connection(c.module);
        if (c.open) net->Open();
        std::vector<std::string> texts;
        TCallsAhead ahead(*net, "Echo", Calls(3, texts), remote::ResultForm::Value, c.connections, 2);
        for (std::size_t i = 0; i < ahead.Size(); ++i) {
            const host::TServerResult r = ahead.Next();
            if (c.error) {
                EXPECT_FALSE(r.ok);
                EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
            } else {
                ASSERT_TRUE(r.ok) << r.error;
                EXPECT_EQ(texts[i], std::to_string(i) + ":t" + std::to_string(i));
            }
        }
        EXPECT_TRUE(net->Connected());
        if (!c.error) {
            logged += ahead.Size();
            ASSERT_TRUE(server_.WaitForLogs(logged));
            EXPECT_EQ(server_.Peers(logged - ahead.Size(), logged).size(), 1u) << "the connection's own";
        }
    }
}

}  // namespace
