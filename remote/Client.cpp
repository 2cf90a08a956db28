#include "remote/Client.h"

#include "remote/Access.h"
#include "remote/Signals.h"
#include "remote/Wire.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <simdjson.h>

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
    return e == httplib::Error::Read && waited < readTimeout / 2;
}

std::unique_ptr<httplib::ClientImpl> makeHttp(const std::string& host, int port, const ClientOptions& o) {
    if (!o.tls) return std::make_unique<httplib::ClientImpl>(host, port);
    auto http = std::make_unique<httplib::SSLClient>(host, port);
    if (SSL_CTX* ctx = http->ssl_context()) SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    http->enable_server_certificate_verification(true);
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
        http.set_follow_location(false);
        if (!options.token.empty()) http.set_bearer_token_auth(options.token);
    }

    std::string host;
    int port;
    ClientOptions options;
    std::unique_ptr<httplib::ClientImpl> owned;
    httplib::ClientImpl& http;
    std::mutex mutex;

    std::string address() const { return host + ":" + std::to_string(port); }
    // A token must not cross the network in clear.
    bool tokenWouldLeak() const { return !options.token.empty() && !options.tls && !isLoopbackHost(host); }
    std::string failureMessage(httplib::Error e) const;
    CallResult interpret(const httplib::Response& res, const std::string& call, const std::vector<json>& sent,
                         ResultForm form) const;
};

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
    default:
        return unreachableMessage(host, port);
    }
}

namespace {

namespace od = simdjson::ondemand;

// A malformed answer: anything simdjson refuses, at whatever point it shows.
struct Malformed {};

template <class T>
T take(simdjson::simdjson_result<T> r) {
    T v;
    if (std::move(r).get(v) != simdjson::SUCCESS) throw Malformed{};
    return v;
}

// One value of the answer as a tree: plain values read in place, an object or
// array through its raw text (bounded in nesting).
json toTree(od::value v) {
    switch (take(v.type())) {
    case od::json_type::null:
        if (!take(v.is_null())) throw Malformed{};
        return nullptr;
    case od::json_type::boolean: return take(v.get_bool());
    case od::json_type::string: return std::string(take(v.get_string()));
    case od::json_type::number:
        switch (take(v.get_number_type())) {
        case od::number_type::signed_integer: return take(v.get_int64());
        case od::number_type::unsigned_integer: return take(v.get_uint64());
        case od::number_type::floating_point_number: return take(v.get_double());
        default: throw Malformed{};
        }
    case od::json_type::object:
    case od::json_type::array: {
        const std::string_view raw = take(v.type()) == od::json_type::object ? take(take(v.get_object()).raw_json())
                                                                             : take(take(v.get_array()).raw_json());
        if (!wire::nestingWithin(raw)) throw Malformed{};
        json tree = json::parse(raw, nullptr, false);
        if (tree.is_discarded()) throw Malformed{};
        return tree;
    }
    }
    throw Malformed{};
}

// The raw text of an object or array result, with room for a parser's padding.
std::string rawText(od::value v, od::json_type type) {
    const std::string_view raw =
        type == od::json_type::object ? take(take(v.get_object()).raw_json()) : take(take(v.get_array()).raw_json());
    std::string text;
    text.reserve(raw.size() + simdjson::SIMDJSON_PADDING);
    text.append(raw);
    return text;
}

struct Answer {
    std::optional<bool> ok;
    std::optional<std::string> error;
    std::optional<json> result;
    std::string resultText;
    std::optional<std::vector<json>> args;                        // every argument, in order
    std::optional<std::vector<std::pair<std::size_t, json>>> changed;  // only those the call changed
};

// "12" -> 12; nullopt for anything but a plain decimal position.
std::optional<std::size_t> position(std::string_view key) {
    if (key.empty() || key.size() > 4 || (key.size() > 1 && key[0] == '0')) return std::nullopt;
    std::size_t n = 0;
    for (const char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

// The protocol's answer body, walked once in document order; nullopt when it is not one.
std::optional<Answer> parseAnswer(const std::string& body, ResultForm form) {
    thread_local od::parser parser;
    simdjson::padded_string padded(body);
    try {
        od::document doc = take(parser.iterate(padded));
        Answer a;
        for (auto member : take(doc.get_object())) {
            od::field f = take(std::move(member));
            const std::string_view key = take(f.unescaped_key());
            od::value v = f.value();
            if (key == "ok") {
                a.ok.reset();
                if (take(v.type()) == od::json_type::boolean) a.ok = take(v.get_bool());
            } else if (key == "error") {
                a.error.reset();
                if (take(v.type()) == od::json_type::string) a.error = std::string(take(v.get_string()));
            } else if (key == "result") {
                const od::json_type type = take(v.type());
                a.resultText.clear();
                if (form == ResultForm::Text && (type == od::json_type::object || type == od::json_type::array)) {
                    a.resultText = rawText(v, type);
                    a.result = json();
                } else {
                    a.result = toTree(v);
                }
            } else if (key == "args") {
                a.args.reset();
                a.changed.reset();
                const od::json_type type = take(v.type());
                if (type == od::json_type::array) {
                    std::vector<json> args;
                    for (auto item : take(v.get_array())) args.push_back(toTree(take(std::move(item))));
                    a.args = std::move(args);
                } else if (type == od::json_type::object) {
                    std::vector<std::pair<std::size_t, json>> changed;
                    for (auto item : take(v.get_object())) {
                        od::field arg = take(std::move(item));
                        const auto at = position(take(arg.unescaped_key()));
                        if (!at) throw Malformed{};
                        changed.emplace_back(*at, toTree(arg.value()));
                    }
                    a.changed = std::move(changed);
                }
            }
        }
        // Nothing may follow the answer object.
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
        return a;
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

}  // namespace

CallResult Client::Impl::interpret(const httplib::Response& res, const std::string& call,
                                   const std::vector<json>& sent, ResultForm form) const {
    const std::string invalid = "Resposta inválida do servidor de aplicação em " + address() + " para " + call +
                                " (HTTP " + std::to_string(res.status) + ").";
    std::optional<Answer> answer = parseAnswer(res.body, form);
    if (!answer || !answer->ok) {
        if (res.status != 200) {
            return failed("O servidor de aplicação em " + address() + " recusou a chamada " + call + " (HTTP " +
                          std::to_string(res.status) + ").");
        }
        return failed(invalid);
    }
    if (!*answer->ok) {
        if (answer->error && !answer->error->empty()) return failed(std::move(*answer->error));
        return failed("O servidor de aplicação em " + address() + " recusou a chamada " + call + ".");
    }
    if (res.status != 200) return failed(invalid);
    CallResult r;
    if (answer->changed) {
        // Only the arguments the call changed came back: the others are as sent.
        r.args = sent;
        for (auto& [at, value] : *answer->changed) {
            if (at >= r.args.size()) return failed(invalid);
            r.args[at] = std::move(value);
        }
    } else if (answer->args && answer->args->size() == sent.size()) {
        r.args = std::move(*answer->args);
    } else {
        return failed(invalid);
    }
    r.ok = true;
    if (answer->result) r.result = std::move(*answer->result);
    r.resultText = std::move(answer->resultText);
    return r;
}

Client::Client(std::string host, int port, ClientOptions options)
    : impl_(std::make_unique<Impl>(std::move(host), port, std::move(options))) {
    ignoreBrokenPipes();
}

Client::~Client() = default;

CallResult Client::call(const std::string& module, const std::string& method,
                        const std::vector<nlohmann::json>& args, ResultForm form) {
    try {
        if (!wire::validName(module) || !wire::validName(method)) {
            return failed("Nome de chamada inválido: " + wire::cleanForLog(module, 60) + "." +
                          wire::cleanForLog(method, 60) + ".");
        }
        const std::string call = module + "." + method;
        std::string body;
        try {
            body = json{{"args", args}}.dump();
        } catch (const json::exception&) {
            return failed("Argumento com texto inválido (não é UTF-8) na chamada " + call + ".");
        }
        const std::string path = "/" + module + "/" + method;
        if (impl_->tokenWouldLeak()) {
            return failed("O token de acesso só é enviado ao servidor de aplicação em " + impl_->address() +
                          " por conexão segura (TLS).");
        }

        const std::lock_guard lock(impl_->mutex);
        const bool reused = impl_->http.is_socket_open() != 0;
        const auto sent = std::chrono::steady_clock::now();
        auto res = impl_->http.Post(path, body, wire::kJsonType);
        if (!res && reused &&
            closedConnection(res.error(), std::chrono::steady_clock::now() - sent, impl_->options.readTimeout)) {
            res = impl_->http.Post(path, body, wire::kJsonType);
        }
        if (!res) return failed(impl_->failureMessage(res.error()));
        return impl_->interpret(*res, call, args, form);
    } catch (const std::exception&) {
        return failed(unreachableMessage(impl_->host, impl_->port));
    }
}

void Client::disconnect() {
    const std::lock_guard lock(impl_->mutex);
    impl_->http.stop();
}

const std::string& Client::host() const noexcept {
    return impl_->host;
}

int Client::port() const noexcept {
    return impl_->port;
}

}  // namespace remote
