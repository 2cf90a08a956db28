#include "host/services/NetConnection.h"

#include "base/ScopeExit.h"

#include "host/services/Halvora.h"

#include "remote/Access.h"
#include "tk/Forms.h"

namespace host {
namespace {

std::string jsonText(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number() || v.is_boolean()) return v.dump();
    return {};
}

bool usableHost(const std::string& host) {
    if (host.empty()) return false;
    for (const char c : host) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '?' || c == '#' || c == '@') return false;
    }
    return true;
}

}  // namespace

std::string VarToStr(const TServerResult& result) { return result.ok ? jsonText(result.result) : std::string(); }

TArg::TArg(const data::Value& v) {
    using K = data::Value::Kind;
    switch (v.GetKind()) {
        case K::Null: value_ = nullptr; break;
        case K::Boolean: value_ = v.Bool(); break;
        case K::Integer: value_ = v.Int(); break;
        case K::Float: value_ = v.Float(); break;
        case K::String: value_ = v.Str(); break;
        case K::DateTime: value_ = v.Date().ToIso(); break;
    }
}

void TArg::WriteBack(const nlohmann::json& value) const {
    if (writeBack_) writeBack_(value);
}

TArg ByRef(std::string& variable) {
    return TArg(variable, [&variable](const nlohmann::json& v) {
        if (v.is_string() || v.is_number() || v.is_boolean() || v.is_null()) variable = jsonText(v);
    });
}

namespace {

// Every server call shows the busy cursor while it runs; the cursor is put
// back as it was before any message about the call's result appears.
template <class F>
auto BusyCall(F&& call) {
    if (!tk::Application().OnUiThread()) return call();
    const tk::TCursor saved = tk::Screen().Cursor();
    tk::Screen().SetCursor(tk::crHourGlass);
    const base::ScopeExit restore([saved] { tk::Screen().SetCursor(saved); });
    return call();
}

}  // namespace

TServerResult TAppServer::Call(const std::string& method, std::vector<TArg> args, remote::ResultForm form,
                               const remote::PacketReader& reader) {
    return connection_.Invoke(method, args, form, reader);
}

TNetConnection::TNetConnection() = default;
TNetConnection::~TNetConnection() = default;

void TNetConnection::Open() {
    if (Connected()) return;
    if (BeforeConnect) BeforeConnect(this);
    openError_.clear();
    if (!usableHost(host_) || port_ < 1 || port_ > 65535) {
        openError_ = "Endereço do servidor de aplicação inválido: \"" + host_ + ":" + std::to_string(port_) + "\".";
    } else {
        try {
            client_ = std::make_unique<remote::Client>(host_, port_, AccessOptions());
        } catch (const remote::AccessError& e) {
            openError_ = std::string("Acesso ao servidor de aplicação: ") + e.what();
        }
    }
    if (!openError_.empty()) {
        if (throwException_) throw EServerError(openError_);
        return;
    }
    if (AfterConnect) AfterConnect(this);
}

remote::ClientOptions TNetConnection::AccessOptions() {
    const Settings& s = Halvora::Current();
    remote::ClientOptions options;
    options.tls = s.tls;
    options.caFile = s.caFile.string();
    if (!s.tokenFile.empty()) options.token = remote::readToken(s.tokenFile);
    return options;
}

void TNetConnection::Close() {
    if (!Connected()) return;
    client_.reset();
    if (AfterDisconnect) AfterDisconnect(this);
}

TServerResult TNetConnection::Failed(std::string message) const {
    if (throwException_) throw EServerError(message);
    TServerResult r;
    r.ok = false;
    r.error = std::move(message);
    return r;
}

TServerResult TNetConnection::Invoke(const std::string& method, std::vector<TArg>& args, remote::ResultForm form,
                                     const remote::PacketReader& reader) {
    if (serverName_.empty())
        return Failed("O módulo do servidor de aplicação não foi informado na conexão '" + Name() + "'.");
    Open();
    if (!Connected()) return Failed(openError_);

    std::vector<nlohmann::json> values;
    values.reserve(args.size());
    for (TArg& a : args) values.push_back(a.TakeValue());

    // Called once: the values go into the result rather than be copied there.
    TServerResult result =
        BusyCall([&] { return client_->call(serverName_, method, std::move(values), form, reader); });
    if (!result.ok) {
        TServerResult failed = Failed(result.error);
        failed.refused = result.refused;
        failed.change = std::move(result.change);
        return failed;
    }
    if (result.args.size() == args.size()) {
        for (std::size_t i = 0; i < args.size(); ++i) args[i].WriteBack(result.args[i]);
    }
    return result;
}

}  // namespace host
