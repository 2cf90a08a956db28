// The client against peers that are not a working server: nothing listening,
// a connection that breaks, answers that are not the protocol's.
#include "remote/Client.h"

#include "data/Errors.h"
#include "data/Packet.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// A loopback listener that reads each request and answers with a fixed text
// (or closes the connection at once when the text is empty).
class RawPeer {
public:
    explicit RawPeer(std::optional<std::string> reply) : reply_(std::move(reply)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0) {
            throw std::runtime_error("cannot listen");
        }
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawPeer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    int port() const { return port_; }
    // The body of the last request read, whole.
    std::string lastBody() {
        const std::lock_guard lock(mutex_);
        return lastBody_;
    }

private:
    void serve() {
        while (!stop_) {
            const int conn = accept(fd_, nullptr, nullptr);
            if (conn < 0) return;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const auto n = read(conn, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            readBody(conn, request);
            if (!reply_) {
                // Never answers: hold the connection until the client gives up.
                while (read(conn, buf, sizeof buf) > 0) {}
            } else if (!reply_->empty()) {
                [[maybe_unused]] const auto n = write(conn, reply_->data(), reply_->size());
            }
            close(conn);
        }
    }

    // The rest of the body the request's Content-Length announces.
    void readBody(int conn, std::string& request) {
        const auto end = request.find("\r\n\r\n");
        const auto at = request.find("Content-Length: ");
        if (end == std::string::npos || at == std::string::npos) return;
        const std::size_t length = std::stoul(request.substr(at + 16));
        char buf[4096];
        while (request.size() < end + 4 + length) {
            const auto n = read(conn, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        const std::lock_guard lock(mutex_);
        lastBody_ = request.substr(end + 4);
    }

    std::optional<std::string> reply_;
    std::mutex mutex_;
    std::string lastBody_;
    int fd_ = -1;
    int port_ = 0;
    // Atomic because the destructor writes it in the test's thread while serve() reads it in its
    // own.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Builds a whole response with a length that matches the body in bytes: "Bad Gateway" gives
// Content-Length: 11. Cases that need a false length or chunks write their head by hand.
std::string http(int status, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Lets the kernel choose a port by binding to port zero, reads the number back and closes the
// socket without ever listening on it.
int unusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);  // nothing listens there now
    return ntohs(addr.sin_port);
}

TEST(Transport, NothingListeningGivesTheUnreachableMessage) {
    const int port = unusedPort();
    remote::Client client("127.0.0.1", port);
    const auto r = client.call("Ger11400.rdmEntEstRecMerc", "GetMarca", {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Não foi possível conectar ao servidor de aplicação em 127.0.0.1:" + std::to_string(port) + ".");
}

// The top-level domain "invalid" is reserved and never resolves, so the failure comes from the
// name lookup, yet the message is the one for a refused connection.
TEST(Transport, UnknownHostGivesTheUnreachableMessage) {
    remote::Client client("host.invalid", 8211);
    const auto r = client.call("Sys", "Ping", {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Não foi possível conectar ao servidor de aplicação em host.invalid:8211.");
}

TEST(Transport, BrokenOrForeignAnswersAreFailedResults) {
    struct Case {
        const char* name;
        std::optional<std::string> reply;
        std::string message;  // with PORT for the peer's port
    };
    // The call sends no arguments, so even position "0" in args is one too many. A status of 200
    // with an unusable body is an invalid answer; an error status, or ok false without a message,
    // is a refusal.
    const Case cases[] = {
        {"closes without answering", std::string(),
         "Não foi possível conectar ao servidor de aplicação em 127.0.0.1:PORT."},
        {"answers text with 200", http(200, "text/html", "<html>hello</html>"),
         "Resposta inválida do servidor de aplicação em 127.0.0.1:PORT para Sys.Ping (HTTP 200)."},
        {"answers a proxy error", http(502, "text/html", "Bad Gateway"),
         "O servidor de aplicação em 127.0.0.1:PORT recusou a chamada Sys.Ping (HTTP 502)."},
        {"answers JSON of another shape", http(200, "application/json", R"({"result": 1})"),
         "Resposta inválida do servidor de aplicação em 127.0.0.1:PORT para Sys.Ping (HTTP 200)."},
        {"loses the arguments", http(200, "application/json", R"({"ok": true, "result": 1, "args": [1]})"),
         "Resposta inválida do servidor de aplicação em 127.0.0.1:PORT para Sys.Ping (HTTP 200)."},
        {"names an argument that was not sent", http(200, "application/json", R"({"ok": true, "args": {"0": 1}})"),
         "Resposta inválida do servidor de aplicação em 127.0.0.1:PORT para Sys.Ping (HTTP 200)."},
        {"names an argument by no position", http(200, "application/json", R"({"ok": true, "args": {"x": 1}})"),
         "Resposta inválida do servidor de aplicação em 127.0.0.1:PORT para Sys.Ping (HTTP 200)."},
        {"fails without a message", http(200, "application/json", R"({"ok": false})"),
         "O servidor de aplicação em 127.0.0.1:PORT recusou a chamada Sys.Ping."},
        {"nests too deep", http(200, "application/json", std::string(100000, '[')),
         "Resposta inválida do servidor de aplicação em 127.0.0.1:PORT para Sys.Ping (HTTP 200)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(c.reply);
        remote::Client client("127.0.0.1", peer.port());
        const auto r = client.call("Sys", "Ping", {});
        EXPECT_FALSE(r.ok);
        std::string expected = c.message;
        // Every message in this table contains PORT; replace would throw if find came back with
        // npos.
        expected.replace(expected.find("PORT"), 4, std::to_string(peer.port()));
        EXPECT_EQ(r.error, expected);
    }
}

// An answer with only the changed arguments gives every argument: the others as sent.
TEST(Transport, ArgumentsNotSentBackAreAsTheyWereSent) {
    using nlohmann::json;
    // The keys in args are positions counted from zero, so "1" replaces "b" while positions 0 and
    // 2 keep what was sent.
    RawPeer peer(http(200, "application/json", R"({"ok": true, "result": "pong", "args": {"1": "novo"}})"));
    remote::Client client("127.0.0.1", peer.port());
    const auto r = client.call("Sys", "Ping", {"a", "b", json{{"fields", json::array()}}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.args, (std::vector<json>{"a", "novo", json{{"fields", json::array()}}}));
}

// The call's body is the protocol's {"args": [...]}, byte for byte what a
// tree of it prints, whatever the arguments hold.
TEST(Transport, CallBodyIsTheArgumentsInOrder) {
    RawPeer peer(http(200, "application/json", R"({"ok": true, "result": null, "args": {}})"));
    remote::Client client("127.0.0.1", peer.port());
    const std::vector<std::vector<json>> cases = {
        {},
        {"0001"},
        {"a\"b\\c\n\u0001", "ação ✓", "", nullptr, true, false},
        {-9223372036854775807LL - 1, 18446744073709551615ULL, 0.1, 1e300, -0.0},
        {json{{"fields", json::array({json{{"name", "A"}, {"type", "string"}}})}, {"rows", {{"x"}}}},
         json::array({1, json::array({2, json::object()})}), json::object()},
    };
    for (const auto& args : cases) {
        const auto r = client.call("Sys", "Ping", args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(peer.lastBody(), json({{"args", args}}).dump());
        EXPECT_EQ(r.args, args);
    }
}

// dump() escapes line breaks and the escape character, so the answer stays valid JSON and the
// client meets them only after parsing. It throws on text that is not UTF-8.
std::string failedWith(const std::string& message) {
    return http(200, "application/json", json{{"ok", false}, {"error", message}}.dump());
}

// A server that is not ours cannot make the client read without end or show
// the clerk a wall of text.
TEST(Transport, AnswersAndMessagesAreBounded) {
    struct Case {
        const char* name;
        std::string reply;
        std::size_t maxAnswerBytes;
        std::string message;  // with PORT for the peer's port
    };
    const std::string tooLarge =
        "A resposta do servidor de aplicação em 127.0.0.1:PORT para Sys.Ping excede o tamanho máximo aceito pelo "
        "programa.";
    const std::string invalid =
        "Resposta inválida do servidor de aplicação em 127.0.0.1:PORT para Sys.Ping (HTTP 200).";
    // Each chunk is 0x400 = 1024 spaces, 65536 bytes in all against a limit of 16384. No total is
    // declared, so the client can notice the excess only while reading.
    std::string chunked = "HTTP/1.1 200 X\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 64; ++i) chunked += "400\r\n" + std::string(1024, ' ') + "\r\n";
    chunked += "0\r\n\r\n";
    // The first case declares 2147483648 bytes but sends one, against a limit of 67108864.
    // Messages that are too long or hold control characters make the answer invalid; the last case
    // shows that an acceptable message reaches the caller unchanged.
    const Case cases[] = {
        {"declares 2 GB", "HTTP/1.1 200 X\r\nContent-Type: application/json\r\nContent-Length: 2147483648\r\n\r\n{",
         64u << 20, tooLarge},
        {"sends more than the limit", http(200, "application/json", std::string(8192, ' ') + "{}"), 4096, tooLarge},
        {"sends chunks past the limit", chunked, 16384, tooLarge},
        {"a message of 5000 characters", failedWith(std::string(5000, 'x')), 64u << 20, invalid},
        {"a message with a line break", failedWith("Linha um\nLinha dois"), 64u << 20, invalid},
        {"a message with an escape", failedWith("\x1b[2J limpo"), 64u << 20, invalid},
        {"a message with a C1 control", failedWith("antes\u0085depois"), 64u << 20, invalid},
        {"a message within the bounds", failedWith("A entrega 0000000012 já existe."), 64u << 20,
         "A entrega 0000000012 já existe."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(c.reply);
        remote::ClientOptions options;
        options.maxAnswerBytes = c.maxAnswerBytes;
        remote::Client client("127.0.0.1", peer.port(), options);
        const auto r = client.call("Sys", "Ping", {});
        EXPECT_FALSE(r.ok);
        std::string expected = c.message;
        // The last case expects the server's own message, which has no PORT to replace.
        if (const auto at = expected.find("PORT"); at != std::string::npos) {
            expected.replace(at, 4, std::to_string(peer.port()));
        }
        EXPECT_EQ(r.error, expected);
    }
}

TEST(Transport, SilentServerRunsIntoTheReadTimeout) {
    // With nullopt the request is read and the connection stays open, so only the client's own
    // timeout of 300 ms can end the call.
    RawPeer peer(std::nullopt);
    remote::ClientOptions options;
    options.readTimeout = std::chrono::milliseconds(300);
    remote::Client client("127.0.0.1", peer.port(), options);
    const auto r = client.call("Sys", "Ping", {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, remote::unreachableMessage("127.0.0.1", peer.port()));
}

// The byte 0xE9 opens a multi-byte sequence in UTF-8, and here the text ends after it. Nothing
// listens on the port, so an attempt to send would give the unreachable message instead of this
// one.
TEST(Transport, ArgumentThatIsNotUtf8IsRefusedBeforeSending) {
    remote::Client client("127.0.0.1", unusedPort());
    const auto r = client.call("Sys", "Echo", {std::string("caf\xe9")});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Argumento com texto inválido (não é UTF-8) na chamada Sys.Echo.");
}

}  // namespace

namespace {

// How loading a packet answer ends: the call's message when it failed, else
// the packet read (as its JSON) or the decoder's message.
struct Loaded {
    bool ok = false;
    bool packetRead = false;
    std::string outcome;
    std::vector<json> args;
};

Loaded loadPacket(int port, bool withReader) {
    std::optional<data::Packet> packet;
    remote::PacketReader reader;
    if (withReader) {
        reader = [&packet](std::string_view text) { return data::ReadPacketPrefix(text, packet); };
    }
    remote::Client client("127.0.0.1", port);
    auto r = client.call("Sys", "Ping", {"a", "b"}, remote::ResultForm::Text, reader);
    Loaded l{r.ok, r.packetRead, r.error, r.args};
    if (!r.ok) return l;
    try {
        const data::Packet p = r.packetRead           ? std::move(*packet)
                               : r.resultText.empty() ? data::DecodePacket(r.result)
                                                      : data::DecodePacketText(r.resultText);
        l.outcome = data::EncodePacket(p).dump();
    } catch (const data::EDatabaseError& e) {
        l.outcome = e.what();
    }
    return l;
}

}  // namespace

// A packet answer of the server's own shape is read in one pass; any other
// body, or one that is wrong anywhere, ends exactly as it does when the
// answer is checked first and its packet read after.
TEST(Transport, PacketReadWithTheAnswerEndsAsReadAfterIt) {
    const std::string packet =
        R"({"fields":[{"name":"A","size":5,"type":"string"},{"name":"N","type":"integer"}],"rows":[["x",1],["y",2]]})";
    const std::string head = R"({"ok":true,"result":)";
    const std::string invalid =
        "Resposta inválida do servidor de aplicação em 127.0.0.1:PORT para Sys.Ping (HTTP 200).";
    const std::string bad = "Pacote de dados inválido: ";
    struct Case {
        const char* name;
        std::string body;
        bool onePass;
        std::string outcome;  // with PORT for the peer's port
    };
    const Case cases[] = {
        {"changed arguments", head + packet + R"(,"args":{"1":"novo"}})", true, packet},
        {"every argument", head + packet + R"(,"args":["a","b"]})", true, packet},
        {"rows before fields", head + R"({"rows":[[1]],"fields":[{"name":"N","type":"integer"}]},"args":{}})", true,
         R"({"fields":[{"name":"N","type":"integer"}],"rows":[[1]]})"},
        {"spaces between", R"({"ok": true, "result": )" + packet + R"(, "args": ["a", "b"]})", false, packet},
        {"args before result", R"({"ok":true,"args":["a","b"],"result":)" + packet + "}", false, packet},
        {"result missing", R"({"ok":true,"args":["a","b"]})", false, bad + "não é um objeto JSON."},
        {"args missing", head + packet + "}", false, invalid},
        {"args of another length", head + packet + R"(,"args":["a"]})", false, invalid},
        {"args not UTF-8", head + packet + ",\"args\":[\"\xff\",\"b\"]}", false, invalid},
        {"packet truncated", head + packet.substr(0, packet.size() - 2) + R"(,"args":["a","b"]})", false, invalid},
        {"body cut in the packet", head + packet.substr(0, 60), false, invalid},
        {"two values as the result", head + packet + packet + R"(,"args":["a","b"]})", false, invalid},
        {"trailing garbage", head + packet + R"(,"args":["a","b"]}x)", false, invalid},
        {"a second answer after it", head + packet + R"(,"args":["a","b"]}{})", false, invalid},
        {"a second result after args", head + packet + R"(,"args":["a","b"],"result":5})", false,
         bad + "não é um objeto JSON."},
        {"ok as text after args", head + packet + R"(,"args":["a","b"],"ok":"true"})", false, invalid},
        {"a refusal after args", head + packet + R"(,"args":["a","b"],"ok":false,"error":"Recusada."})", false,
         "Recusada."},
        {"a value of the wrong type", head + R"({"fields":[{"name":"N","type":"integer"}],"rows":[["1"]]},"args":{}})",
         false, bad + "linha 1, campo 'N': esperava um inteiro."},
        {"a packet not JSON inside", head + R"({"fields":[] "rows":[]},"args":{}})", false, bad + "não é JSON."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(http(200, "application/json", c.body));
        const Loaded before = loadPacket(peer.port(), false);
        const Loaded now = loadPacket(peer.port(), true);
        std::string expected = c.outcome;
        if (const auto at = expected.find("PORT"); at != std::string::npos)
            expected.replace(at, 4, std::to_string(peer.port()));
        EXPECT_EQ(now.outcome, expected);
        EXPECT_EQ(now.packetRead, c.onePass);
        EXPECT_FALSE(before.packetRead);
        EXPECT_EQ(now.ok, before.ok);
        EXPECT_EQ(now.outcome, before.outcome);
        EXPECT_EQ(now.args, before.args);
    }
}
