#pragma once
// The connection to a remote data module of the application server, with
// late-bound calls: net.AppServer().Call("GetNumero", {branch, "", "T"}).
#include "remote/Client.h"

#include "data/Value.h"
#include "tk/Component.h"
#include "tk/Exceptions.h"
#include "tk/Types.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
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
    TServerResult Invoke(const std::string& method, std::vector<TArg>& args, remote::ResultForm form,
                         const remote::PacketReader& reader);
    TServerResult Failed(std::string message) const;
    static remote::ClientOptions AccessOptions();

    std::string serverName_;
    bool throwException_ = true;
    std::string host_ = "127.0.0.1";
    int port_ = 8211;
    std::unique_ptr<remote::Client> client_;
    std::string openError_;
    TAppServer appServer_{*this};
};

}  // namespace host
