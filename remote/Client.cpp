#include "remote/Client.h"

#include "remote/Access.h"
#include "remote/JsonRead.h"
#include "remote/Signals.h"
#include "remote/Wire.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace remote {

using nlohmann::json;

namespace {

CallResult failed(std::string message) {
    CallResult r;
    r.error = std::move(message);
    return r;
}

// Splits a duration into the whole seconds and remaining microseconds that the HTTP library takes:
// 1500 ms gives 1 and 500000.
template <class Duration>
void splitDuration(Duration d, time_t& sec, time_t& usec) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    sec = static_cast<time_t>(us / 1000000);
    usec = static_cast<time_t>(us % 1000000);
}

// A keep-alive connection the server closed (idle too long, or stopping)
// fails on the write or on the first read, at once. The server closes such a
// connection without running what arrives on it, so sending again on a new
// connection is safe. A read that ran into the timeout is a slow call that
// may have run: it is not repeated.
bool closedConnection(httplib::Error e, std::chrono::steady_clock::duration waited,
                      std::chrono::milliseconds readTimeout) {
    if (e == httplib::Error::Write) return true;
    // Half the timeout separates the two read cases. With a limit of 60 s, an error after 10 ms
    // counts as a closed connection, and one after 60 s as a slow call.
    return e == httplib::Error::Read && waited < readTimeout / 2;
}

// {"args":[...]}, as a tree of it would print, from each argument's own
// text. A text that is not UTF-8 throws json::type_error.
std::string callBody(const std::vector<json>& args) {
    std::string body = "{\"args\":[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) body.push_back(',');
        body += args[i].dump();
    }
    body += "]}";
    return body;
}

// What the answer's handlers fill in while it arrives.
struct Reception {
    std::string& answer;
    bool& tooLarge;
    std::size_t limit;
    const std::atomic<bool>& aborted;
};

std::unique_ptr<httplib::ClientImpl> makeHttp(const std::string& host, int port, const ClientOptions& o) {
    if (!o.tls) return std::make_unique<httplib::ClientImpl>(host, port);
    auto http = std::make_unique<httplib::SSLClient>(host, port);
    // Sets TLS 1.2 as the oldest protocol accepted. The context is null when the library could not
    // create it, and there is then nothing to set.
    if (SSL_CTX* ctx = http->ssl_context()) SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    http->enable_server_certificate_verification(true);
    // Without a file the library is left to its default CA certificates.
    if (!o.caFile.empty()) http->set_ca_cert_path(o.caFile);
    return http;
}

}  // namespace

std::string unreachableMessage(const std::string& host, int port) {
    return "Não foi possível conectar ao servidor de aplicação em " + host + ":" + std::to_string(port) + ".";
}

struct Client::Impl {
    Impl(std::string h, int p, ClientOptions o)
        : host(std::move(h)), port(p), options(std::move(o)), owned(makeHttp(host, port, options)), http(*owned) {
        time_t sec = 0;
        time_t usec = 0;
        splitDuration(options.connectTimeout, sec, usec);
        http.set_connection_timeout(sec, usec);
        splitDuration(options.readTimeout, sec, usec);
        http.set_read_timeout(sec, usec);
        splitDuration(options.writeTimeout, sec, usec);
        http.set_write_timeout(sec, usec);
        http.set_keep_alive(true);
        http.set_tcp_nodelay(true);
        http.set_compress(false);
        // A redirect is not followed, so the call and its token go only to the configured address;
        // interpret then sees the redirect's status and does not count it as success.
        http.set_follow_location(false);
        if (!options.token.empty()) http.set_bearer_token_auth(options.token);
    }

    std::string host;
    int port;
    ClientOptions options;
    std::unique_ptr<httplib::ClientImpl> owned;
    httplib::ClientImpl& http;
    std::mutex mutex;
    std::atomic<bool> aborted{false};

    std::string address() const { return host + ":" + std::to_string(port); }
    // A token must not cross the network in clear.
    bool tokenWouldLeak() const { return !options.token.empty() && !options.tls && !isLoopbackHost(host); }
    std::string failureMessage(httplib::Error e) const;
    CallResult interpret(int status, std::string body, const std::string& module, const std::string& method,
                         std::vector<json> sent, ResultForm form, const PacketReader& reader) const;
    // One POST whose answer body is read into `answer`, at most
    // maxAnswerBytes of it; `tooLarge` tells when it was cut off. `body`
    // is lent to the request and is as it was when this returns.
    httplib::Result post(const std::string& path, std::string& body, std::string& answer, bool& tooLarge);
};

httplib::Result Client::Impl::post(const std::string& path, std::string& body, std::string& answer, bool& tooLarge) {
    answer.clear();
    tooLarge = false;
    Reception in{answer, tooLarge, options.maxAnswerBytes, aborted};
    httplib::Request req;
    req.method = "POST";
    req.path = path;
    req.body = std::move(body);
    req.set_header("Content-Type", wire::kJsonType);
    // One pointer captured: the handlers fit in std::function without an
    // allocation of their own.
    req.response_handler = [at = &in](const httplib::Response& r) {
        const std::string length = r.get_header_value("Content-Length");
        std::uint64_t declared = 0;
        const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), declared);
        if (!length.empty() && (ec != std::errc() || declared > at->limit)) at->tooLarge = true;
        // The whole answer in one block, with the JSON reader's padding after
        // it: no copy on the way in, none to read it.
        if (!at->tooLarge && !length.empty()) at->answer.reserve(declared + json_read::kPadding);
        return !at->tooLarge;
    };
    req.content_receiver = [at = &in](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
        if (at->aborted) return false;
        if (at->answer.size() + n > at->limit) {
            at->tooLarge = true;
            return false;
        }
        at->answer.append(data, n);
        return true;
    };
    auto res = http.send(req);
    body = std::move(req.body);
    return res;
}

// A message shown to the clerk as the server sent it: short, one line, no
// control characters (C0, DEL or C1).
static bool showableMessage(const std::string& text) {
    if (text.size() > kMaxServerMessageBytes) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return false;
        // In UTF-8 the C1 controls are 0xC2 followed by 0x80 to 0x9F. From 0xA0 on the same lead
        // byte starts printable text, such as "º" (0xC2 0xBA).
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;
    }
    return true;
}

std::string Client::Impl::failureMessage(httplib::Error e) const {
    switch (e) {
        case httplib::Error::SSLLoadingCerts:
            return "Não foi possível ler os certificados de autoridade (CA) em " + options.caFile +
                   " para a conexão segura com o servidor de aplicação em " + address() + ".";
        case httplib::Error::SSLServerVerification:
            return "O certificado do servidor de aplicação em " + address() +
                   " não foi aceito: não é de uma autoridade confiável ou não é deste endereço.";
        case httplib::Error::SSLConnection:
            return "Não foi possível estabelecer a conexão segura (TLS) com o servidor de aplicação em " + address() +
                   ".";
        default: return unreachableMessage(host, port);
    }
}

CallResult Client::Impl::interpret(int status, std::string body, const std::string& module, const std::string& method,
                                   std::vector<json> sent, ResultForm form, const PacketReader& reader) const {
    // The messages are only built for a call that fails.
    const auto call = [&] { return module + "." + method; };
    const auto invalid = [&] {
        return failed("Resposta inválida do servidor de aplicação em " + address() + " para " + call() + " (HTTP " +
                      std::to_string(status) + ").");
    };
    std::optional<json_read::Answer> answer;
    if (form == ResultForm::Text && reader && status == 200) answer = json_read::packetAnswer(body, reader);
    if (!answer) answer = json_read::answer(std::move(body), form == ResultForm::Text);
    if (!answer || !answer->ok) {
        if (status != 200) {
            return failed("O servidor de aplicação em " + address() + " recusou a chamada " + call() + " (HTTP " +
                          std::to_string(status) + ").");
        }
        return invalid();
    }
    if (!*answer->ok) {
        const bool told = answer->error && !answer->error->empty();
        // A message no server of ours sends leaves the outcome unknown.
        if (told && !showableMessage(*answer->error)) return invalid();
        CallResult r = failed(told ? std::move(*answer->error)
                                   : "O servidor de aplicação em " + address() + " recusou a chamada " + call() + ".");
        r.refused = true;
        if (answer->change) r.change = std::move(*answer->change);
        return r;
    }
    if (status != 200) return invalid();
    CallResult r;
    if (answer->changed) {
        // Only the arguments the call changed came back: the others are as sent.
        r.args = std::move(sent);
        for (auto& [at, value] : *answer->changed) {
            if (at >= r.args.size()) return invalid();
            r.args[at] = std::move(value);
        }
    } else if (answer->args && answer->args->size() == sent.size()) {
        r.args = std::move(*answer->args);
    } else {
        return invalid();
    }
    r.ok = true;
    if (answer->result) r.result = std::move(*answer->result);
    r.resultText = std::move(answer->resultText);
    r.packetRead = answer->packetRead;
    return r;
}

Client::Client(std::string host, int port, ClientOptions options)
    : impl_(std::make_unique<Impl>(std::move(host), port, std::move(options))) {
    // Writing to a connection the other side has closed can raise SIGPIPE, which by default ends
    // the process.
    ignoreBrokenPipes();
}

// Defined here because destroying the unique_ptr needs the complete Impl type.
Client::~Client() = default;

CallResult Client::call(const std::string& module, const std::string& method, std::vector<nlohmann::json> args,
                        ResultForm form, const PacketReader& reader) {
    try {
        if (!wire::validName(module) || !wire::validName(method)) {
            return failed("Nome de chamada inválido: " + wire::cleanForLog(module, 60) + "." +
                          wire::cleanForLog(method, 60) + ".");
        }
        std::string body;
        try {
            body = callBody(args);
        } catch (const json::exception&) {
            return failed("Argumento com texto inválido (não é UTF-8) na chamada " + module + "." + method + ".");
        }
        std::string path;
        path.reserve(module.size() + method.size() + 2);
        path.append(1, '/').append(module).append(1, '/').append(method);
        if (impl_->tokenWouldLeak()) {
            return failed("O token de acesso só é enviado ao servidor de aplicação em " + impl_->address() +
                          " por conexão segura (TLS).");
        }

        const std::lock_guard lock(impl_->mutex);
        if (impl_->aborted) return failed(unreachableMessage(impl_->host, impl_->port));
        const bool reused = impl_->http.is_socket_open() != 0;
        const auto sent = std::chrono::steady_clock::now();
        std::string answer;
        bool tooLarge = false;
        auto res = impl_->post(path, body, answer, tooLarge);
        if (!res && !tooLarge && reused && !impl_->aborted &&
            closedConnection(res.error(), std::chrono::steady_clock::now() - sent, impl_->options.readTimeout)) {
            res = impl_->post(path, body, answer, tooLarge);
        }
        if (tooLarge) {
            // The rest of the answer is still on its way: the connection
            // cannot serve another call.
            impl_->http.stop();
            return failed("A resposta do servidor de aplicação em " + impl_->address() + " para " + module + "." +
                          method + " excede o tamanho máximo aceito pelo programa.");
        }
        if (!res) return failed(impl_->failureMessage(res.error()));
        return impl_->interpret(res->status, std::move(answer), module, method, std::move(args), form, reader);
    } catch (const std::exception&) {
        return failed(unreachableMessage(impl_->host, impl_->port));
    }
}

// Waits for a call in progress, which holds the same mutex. The client stays usable: the next call
// opens a new connection.
void Client::disconnect() {
    const std::lock_guard lock(impl_->mutex);
    impl_->http.stop();
}

void Client::abort() {
    impl_->aborted = true;
    // The socket is shut down under the library's own lock, also while a
    // request is in flight on another thread.
    impl_->http.stop();
}

const std::string& Client::host() const noexcept { return impl_->host; }

int Client::port() const noexcept { return impl_->port; }

}  // namespace remote
