#pragma once
// The connection to a remote data module of the application server, with
// late-bound calls: net.AppServer().Call("GetNumero", {branch, "", "T"}).
#include "remote/Client.h"

#include "data/Value.h"
#include "tk/Component.h"
#include "tk/Exceptions.h"
#include "tk/Types.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace host {

// What a late-bound call returns (the "variant" the result check takes): ok
// with the method's value or packet, or failed with a message for the user.
using TServerResult = remote::CallResult;

// The text of a result's value: a string as it is, a number or boolean in its
// JSON form, nothing ("") for null, a packet or a failed result.
std::string VarToStr(const TServerResult& result);

// A failed call on a connection whose ThrowException is true.
class EServerError : public tk::Exception {
public:
    using tk::Exception::Exception;
};

// One argument of a call: a value, or a variable passed by reference that
// holds the server's final value of the argument after a good call.
// Dates travel as ISO text, packets and change sets as JSON objects.
class TArg {
public:
    TArg(const char* text) : value_(std::string(text)) {}
    TArg(std::string text) : value_(std::move(text)) {}
    TArg(std::string_view text) : value_(std::string(text)) {}
    TArg(int n) : value_(n) {}
    TArg(long n) : value_(n) {}
    TArg(long long n) : value_(n) {}
    TArg(double x) : value_(x) {}
    TArg(bool b) : value_(b) {}
    TArg(const data::DateTime& d) : value_(d.ToIso()) {}
    TArg(const data::Value& v);
    TArg(nlohmann::json packet) : value_(std::move(packet)) {}

    const nlohmann::json& Value() const { return value_; }
    // The value moved out for sending; the argument still writes back.
    nlohmann::json TakeValue() { return std::move(value_); }
    // Stores the server's final value into the variable (by-reference only).
    void WriteBack(const nlohmann::json& value) const;

private:
    friend TArg ByRef(std::string& variable);
    TArg(nlohmann::json value, std::function<void(const nlohmann::json&)> writeBack)
        : value_(std::move(value)), writeBack_(std::move(writeBack)) {}

    nlohmann::json value_;
    std::function<void(const nlohmann::json&)> writeBack_;
};

// A by-reference argument: the text variable takes the server's value as
// text (a number as its JSON form, null as ""); a value of another kind
// leaves it as it was.
TArg ByRef(std::string& variable);

class TNetConnection;

// The server object of a connection: methods are named at call time.
class TAppServer {
public:
    explicit TAppServer(TNetConnection& connection) : connection_(connection) {}
    // Calls `method` of the connection's remote data module, opening the
    // connection first when it is closed. By-reference variables are updated
    // only when the call succeeded.
    // With ResultForm::Text a packet result stays its JSON text (resultText),
    // for a record set that reads it without a tree, or a `reader` given
    // reads it as the answer comes (remote::Client::call). The values of
    // `args` are sent as they are, not copied.
    TServerResult Call(const std::string& method, std::vector<TArg> args = {},
                       remote::ResultForm form = remote::ResultForm::Value, const remote::PacketReader& reader = {});

private:
    TNetConnection& connection_;
};

// ServerName names the remote data module ("Ger11400.rdmEntEstRecMerc").
// Open runs BeforeConnect (which typically sets Port and Host from Halvora)
// and makes the connection ready; the network is reached by the first call.
// The access settings (token file, TLS, CA file) are Halvora's.
// With ThrowException false a failed call (server unreachable, connection
// broken, method refused) is a failed result; with it true the call throws
// EServerError with the same message.
class TNetConnection : public tk::TComponent {
public:
    TNetConnection();
    ~TNetConnection() override;
    std::string_view ClassName() const override { return "TNetConnection"; }

    const std::string& ServerName() const { return serverName_; }
    void SetServerName(std::string name) { serverName_ = std::move(name); }
    bool ThrowException() const { return throwException_; }
    void SetThrowException(bool on) { throwException_ = on; }
    // Host and port are read when the connection opens; changing them while
    // open takes effect at the next Open.
    const std::string& Host() const { return host_; }
    void SetHost(std::string host) { host_ = std::move(host); }
    int Port() const { return port_; }
    void SetPort(int port) { port_ = port; }

    // Runs BeforeConnect, then opens. Opening an open connection does
    // nothing. A host or port that cannot be used, or a token file that
    // cannot be read, throws EServerError with ThrowException true and leaves
    // the connection closed otherwise (the next call reports it).
    void Open();
    void Close();
    bool Connected() const { return client_ != nullptr; }
    void SetConnected(bool on) { on ? Open() : Close(); }

    TAppServer& AppServer() { return appServer_; }

    tk::TNotifyEvent BeforeConnect;
    tk::TNotifyEvent AfterConnect;
    tk::TNotifyEvent AfterDisconnect;

private:
    friend class TAppServer;
    friend class TCallsAhead;
    using Spares = std::vector<std::unique_ptr<remote::Client>>;

    TServerResult Invoke(const std::string& method, std::vector<TArg>& args, remote::ResultForm form,
                         const remote::PacketReader& reader);
    // What a call's answer gives its caller: the failure as ThrowException
    // says, or the result with the by-reference arguments written back.
    TServerResult Finish(remote::CallResult result, std::vector<TArg>& args) const;
    TServerResult Failed(std::string message) const;
    static remote::ClientOptions AccessOptions();
    // `count` more connections to the server of the open connection, with
    // its access settings: kept ones first, then new ones.
    Spares LendSpares(std::size_t count);
    // Keeps lent connections for the next loan, unless this connection was
    // closed (or opened again) meanwhile.
    void ReturnSpares(Spares spares, unsigned opening);

    std::string serverName_;
    bool throwException_ = true;
    std::string host_ = "127.0.0.1";
    int port_ = 8211;
    std::unique_ptr<remote::Client> client_;
    remote::ClientOptions options_;  // those client_ was opened with
    unsigned opening_ = 0;           // counts the opens, so a loan knows its own
    Spares spares_;
    std::string openError_;
    TAppServer appServer_{*this};
};

// Calls of one method made ahead, each with its own arguments, on a few
// extra connections to the server of an open connection (same address and
// access settings; the server keeps nothing between calls, so any of them
// serves a call alike). The answers are handed over in order by Next(),
// each as TAppServer::Call would have returned it; a call is only sent
// while its answer is at most `ahead` answers past the one handed over
// last, and none is sent after one failed. The calling thread owns the
// arguments' write-backs and whatever is done with an answer: the worker
// threads only send, and run a call's reader, which must touch nothing but
// its own storage. Without an open connection, or without extra connections,
// every call is made by Next() on the connection itself, as Call makes it.
class TCallsAhead {
public:
    struct Call {
        std::vector<TArg> args;
        remote::PacketReader reader;  // empty: none
    };
    TCallsAhead(TNetConnection& connection, std::string method, std::vector<Call> calls, remote::ResultForm form,
                std::size_t connections, std::size_t ahead);
    // Stops sending, ends the calls still in flight, joins the workers.
    ~TCallsAhead();
    TCallsAhead(const TCallsAhead&) = delete;
    TCallsAhead& operator=(const TCallsAhead&) = delete;

    std::size_t Size() const { return calls_.size(); }
    // The answer of the next call in order, waited for under the busy cursor.
    TServerResult Next();

private:
    struct Slot {
        std::vector<nlohmann::json> values;  // sent by a worker
        std::optional<remote::CallResult> answer;
        std::exception_ptr error;
    };
    void Work(remote::Client& client);
    // The next call's index for a worker, once it may be sent; nullopt: none.
    std::optional<std::size_t> Claim();
    // Stops sending and joins the workers, first ending the calls in flight
    // (true when there were some).
    bool Stop();

    TNetConnection& connection_;
    const std::string module_;
    const std::string method_;
    std::vector<Call> calls_;
    const remote::ResultForm form_;
    const std::size_t ahead_;
    const unsigned opening_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t claimed_ = 0;  // calls a worker took
    std::size_t handed_ = 0;   // answers Next() handed over
    std::size_t done_ = 0;     // calls a worker ended
    bool stopped_ = false;
    TNetConnection::Spares clients_;
    std::vector<std::jthread> workers_;  // last: joined before anything they use goes
};

}  // namespace host
