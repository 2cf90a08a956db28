#pragma once
// The server side of the wire protocol: a registry of remote methods served
// over HTTP/1.1 as POST /<module>/<method> with {"args":[...]} bodies.
#include "remote/MethodError.h"
#include "remote/Result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace remote {

using Args = std::vector<nlohmann::json>;

// Runs one call: reads and may change the arguments in place (by-reference
// arguments travel back), returns the result. Throws MethodError to refuse,
// ArgumentError for arguments of the wrong type or shape.
using Handler = std::function<Result(Args& args)>;
// Runs one call that only reads its arguments: none travel back.
using ByValueHandler = std::function<Result(const Args& args)>;

// Who made the call this thread is running: with tokens, the identity of
// the caller's token (tokenIdentity, never the token itself); "" without
// tokens and outside a call. A handler reads it to tell callers apart.
const std::string& callerIdentity();

// Makes `caller` this thread's callerIdentity() while it lives, then the one
// before: the server sets it for each call, and a runtime that runs a call
// on another thread (one thread running a batch of calls) sets it there.
class CallerScope {
public:
    explicit CallerScope(std::string caller);
    ~CallerScope();
    CallerScope(const CallerScope&) = delete;
    CallerScope& operator=(const CallerScope&) = delete;

private:
    std::string previous_;
};

// The message a caller gets for a failure that is not a refusal.
inline constexpr const char* kInternalError = "Erro interno do servidor de aplicação.";

// One line of the request log: what was asked and how it ended. It never holds
// a request or answer body.
struct RequestLog {
    std::string call;                       // "Module.Method", or method and path of a request that is not a call
    std::string peer;                       // caller address, "127.0.0.1:53422"
    int status = 0;                         // HTTP status answered
    bool ok = false;                        // the call ran and succeeded
    std::chrono::microseconds duration{0};  // from the request head to the answer
    std::string detail;                     // why it failed: the user message or the internal error
};

// "Ger11400.rdmEntEstRecMerc.GetNumero 200 ok 0.412 ms peer=127.0.0.1:53422"
std::string formatLog(const RequestLog& entry);
// The same line appended to `out`, for a writer that gathers many.
void appendLog(std::string& out, const RequestLog& entry);

// How many worker threads run calls when ServerOptions::threads is 0: one per core.
std::size_t defaultWorkerThreads();
// How many I/O threads serve connections when ServerOptions::ioThreads is 0.
std::size_t defaultIoThreads();

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0 picks a free port; Server::port() tells which
    // Worker threads that run the calls; 0: one per core. Connections cost
    // no worker: they are served by ioThreads, and a request reaches a worker
    // only once it has been read whole; the answer is written by the I/O
    // threads again.
    std::size_t threads = 0;
    // I/O threads, each with its own connections (dealt in turn); 0: one
    // per two cores. Reading, TLS and writing answers spread over them.
    std::size_t ioThreads = 0;
    std::size_t maxBodyBytes = 16u * 1024u * 1024u;  // larger request bodies get 413, in any framing
    std::size_t maxHeaderBytes = 16u * 1024u;        // request line and headers; larger get 431
    // Connections open at once, in all and from one client address; a
    // connection over either is closed as soon as it is accepted.
    std::size_t maxConnections = 10000;
    std::size_t maxConnectionsPerClient = 500;
    // A request, head and body, must arrive within requestTimeout from its
    // first byte, an answer must be taken within writeTimeout, and a TLS
    // handshake must end within tlsHandshakeTimeout; otherwise the
    // connection is closed. A connection without a request for
    // keepAliveTimeout (also a new one) is closed.
    std::chrono::milliseconds requestTimeout{30000};
    std::chrono::milliseconds writeTimeout{30000};
    std::chrono::milliseconds tlsHandshakeTimeout{10000};
    std::chrono::milliseconds keepAliveTimeout{5000};
    std::size_t keepAliveMaxCount = 1000000;
    // Called once per request after its answer was written, on an I/O
    // thread, possibly from several threads at once; it must not block long.
    std::function<void(const RequestLog&)> log;

    // TLS: with both set the server speaks only HTTPS (TLS 1.2 or later),
    // with this PEM certificate chain and PEM private key (no passphrase).
    std::string tlsCertFile;
    std::string tlsKeyFile;
    // When not empty, every request must carry "Authorization: Bearer <one
    // of these>"; any other request gets 401 with kAccessDenied.
    std::vector<std::string> tokens;
};

// The one answer to a request without an accepted token, whatever was wrong.
inline constexpr const char* kAccessDenied = "Acesso negado ao servidor de aplicação.";

class Server {
public:
    // Registers the built-in no-op "Sys"."Ping" (no arguments, result "pong").
    // Throws std::invalid_argument when only one of the TLS files is given,
    // std::runtime_error when the certificate or key cannot be used.
    explicit Server(ServerOptions options);
    ~Server();  // stops, see stop()
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Adds a method taking exactly argc arguments. Only before start(); a name
    // registered twice or one that is not [A-Za-z0-9_.-]+ throws
    // std::invalid_argument.
    void add(const std::string& module, const std::string& method, std::size_t argc, Handler handler);
    // The same for a method that changes none of its arguments: the server
    // keeps no copy of them to find what changed.
    void addByValue(const std::string& module, const std::string& method, std::size_t argc, ByValueHandler handler);

    // Binds the address and serves on background threads; returns the port.
    // Throws std::runtime_error when the address cannot be bound, or when it
    // is reachable from other machines and the server lacks TLS or tokens.
    int start();

    // Stops accepting connections and closes idle connections at once; a
    // request still arriving gets half a second to arrive whole. Calls in
    // progress finish and answer, then the threads are joined. Safe to call
    // more than once.
    void stop();

    int port() const;  // 0 until started
    bool running() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace remote
