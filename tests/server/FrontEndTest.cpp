// The HTTP front end of the real appserver against clients that misbehave on
// purpose: slow, idle and half-open connections, bodies that never end or
// arrive late, pipelined requests and framing that two readers could take
// differently. Raw sockets play the hostile clients; a normal client must go
// on being served, and nothing the hostile ones send may run.
#include "tests/server/TestPki.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using test_support::RawConnection;
using test_support::ServerConfig;
using test_support::ServerProcess;
using test_support::statusOf;
using namespace std::chrono_literals;

constexpr int kHostile = 32;  // twice as many as the old server's workers
const std::string kPing = R"({"args":[]})";

std::string post(const std::string& path, const std::string& body, const std::string& extra = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Connections that send a request over and over, `step` bytes at a time
// every `period`, from a thread of their own: one byte every 100 ms trickles
// it, well within any per-read timeout.
class Tricklers {
public:
    Tricklers(int port, int n, std::string request, std::size_t step = 1, std::chrono::milliseconds period = 100ms)
        : request_(std::move(request)) {
        for (int i = 0; i < n; ++i) connections_.push_back(std::make_unique<RawConnection>(port));
        thread_ = std::thread([this, step, period] {
            for (std::size_t at = 0; !stop_; at = (at + step) % request_.size()) {
                for (auto& c : connections_) c->send(std::string_view(request_).substr(at, step));
                std::this_thread::sleep_for(period);
            }
        });
    }
    ~Tricklers() {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::unique_ptr<RawConnection>>& connections() { return connections_; }

private:
    std::string request_;
    std::vector<std::unique_ptr<RawConnection>> connections_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A client in a hurry: an answer that does not come in 5 s is a stall.
remote::CallResult hurriedPing(const ServerProcess& server, remote::ClientOptions options) {
    options.readTimeout = 5000ms;
    options.connectTimeout = 5000ms;
    return server.connect(options)->call("Sys", "Ping", {});
}

void expectServed(const ServerProcess& server, const remote::ClientOptions& options) {
    for (int i = 0; i < 3; ++i) {
        const auto r = hurriedPing(server, options);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.result, "pong");
    }
}

std::string tokenFile(const test_support::TempDir& dir, const std::string& token) {
    const auto file = dir / "tokens";
    std::ofstream(file) << token << "\n";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    return file.string();
}

const std::string kToken = "front-end-test-token-0123456789abcdef";

TEST(FrontEnd, SlowClientsDoNotStallTheOthers) {
    ServerProcess server;  // 4 workers
    Tricklers tricklers(server.port(), kHostile, post("/Sys/Ping", kPing));
    expectServed(server, {});
}

TEST(FrontEnd, ClientsWithoutATokenDoNotStallTheOthers) {
    test_support::TempDir dir("gr-front");
    ServerConfig config;
    config.extraArgs = {"--token-file", tokenFile(dir, kToken)};
    config.client.token = kToken;
    ServerProcess server(config);
    // Each is refused and keeps its connection open, asking again every second.
    const std::string request = post("/Sys/Ping", kPing);
    Tricklers refused(server.port(), kHostile, request, request.size(), 1000ms);
    EXPECT_EQ(statusOf(refused.connections().front()->readAnswer()), 401);
    expectServed(server, config.client);
}

TEST(FrontEnd, IdleConnectionsToAnHttpsServerDoNotStallTheOthers) {
    test_support::TempDir dir("gr-front");
    test_pki::Authority ca(dir.path(), "front");
    const auto tls = ca.issue("server", "IP:127.0.0.1");
    ServerConfig config;
    config.extraArgs = {"--tls-cert", tls.cert.string(), "--tls-key", tls.key.string()};
    config.client.tls = true;
    config.client.caFile = ca.caFile().string();
    ServerProcess server(config);
    std::vector<std::unique_ptr<RawConnection>> idle;  // connected, never a handshake
    for (int i = 0; i < kHostile; ++i) idle.push_back(std::make_unique<RawConnection>(server.port()));
    expectServed(server, config.client);
}

TEST(FrontEnd, StopEndsPromptlyWithSlowAndIdleClients) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ServerConfig config;
        config.stopTimeout = 5000ms;  // SIGKILL after that, and the exit code says so
        ServerProcess server(config);
        Tricklers tricklers(server.port(), kHostile, post("/Sys/Ping", kPing));
        std::vector<std::unique_ptr<remote::Client>> idle;
        for (int i = 0; i < 8; ++i) {
            idle.push_back(server.connect());
            ASSERT_TRUE(idle.back()->call("Sys", "Ping", {}).ok);
        }
        EXPECT_EQ(server.stop(signal), 0) << server.output();
        for (auto& c : tricklers.connections()) EXPECT_TRUE(c->closedWithin(5s));
    }
}

// Sends a chunked body without end; returns the answer and how many bytes
// had been sent when it came.
std::pair<std::string, std::size_t> endlessChunkedBody(int port, const std::string& extraHeaders) {
    RawConnection c(port);
    c.send("POST /Sys/Ping HTTP/1.1\r\nHost: x\r\n" + extraHeaders + "Transfer-Encoding: chunked\r\n\r\n");
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
        while (!stop && sent < (1u << 30) && c.send(chunk)) sent += chunk.size();
    });
    const std::string answer = c.readAnswer(60s);
    const std::size_t at = sent;
    stop = true;
    c.close();
    sender.join();
    return {answer, at};
}

TEST(FrontEnd, ChunkedBodiesHoldTheSizeLimit) {
    ServerProcess server;
    // 20 MiB of JSON blanks around a valid call: the limit, not the parser, refuses it.
    std::string body = "{\"args\":[]}" + std::string(20u << 20, ' ');
    std::string chunked;
    for (std::size_t at = 0; at < body.size(); at += 1u << 20) {
        const std::string part = body.substr(at, 1u << 20);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", part.size());
        chunked += std::string(size) + "\r\n" + part + "\r\n";
    }
    chunked += "0\r\n\r\n";
    {
        RawConnection c(server.port());
        std::thread sender(
            [&] { c.send("POST /Sys/Ping HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked); });
        const std::string answer = c.readAnswer(30s);
        sender.join();
        EXPECT_EQ(statusOf(answer), 413) << answer.substr(0, 200);
        EXPECT_NE(answer.find("tamanho máximo aceito pelo servidor de aplicação (16 MiB)"), std::string::npos);
    }
    // A body without end is refused once it passes the limit, not read whole.
    const auto [answer, sent] = endlessChunkedBody(server.port(), "");
    EXPECT_EQ(statusOf(answer), 413) << answer.substr(0, 200);
    EXPECT_LT(sent, 256u << 20);
    expectServed(server, {});
    server.stop();
    EXPECT_EQ(count(server.output(), "Sys.Ping 413 failed"), 2u) << server.output();
    EXPECT_EQ(count(server.output(), "Sys.Ping 200 ok"), 1u + 3u) << server.output();  // with the readiness check
}

TEST(FrontEnd, BodiesWithoutATokenAreNeverBuffered) {
    test_support::TempDir dir("gr-front");
    ServerConfig config;
    config.extraArgs = {"--token-file", tokenFile(dir, kToken)};
    config.client.token = kToken;
    ServerProcess server(config);
    const auto [answer, sent] = endlessChunkedBody(server.port(), "");
    EXPECT_EQ(statusOf(answer), 401) << answer.substr(0, 200);
    EXPECT_LT(sent, 256u << 20);
    // A declared length over the limit is answered from the head at once.
    RawConnection c(server.port());
    c.send("POST /Sys/Ping HTTP/1.1\r\nHost: x\r\nContent-Length: 536870912\r\n\r\n{\"args\":[");
    EXPECT_EQ(statusOf(c.readAnswer()), 401);
    expectServed(server, config.client);
}

// The body of a refused request arrives after its head and holds a request
// of its own: it is dropped, never run, and never logged.
TEST(FrontEnd, BodiesOfRefusedRequestsNeverRun) {
    test_support::TempDir dir("gr-front");
    const std::string smuggled = post("/Sys/Ping", kPing, "Authorization: Bearer " + kToken + "\r\n");
    struct Case {
        const char* what;
        bool tokenServer;
        std::string head;
        int status;
    };
    const Case cases[] = {
        {"GET", false,
         "GET /Sys/Ping HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n", 405},
        {"no token", true,
         "POST /Sys/Ping HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n", 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerConfig config;
        if (c.tokenServer) {
            config.extraArgs = {"--token-file", tokenFile(dir, kToken)};
            config.client.token = kToken;
        }
        ServerProcess server(config);
        RawConnection raw(server.port());
        raw.send(c.head);
        std::this_thread::sleep_for(200ms);  // the body comes a moment later, as the attack had it
        raw.send(smuggled);
        EXPECT_EQ(statusOf(raw.readAnswer()), c.status);
        EXPECT_EQ(raw.readAnswer(1s), "");  // one answer, for the one request
        server.stop();
        const std::string log = server.output();
        EXPECT_EQ(count(log, "Sys.Ping 200"), 1u) << log;  // the readiness check
        EXPECT_EQ(count(log, " failed "), 1u) << log;
        EXPECT_EQ(log.find(kToken.substr(0, 12)), std::string::npos) << log;
    }
}

TEST(FrontEnd, PipelinedRequestsAreAnsweredInOrder) {
    ServerProcess server;
    RawConnection raw(server.port());
    raw.send(post("/Sys/Ping", kPing) + post("/Nada/Coisa", kPing) + post("/Sys/Ping", R"({"args":[1]})"));
    EXPECT_EQ(statusOf(raw.readAnswer()), 200);
    EXPECT_EQ(statusOf(raw.readAnswer()), 404);
    EXPECT_EQ(statusOf(raw.readAnswer()), 400);
    // The connection goes on serving.
    raw.send(post("/Sys/Ping", kPing));
    EXPECT_EQ(statusOf(raw.readAnswer()), 200);
}

// Framing that a proxy in front could read otherwise: 400, and the
// connection ends, so that nothing can hide behind it.
TEST(FrontEnd, LenientFramingIsRefusedAndTheConnectionClosed) {
    ServerProcess server;
    const std::string length = "Content-Length: " + std::to_string(kPing.size()) + "\r\n";
    const std::string head = "POST /Sys/Ping HTTP/1.1\r\nHost: x\r\n";
    struct Case {
        const char* what;
        std::string request;
    };
    const Case cases[] = {
        {"both Content-Length and Transfer-Encoding",
         head + length + "Transfer-Encoding: chunked\r\n\r\nb\r\n" + kPing + "\r\n0\r\n\r\n"},
        {"two different Content-Lengths", head + length + "Content-Length: 3\r\n\r\n" + kPing},
        {"the same Content-Length twice", head + length + length + "\r\n" + kPing},
        {"a list as Content-Length", head + "Content-Length: 11, 11\r\n\r\n" + kPing},
        {"a NUL in a header value", head + "X-Note: a" + std::string(1, '\0') + "b\r\n" + length + "\r\n" + kPing},
        {"a control character in a header value", head +
                                                      "X-Note: a\x01"
                                                      "b\r\n" +
                                                      length + "\r\n" + kPing},
        {"another transfer coding", head + "Transfer-Encoding: gzip\r\n\r\n" + kPing},
        {"a Content-Length that is no number", head + "Content-Length: abc\r\n\r\n" + kPing},
        {"a negative Content-Length", head + "Content-Length: -1\r\n\r\n" + kPing},
        {"a Content-Length with a sign", head + "Content-Length: +11\r\n\r\n" + kPing},
        {"bytes after the JSON document", post("/Sys/Ping", kPing + R"( {"args":[1]})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection raw(server.port());
        raw.send(c.request);
        const std::string answer = raw.readAnswer();
        EXPECT_EQ(statusOf(answer), 400) << answer;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
        EXPECT_TRUE(raw.closedWithin(5s));
    }
    server.stop();
    EXPECT_EQ(count(server.output(), "Sys.Ping 200"), 1u) << server.output();  // the readiness check
}

TEST(FrontEnd, ConnectionsAreCappedPerClientAndInAll) {
    ServerConfig config;
    config.extraArgs = {"--max-connections", "12", "--max-connections-per-client", "8"};
    ServerProcess server(config);
    const auto served = [&](const std::string& from) {
        RawConnection c(server.port(), from);
        return c.send(post("/Sys/Ping", kPing)) && statusOf(c.readAnswer(5s)) == 200;
    };
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 8; ++i) held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.1"));
    {
        RawConnection ninth(server.port(), "127.0.0.1");
        EXPECT_TRUE(ninth.closedWithin(5s));
    }
    EXPECT_TRUE(served("127.0.0.2"));  // another address still gets in
    for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
    {
        RawConnection thirteenth(server.port(), "127.0.0.3");
        EXPECT_TRUE(thirteenth.closedWithin(5s));
    }
    held.resize(6);  // some leave: room again
    bool again = false;
    for (int i = 0; i < 100 && !again; ++i) {
        again = served("127.0.0.1");
        if (!again) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(again);
    server.stop();
    EXPECT_NE(server.output().find("too many connections from 127.0.0.1 (limit 8)"), std::string::npos)
        << server.output();
}

}  // namespace
