#pragma once
// The client side of the wire protocol: one keep-alive connection to one
// application server. A call never throws; every failure is a failed result.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

// How a call hands over its result: as a tree, or, for a data packet read
// straight into a record set, as the packet's JSON text.
enum class ResultForm { Value, Text };

// The bytes after an answer's text that a PacketReader may read (never uses).
inline constexpr std::size_t kPacketReaderPadding = 64;

// Reads a data packet at the start of `text`, which other text follows, and
// says where the packet ends; nullopt when it cannot, and the answer is then
// read as if there were no reader (its packet, if any, into resultText).
using PacketReader = std::function<std::optional<std::size_t>(std::string_view text)>;

struct CallResult {
    bool ok = false;
    std::string error;  // message for the user when !ok
    // When !ok: the server answered and refused the call, so nothing of it
    // was applied (false when the outcome is unknown: no answer came).
    bool refused = false;
    // When refused and the server refused one change of a change set because
    // its row changed or vanished meanwhile: that change's id.
    std::string change;
    nlohmann::json result;  // the method's value or data packet when ok
    // With ResultForm::Text, an object or array result stays the JSON text it
    // came as, here (with spare capacity for a parser's padding), and
    // `result` is null; a plain value is in `result` either way.
    std::string resultText;
    // The packet result went to the call's PacketReader, in the same pass as
    // the answer's own check: `result` is null and resultText empty.
    bool packetRead = false;
    // The final value of every argument when ok, in order; the caller copies
    // back those it passed by reference.
    std::vector<nlohmann::json> args;
};

struct ClientOptions {
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds readTimeout{60000};
    std::chrono::milliseconds writeTimeout{30000};
    // Sent with every call as "Authorization: Bearer <token>"; empty sends
    // none. The caller reads it from a token file (remote::readToken). It is
    // only sent over TLS or to a loopback address.
    std::string token;
    // HTTPS (TLS 1.2 or later). The server's certificate must be signed by a
    // certificate in caFile (PEM), or by the system's CAs when caFile is
    // empty, and must name the host the client connects to.
    bool tls = false;
    std::string caFile;
    // An answer body larger than this is not read: the call fails with a
    // message that says so.
    std::size_t maxAnswerBytes = 64u * 1024u * 1024u;
};

// The longest message from a server that is shown as it is; a longer one, or
// one with control characters, makes the answer invalid.
inline constexpr std::size_t kMaxServerMessageBytes = 4096;

class Client {
public:
    Client(std::string host, int port, ClientOptions options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // POST /<module>/<method> with the arguments in order. Calls from several
    // threads are served one after the other on the one connection. The
    // arguments come back in the result (those the call changed replaced),
    // so a caller done with them moves them in rather than copy them twice.
    // With ResultForm::Text and a reader, an answer of the shape our server
    // writes has its packet read by the reader while the answer is checked.
    CallResult call(const std::string& module, const std::string& method, std::vector<nlohmann::json> args,
                    ResultForm form = ResultForm::Value, const PacketReader& reader = {});

    // Closes the connection; the next call opens a new one.
    void disconnect();

    // From any thread, for a client about to be dropped: the call in flight
    // ends (failing, not sent again) and every later call fails at once.
    void abort();

    const std::string& host() const noexcept;
    int port() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "Não foi possível conectar ao servidor de aplicação em HOST:PORT."
std::string unreachableMessage(const std::string& host, int port);

}  // namespace remote
