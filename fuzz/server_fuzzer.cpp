// The application server's request handling: HTTP method, path, headers and
// body of a call, through the real remote::Server on a loopback port with a
// small registry whose methods read their arguments with the data layer.
//
// The input is a request in short form, framed by the harness:
//     POST /Fuzz.Packet/Load            <- method and path
//     Content-Type: application/json    <- header lines (optional)
//                                       <- an empty line
//     {"args": [...]}                   <- the body, to the end
// Headers that frame the request or the answer (lengths, connection, ranges,
// compression of the answer) are dropped, so every input reaches the server
// as one well-formed request and the answer can be read back.
//
// Properties: every request is answered; the answer is the protocol's JSON
// body ({"ok":true,"result","args"} or {"ok":false,"error"}) with a readable
// message; no call ends in an internal error; a successful call gives back
// only arguments it got, each under its position; each log line is one line
// of valid UTF-8.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzCheck.h"
#include "data/Errors.h"
#include "data/Packet.h"
#include "remote/Server.h"

using nlohmann::json;

namespace {

// ---- the registry -------------------------------------------------------------------

json LoadPacket(remote::Args& args) {
    try {
        return data::EncodePacket(data::DecodePacket(args[0]));
    } catch (const data::EDatabaseError& e) {
        throw remote::ArgumentError(e.what());
    }
}

json ApplyDelta(remote::Args& args) {
    try {
        const data::ChangeSet c = data::DecodeChangeSet(args[0]);
        args[0] = data::EncodeChangeSet(c);  // travels back by reference
        return c.changes.size();
    } catch (const data::EDatabaseError& e) {
        throw remote::MethodError(e.what());
    }
}

// A text read as the JSON library reads it (its own error on a wrong type),
// and an integer refused without a message of its own.
json Number(remote::Args& args) {
    const std::string code = args[0].get<std::string>();
    if (!args[1].is_number_integer()) throw remote::ArgumentError("");
    const std::int64_t count = args[1].get<std::int64_t>();
    args[1] = count / 2;
    return code + ":" + std::to_string(count);
}

json Refuse(remote::Args& args) {
    throw remote::MethodError(args[0].is_string() ? args[0].get<std::string>() : std::string());
}

// The server's request log. Lines are written on the server's threads after
// the answer went out; they are checked on the fuzzer's thread, so that a
// finding there is reported with its input.
class LogBook {
public:
    void Add(const remote::RequestLog& entry) {
        const std::lock_guard lock(mutex_);
        lines_.push_back(remote::formatLog(entry));
        added_.notify_all();
    }
    // The lines written since the last call, once there is at least one.
    std::vector<std::string> Take() {
        std::unique_lock lock(mutex_);
        const bool came = added_.wait_for(lock, std::chrono::seconds(10), [this] { return !lines_.empty(); });
        fuzz::Check(came, "an answered request was not logged");
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable added_;
    std::vector<std::string> lines_;
};

void CheckLog(const std::string& line) {
    fuzz::Check(fuzz::ValidUtf8(line), "log line is not valid UTF-8", line);
    const bool oneLine = std::none_of(line.begin(), line.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
    fuzz::Check(oneLine, "log line holds control characters", line);
}

// ---- a loopback HTTP/1.1 connection ----------------------------------------------------

struct Answer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;

    std::optional<std::string> Header(std::string_view name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        return std::nullopt;
    }
};

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
}

class Connection {
public:
    explicit Connection(int port) : port_(port) {}
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends one request and reads its answer; a connection the server has
    // closed since the last answer is opened again once.
    Answer Exchange(const std::string& request, bool withBody) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd_ < 0) Open();
            if (SendAll(request)) {
                if (auto answer = ReadAnswer(withBody)) return *answer;
            }
            Close();
        }
        fuzz::Fail("the server gave no answer to a well-framed request", request.substr(0, 200));
    }

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        buffer_.clear();
    }

private:
    void Open() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        fuzz::Check(fd_ >= 0, "socket() failed");
        const int yes = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // A request that hangs is a finding too; the server's own read timeout is longer.
        timeval wait{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        // Closing resets the connection: thousands of connections a second
        // left in TIME_WAIT would use up the loopback's ports.
        const linger reset{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fuzz::Check(::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0,
                    "cannot connect to the server under test");
    }

    bool SendAll(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads until `buffer_` holds at least `want` bytes; false at the end of the stream.
    bool Fill(std::size_t want) {
        char chunk[8192];
        while (buffer_.size() < want) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) fuzz::Fail("the server did not answer in time");
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }

    std::optional<Answer> ReadAnswer(bool withBody) {
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill(buffer_.size() + 1)) return std::nullopt;
        }
        const std::string head = buffer_.substr(0, end);
        buffer_.erase(0, end + 4);

        Answer a;
        std::size_t lineEnd = head.find("\r\n");
        const std::string statusLine = head.substr(0, lineEnd);
        fuzz::Check(statusLine.rfind("HTTP/1.1 ", 0) == 0 && statusLine.size() >= 12, "bad status line", statusLine);
        a.status = std::stoi(statusLine.substr(9, 3));
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line =
                head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const std::size_t colon = line.find(':');
            fuzz::Check(colon != std::string::npos, "bad answer header", line);
            a.headers.emplace_back(Lower(line.substr(0, colon)), Trim(std::string_view(line).substr(colon + 1)));
        }
        fuzz::Check(!a.Header("transfer-encoding"), "answer is not sent with a length");
        const auto length = a.Header("content-length");
        fuzz::Check(length.has_value(), "answer without Content-Length");
        if (!withBody) return a;
        const std::size_t n = std::stoul(*length);
        if (!Fill(n)) return std::nullopt;
        a.body = buffer_.substr(0, n);
        buffer_.erase(0, n);
        return a;
    }

    int port_;
    int fd_ = -1;
    std::string buffer_;
};

// ---- the harness ---------------------------------------------------------------------

struct Harness {
    LogBook log;
    std::unique_ptr<remote::Server> server;
    std::unique_ptr<Connection> connection;

    Harness() {
        remote::ServerOptions options;
        options.threads = 2;
        options.maxBodyBytes = 4096;  // small, so that oversized bodies are tried too
        options.keepAliveTimeout = std::chrono::seconds(1);
        options.log = [this](const remote::RequestLog& entry) { log.Add(entry); };
        server = std::make_unique<remote::Server>(std::move(options));
        server->add("Fuzz.Packet", "Load", 1, LoadPacket);
        server->add("Fuzz.Delta", "Apply", 1, ApplyDelta);
        server->add("Fuzz", "Number", 2, Number);
        server->add("Fuzz", "Refuse", 1, Refuse);
        server->add("Fuzz", "Echo", 1, [](remote::Args& args) { return args[0]; });
        connection = std::make_unique<Connection>(server->start());
    }
    ~Harness() {
        connection.reset();  // before the server waits for idle connections
        server->stop();
    }
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

bool FramingHeader(const std::string& lowerName) {
    static const char* const kDropped[] = {
        "content-length", "transfer-encoding", "connection", "keep-alive", "expect",          "host", "te", "trailer",
        "upgrade",        "accept-encoding",   "range",      "if-range",   "proxy-connection"};
    return std::any_of(std::begin(kDropped), std::end(kDropped), [&](const char* d) { return lowerName == d; });
}

bool TokenChar(unsigned char c) { return c > 0x20 && c < 0x7f && c != ':'; }

struct Request {
    std::string method;
    std::string path;
    std::string wire;                 // as sent
    std::optional<std::size_t> argc;  // when the body is {"args":[...]}
};

// The short form read into one well-framed HTTP/1.1 request, or nothing when
// its first line cannot be a request line.
std::optional<Request> Frame(std::string_view input) {
    const std::size_t split = input.find("\n\n");
    const std::string_view head = input.substr(0, split);
    const std::string_view body = split == std::string_view::npos ? std::string_view() : input.substr(split + 2);

    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= head.size();) {
        const std::size_t nl = head.find('\n', start);
        lines.push_back(head.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    const std::string_view first = lines.front();
    const std::size_t space = first.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    Request r;
    r.method = std::string(first.substr(0, space));
    r.path = std::string(first.substr(space + 1));
    if (r.method.empty() || r.path.empty()) return std::nullopt;
    if (!std::all_of(r.method.begin(), r.method.end(), [](unsigned char c) { return TokenChar(c); }))
        return std::nullopt;
    if (!std::all_of(r.path.begin(), r.path.end(), [](unsigned char c) { return c > 0x20 && c != 0x7f; }))
        return std::nullopt;

    r.wire = r.method + ' ' + r.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        const std::string name(line.substr(0, colon));
        if (!std::all_of(name.begin(), name.end(), [](unsigned char c) { return TokenChar(c); })) continue;
        if (FramingHeader(Lower(name))) continue;
        const std::string value = Trim(line.substr(colon + 1));
        if (std::any_of(value.begin(), value.end(), [](unsigned char c) { return c < 0x20 && c != '\t'; })) continue;
        r.wire += name + ": " + value + "\r\n";
    }
    r.wire += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    r.wire += body;

    const json parsed = json::parse(body, nullptr, false);
    if (parsed.is_object() && parsed.contains("args") && parsed["args"].is_array()) r.argc = parsed["args"].size();
    return r;
}

void CheckAnswer(const Request& request, const Answer& a) {
    const std::string call = request.method + ' ' + request.path;
    fuzz::Check(a.status < 500, "the server answered with an internal error", call + "\n" + a.body);
    if (request.method == "HEAD") {
        fuzz::Check(a.status == 405 || a.status == 400, "a HEAD request not refused", call);
        return;
    }
    fuzz::Check(a.Header("content-type") == std::optional<std::string>("application/json; charset=utf-8"),
                "answer is not JSON", call);
    fuzz::Check(fuzz::ValidUtf8(a.body), "answer is not valid UTF-8", a.body);
    const json body = json::parse(a.body, nullptr, false);
    fuzz::Check(body.is_object() && body.contains("ok") && body["ok"].is_boolean(), "answer is not a protocol body",
                a.body);
    if (body["ok"].get<bool>()) {
        fuzz::Check(a.status == 200, "a successful call not answered 200", call);
        fuzz::Check(body.contains("result"), "a successful call without result", a.body);
        // Only the arguments the call changed travel back, each under a position that was sent.
        fuzz::Check(body.contains("args") && body["args"].is_object(), "a successful call without args", a.body);
        fuzz::Check(request.argc.has_value(), "a call succeeded without an argument list", a.body);
        for (const auto& [key, value] : body["args"].items()) {
            const bool digits = !key.empty() && key.size() < 5 &&
                                std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
            fuzz::Check(digits && std::stoul(key) < *request.argc, "an argument travels back under no position sent",
                        a.body);
        }
        return;
    }
    fuzz::Check(body.contains("error") && body["error"].is_string(), "a failed call without error", a.body);
    fuzz::CheckMessage(body["error"].get<std::string>(), "error of " + call);
    if (request.method != "POST") fuzz::Check(a.status == 405 || a.status == 400, "a non-POST call not refused", call);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Harness& h = TheHarness();
    const auto request = Frame(std::string_view(reinterpret_cast<const char*>(bytes), size));
    if (!request) return 0;
    const Answer answer = h.connection->Exchange(request->wire, request->method != "HEAD");
    CheckAnswer(*request, answer);
    for (const std::string& line : h.log.Take()) CheckLog(line);
    // A refusal may leave part of the request unread: start the next one afresh.
    if (answer.status != 200 || Lower(answer.Header("connection").value_or("")) == "close") h.connection->Close();
    return 0;
}
