#include "remote/Server.h"

#include "remote/Access.h"
#include "remote/JsonRead.h"
#include "remote/Signals.h"
#include "remote/Wire.h"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace remote {

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

// An answer decided from the request head.
struct Refusal {
    int status = 0;
    std::string message;
    httplib::Headers headers;
    std::string note;  // for the log only
};

// The request a worker thread is serving. cpp-httplib reads, routes, answers
// and logs a request on one thread, so this carries the log entry from the
// head of the request to its log line.
struct InFlight {
    Clock::time_point start{};
    bool started = false;
    RequestLog entry;
    std::optional<Refusal> deferred;  // decided from the head, answered once the body is read
};
thread_local InFlight tlsRequest;

struct Method {
    std::size_t argc;
    Handler fn;
};

// Gives the runtime the listening socket cpp-httplib keeps to itself.
template <class Base>
class Listening final : public Base {
public:
    using Base::Base;
    std::atomic<socket_t>& socket() { return this->svr_sock_; }
};

// An OpenSSL error code as text (reason codes only, no data).
std::string tlsErrorText(unsigned long code) {
    if (code == 0) return "unknown TLS error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The first queued OpenSSL error, emptying the queue.
unsigned long takeTlsError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    return code;
}

std::string tlsError() {
    return tlsErrorText(takeTlsError());
}

// A key protected by a passphrase cannot be used: without this OpenSSL would
// ask for the passphrase on the terminal.
int noPassphrase(char*, int, int, void*) {
    return 0;
}

bool setUpTls(SSL_CTX& ctx, const ServerOptions& o, std::string& error) {
    ERR_clear_error();
    SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_default_passwd_cb(&ctx, noPassphrase);
    if (SSL_CTX_use_certificate_chain_file(&ctx, o.tlsCertFile.c_str()) != 1) {
        error = "cannot use the TLS certificate " + o.tlsCertFile + " (" + tlsError() + ")";
        return false;
    }
    const std::string mismatch =
        "the TLS key " + o.tlsKeyFile + " does not belong to the certificate " + o.tlsCertFile;
    if (SSL_CTX_use_PrivateKey_file(&ctx, o.tlsKeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        const unsigned long code = takeTlsError();
        error = ERR_GET_REASON(code) == X509_R_KEY_VALUES_MISMATCH
                    ? mismatch
                    : "cannot use the TLS key " + o.tlsKeyFile + " (" + tlsErrorText(code) +
                          "); it must be a PEM key without a passphrase";
        return false;
    }
    if (SSL_CTX_check_private_key(&ctx) != 1) {
        ERR_clear_error();
        error = mismatch;
        return false;
    }
    return true;
}

// Whether the bound socket only takes connections from this machine.
bool boundToLoopback(socket_t sock) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return false;
    if (addr.ss_family == AF_INET) {
        return (ntohl(reinterpret_cast<const sockaddr_in&>(addr).sin_addr.s_addr) >> 24) == 127;
    }
    if (addr.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    return false;
}

json failure(const std::string& message) {
    return json{{"ok", false}, {"error", message}};
}

void answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // Invalid UTF-8 can only come from our own data; replacing it keeps the
    // answer of a call that already happened.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), wire::kJsonType);
}

void refuse(httplib::Response& res, int status, const std::string& message) {
    tlsRequest.entry.detail = message;
    answer(res, status, failure(message));
}

bool hasBody(const httplib::Request& req) {
    const auto length = req.get_header_value("Content-Length");
    return (!length.empty() && length != "0") || req.has_header("Transfer-Encoding");
}

bool compressed(const httplib::Request& req) {
    const auto encoding = req.get_header_value("Content-Encoding");
    return !encoding.empty() && encoding != "identity";
}

void give(httplib::Response& res, const Refusal& r) {
    for (const auto& [name, value] : r.headers) res.set_header(name, value);
    refuse(res, r.status, r.message);
    tlsRequest.entry.detail += r.note;
}

// Answers the refusal deferred for this request, once.
bool giveDeferred(httplib::Response& res) {
    if (!tlsRequest.deferred) return false;
    const Refusal r = std::move(*tlsRequest.deferred);
    tlsRequest.deferred.reset();
    give(res, r);
    return true;
}

// A refusal decided from the request head. A body left unread would be taken
// for the next request on the connection, so the refusal waits until
// cpp-httplib has read the body (within the size limit). A compressed body is
// never read: the answer goes at once and asks the client to close.
httplib::Server::HandlerResponse refuseHead(const httplib::Request& req, httplib::Response& res, Refusal r) {
    if (hasBody(req) && !compressed(req)) {
        tlsRequest.deferred = std::move(r);
        return httplib::Server::HandlerResponse::Unhandled;
    }
    if (hasBody(req)) res.set_header("Connection", "close");
    give(res, r);
    return httplib::Server::HandlerResponse::Handled;
}

std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024;
    if (bytes >= kKiB * kKiB && bytes % (kKiB * kKiB) == 0) return std::to_string(bytes / kKiB / kKiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// "/Module/Method" split in two valid names, or false.
bool splitCallPath(const std::string& path, std::string& module, std::string& method) {
    if (path.size() < 4 || path.front() != '/') return false;
    const auto slash = path.find('/', 1);
    if (slash == std::string::npos) return false;
    module = path.substr(1, slash - 1);
    method = path.substr(slash + 1);
    return wire::validName(module) && wire::validName(method);
}

}  // namespace

std::string formatLog(const RequestLog& entry) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f ms", static_cast<double>(entry.duration.count()) / 1000.0);
    std::string line = entry.call + ' ' + std::to_string(entry.status) + ' ' + (entry.ok ? "ok" : "failed") +
                       ' ' + duration;
    if (!entry.peer.empty()) line += " peer=" + entry.peer;
    if (!entry.detail.empty()) line += " - " + wire::cleanForLog(entry.detail, 300);
    return line;
}

struct Server::Impl {
    explicit Impl(ServerOptions o);

    ServerOptions options;
    TokenSet tokens;
    bool tls = false;
    std::map<std::string, std::map<std::string, Method, std::less<>>, std::less<>> methods;
    std::unique_ptr<httplib::Server> owned;
    httplib::Server& http;
    std::atomic<socket_t>& listenSocket;
    std::thread listener;
    std::atomic<bool> listenerDone{false};
    std::mutex lifecycle;
    int boundPort = 0;
    bool started = false;

    void configure();
    std::optional<Refusal> denied(const httplib::Request& req) const;
    void closeListener();
    httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res);
    void serveCall(const httplib::Request& req, httplib::Response& res);
    void run(const Method& m, const std::string& call, Args& args, httplib::Response& res);
    httplib::Server::HandlerResponse explainError(const httplib::Request& req, httplib::Response& res);
    void logRequest(const httplib::Request& req, const httplib::Response& res);
};

namespace {

std::unique_ptr<httplib::Server> makeHttp(const ServerOptions& o) {
    if (o.tlsCertFile.empty() != o.tlsKeyFile.empty()) {
        throw std::invalid_argument("TLS needs both a certificate file and a key file");
    }
    if (o.tlsCertFile.empty()) return std::make_unique<Listening<httplib::Server>>();
    std::string error;
    auto http = std::make_unique<Listening<httplib::SSLServer>>(
        [&o, &error](SSL_CTX& ctx) { return setUpTls(ctx, o, error); });
    if (!http->is_valid()) throw std::runtime_error(error.empty() ? "cannot set up TLS (" + tlsError() + ")" : error);
    return http;
}

std::atomic<socket_t>& socketOf(httplib::Server& http, bool tls) {
    if (tls) return static_cast<Listening<httplib::SSLServer>&>(http).socket();
    return static_cast<Listening<httplib::Server>&>(http).socket();
}

}  // namespace

Server::Impl::Impl(ServerOptions o)
    : options(std::move(o)),
      tokens(options.tokens),
      tls(!options.tlsCertFile.empty()),
      owned(makeHttp(options)),
      http(*owned),
      listenSocket(socketOf(http, tls)) {}

void Server::Impl::configure() {
    http.set_tcp_nodelay(true);
    // cpp-httplib's default adds SO_REUSEPORT, which would let a second server
    // share the port silently; a port in use must be an error.
    http.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_keep_alive_max_count(options.keepAliveMaxCount);
    http.set_keep_alive_timeout(options.keepAliveTimeout.count());
    http.set_read_timeout(options.readTimeout.count(), 0);
    http.set_write_timeout(options.writeTimeout.count(), 0);
    http.set_payload_max_length(options.maxBodyBytes);
    const std::size_t threads = options.threads == 0 ? 1 : options.threads;
    // cpp-httplib owns and deletes the queue it gets here.
    http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };

    http.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return screen(req, res); });
    http.Post(R"(/([A-Za-z0-9_.\-]{1,100})/([A-Za-z0-9_.\-]{1,100}))",
              [this](const httplib::Request& req, httplib::Response& res) { serveCall(req, res); });
    http.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) { return explainError(req, res); }));
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        tlsRequest.entry.detail = "exception outside a call";
        answer(res, 500, failure(kInternalError));
    });
    http.set_logger(
        [this](const httplib::Request& req, const httplib::Response& res) { logRequest(req, res); });
}

// A request without an accepted token learns nothing else: every refusal is
// the same 401, decided before anything about the request is judged.
std::optional<Refusal> Server::Impl::denied(const httplib::Request& req) const {
    if (tokens.empty()) return std::nullopt;
    const std::string header =
        req.get_header_value_count("Authorization") == 1 ? req.get_header_value("Authorization") : std::string();
    const std::string_view token = bearerToken(header);
    if (tokens.accepts(token)) return std::nullopt;
    return Refusal{401, kAccessDenied, {{"WWW-Authenticate", "Bearer realm=\"appserver\""}},
                   token.empty() ? " (no bearer token)" : " (token not accepted)"};
}

// Everything that is not a well-formed call is refused here, from the request
// head; paths are judged here too, so the router only sees short names.
httplib::Server::HandlerResponse Server::Impl::screen(const httplib::Request& req, httplib::Response& res) {
    tlsRequest = InFlight{};
    tlsRequest.start = Clock::now();
    tlsRequest.started = true;
    tlsRequest.entry.call = wire::cleanForLog(req.method + ' ' + req.path);

    if (auto refusal = denied(req)) return refuseHead(req, res, std::move(*refusal));
    if (req.method != "POST") {
        return refuseHead(req, res,
                          {405, "O servidor de aplicação só aceita chamadas por POST.", {{"Allow", "POST"}}, ""});
    }
    std::string module;
    std::string method;
    if (!splitCallPath(req.path, module, method)) {
        return refuseHead(req, res,
                          {404,
                           "Caminho inválido para uma chamada: " + wire::cleanForLog(req.path, 80) +
                               ". Use /<módulo>/<método>.",
                           {},
                           ""});
    }
    if (compressed(req)) {
        return refuseHead(req, res, {415, "O servidor de aplicação não aceita corpo comprimido.", {}, ""});
    }
    tlsRequest.entry.call = module + '.' + method;
    return httplib::Server::HandlerResponse::Unhandled;
}

void Server::Impl::serveCall(const httplib::Request& req, httplib::Response& res) {
    if (giveDeferred(res)) return;
    const std::string module = req.matches[1];
    const std::string method = req.matches[2];
    const std::string call = module + '.' + method;

    const auto mod = methods.find(module);
    if (mod == methods.end()) {
        refuse(res, 404, "O servidor de aplicação não tem o módulo " + module + ".");
        return;
    }
    const auto found = mod->second.find(method);
    if (found == mod->second.end()) {
        refuse(res, 404, "O módulo " + module + " não tem o método " + method + ".");
        return;
    }
    if (!wire::nestingWithin(req.body)) {
        refuse(res, 400, "Corpo da chamada " + call + " inválido: aninhamento excessivo.");
        return;
    }
    // A well-formed body is read without a tree of its own; any other is judged in full.
    if (std::optional<Args> args = json_read::callArgs(req.body)) {
        if (args->size() != found->second.argc) {
            refuse(res, 400,
                   call + " espera " + std::to_string(found->second.argc) + " argumento(s) e recebeu " +
                       std::to_string(args->size()) + ".");
            return;
        }
        run(found->second, call, *args, res);
        return;
    }
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
        refuse(res, 400, "Corpo da chamada " + call + " inválido: não é JSON.");
        return;
    }
    if (!body.is_object() || !body.contains("args") || !body["args"].is_array()) {
        refuse(res, 400, "Corpo da chamada " + call + " inválido: esperado {\"args\": [...]}.");
        return;
    }
    Args args = std::move(body["args"].get_ref<json::array_t&>());
    const std::size_t argc = found->second.argc;
    if (args.size() != argc) {
        refuse(res, 400,
               call + " espera " + std::to_string(argc) + " argumento(s) e recebeu " +
                   std::to_string(args.size()) + ".");
        return;
    }
    run(found->second, call, args, res);
}

void Server::Impl::run(const Method& m, const std::string& call, Args& args, httplib::Response& res) {
    try {
        const Args sent = args;
        const Result result = m.fn(args);
        tlsRequest.entry.ok = true;
        // The answer is written as text: a packet the method wrote goes in as
        // it is; of the arguments only those the call changed go back.
        std::string body = R"({"ok":true,"result":)";
        result.appendTo(body);
        body += R"(,"args":)";
        wire::appendChangedArgs(body, sent, args);
        body += '}';
        res.status = 200;
        res.body = std::move(body);
        res.set_header("Content-Type", wire::kJsonType);
    } catch (const ArgumentError& e) {
        refuse(res, 400, *e.what() ? e.what() : "Argumentos inválidos para " + call + ".");
    } catch (const MethodError& e) {
        refuse(res, 200, *e.what() ? e.what() : "O servidor de aplicação recusou " + call + ".");
    } catch (const json::exception& e) {
        // A value of another type or shape than the method reads.
        tlsRequest.entry.detail = e.what();
        answer(res, 400, failure("Argumentos inválidos para " + call + "."));
    } catch (const std::exception& e) {
        tlsRequest.entry.detail = e.what();
        answer(res, 500, failure(kInternalError));
    } catch (...) {
        tlsRequest.entry.detail = "unknown exception";
        answer(res, 500, failure(kInternalError));
    }
}

// Statuses cpp-httplib decides itself (oversized body, unreadable request)
// get the protocol's body too.
httplib::Server::HandlerResponse Server::Impl::explainError(const httplib::Request& req,
                                                            httplib::Response& res) {
    // A refusal decided from the head wins over what the router found.
    if (giveDeferred(res)) return httplib::Server::HandlerResponse::Handled;
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    std::string message;
    switch (res.status) {
    case 413:
        message = "A chamada excede o tamanho máximo aceito pelo servidor de aplicação (" +
                  sizeText(options.maxBodyBytes) + ").";
        break;
    case 414:
        message = "Endereço da chamada longo demais.";
        break;
    case 404:
        message = "Chamada desconhecida no servidor de aplicação: " + wire::cleanForLog(req.path, 80) + ".";
        break;
    default:
        message = "Requisição HTTP inválida (status " + std::to_string(res.status) + ").";
        break;
    }
    refuse(res, res.status, message);
    return httplib::Server::HandlerResponse::Handled;
}

void Server::Impl::logRequest(const httplib::Request& req, const httplib::Response& res) {
    InFlight current = std::move(tlsRequest);
    tlsRequest = InFlight{};
    if (!options.log) return;
    RequestLog entry = std::move(current.entry);
    if (entry.call.empty()) entry.call = wire::cleanForLog(req.method + ' ' + req.path);
    if (!req.remote_addr.empty()) entry.peer = req.remote_addr + ':' + std::to_string(req.remote_port);
    entry.status = res.status;
    if (current.started) {
        entry.duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - current.start);
    }
    try {
        options.log(entry);
    } catch (...) {
        // A failing log sink must not take the server down.
    }
}

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    ignoreBrokenPipes();
    impl_->configure();
    add("Sys", "Ping", 0, [](Args&) { return json("pong"); });
}

Server::~Server() {
    stop();
}

void Server::add(const std::string& module, const std::string& method, std::size_t argc, Handler handler) {
    const std::lock_guard lock(impl_->lifecycle);
    if (impl_->started) throw std::logic_error("remote::Server::add after start");
    if (!wire::validName(module) || !wire::validName(method)) {
        throw std::invalid_argument("remote method name not usable in a path: " + module + "." + method);
    }
    if (!handler) throw std::invalid_argument("remote method without handler: " + module + "." + method);
    auto& byName = impl_->methods[module];
    if (!byName.emplace(method, Method{argc, std::move(handler)}).second) {
        throw std::invalid_argument("remote method registered twice: " + module + "." + method);
    }
}

int Server::start() {
    const std::lock_guard lock(impl_->lifecycle);
    if (impl_->started) throw std::logic_error("remote::Server::start called twice");
    const std::string& host = impl_->options.host;
    int port = impl_->options.port;
    if (port == 0) {
        port = impl_->http.bind_to_any_port(host);
    } else if (port < 0 || port > 65535 || !impl_->http.bind_to_port(host, port)) {
        port = -1;
    }
    if (port <= 0) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(impl_->options.port) +
                                 " (address in use or not available)");
    }
    if (!boundToLoopback(impl_->listenSocket) && (!impl_->tls || impl_->tokens.empty())) {
        impl_->closeListener();
        throw std::runtime_error("refusing to listen on " + host + ":" + std::to_string(port) +
                                 ", which other machines can reach, without TLS and access tokens");
    }
    // cpp-httplib listens with a backlog of 5: a burst of clients connecting
    // at once would see dropped handshakes and a second's wait each.
    ::listen(impl_->listenSocket, SOMAXCONN);
    impl_->boundPort = port;
    impl_->started = true;
    impl_->listener = std::thread([impl = impl_.get()] {
        impl->http.listen_after_bind();
        impl->listenerDone = true;
    });
    // stop() only reaches a server that has entered its accept loop.
    while (!impl_->http.is_running() && !impl_->listenerDone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port;
}

void Server::Impl::closeListener() {
    const socket_t sock = listenSocket.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) ::close(sock);
}

void Server::stop() {
    const std::lock_guard lock(impl_->lifecycle);
    if (!impl_->listener.joinable()) return;
    impl_->http.stop();
    impl_->listener.join();
}

int Server::port() const {
    return impl_->boundPort;
}

bool Server::running() const {
    return impl_->listener.joinable() && impl_->http.is_running();
}

}  // namespace remote
