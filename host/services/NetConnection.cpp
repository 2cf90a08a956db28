#include "host/services/NetConnection.h"

#include "base/ScopeExit.h"

#include "host/services/Halvora.h"

#include "remote/Access.h"
#include "tk/Forms.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace host {
namespace {

// Numbers and booleans take their JSON form, so 12 gives "12" and true gives "true"; null, objects
// and arrays give "".
std::string jsonText(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number() || v.is_boolean()) return v.dump();
    return {};
}

bool usableHost(const std::string& host) {
    if (host.empty()) return false;
    for (const char c : host) {
        // The cast keeps bytes above 0x7F from turning negative where char is signed, which would
        // make them count as control characters. A host such as "srv/x" or "my srv" is rejected.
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

// The argument keeps a reference to the variable, which must therefore outlive the call it is
// passed to.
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
    // The cursor is touched only from the UI thread; a call from another thread runs without it.
    if (!tk::Application().OnUiThread()) return call();
    const tk::TCursor saved = tk::Screen().Cursor();
    tk::Screen().SetCursor(tk::crHourGlass);
    // Restores the cursor on every way out, including an exception from the call.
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
            options_ = AccessOptions();
            client_ = std::make_unique<remote::Client>(host_, port_, options_);
            ++opening_;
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
    spares_.clear();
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
    return Finish(BusyCall([&] { return client_->call(serverName_, method, std::move(values), form, reader); }), args);
}

TServerResult TNetConnection::Finish(remote::CallResult result, std::vector<TArg>& args) const {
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

TNetConnection::Spares TNetConnection::LendSpares(std::size_t count) {
    Spares lent;
    lent.reserve(count);
    while (lent.size() < count && !spares_.empty()) {
        lent.push_back(std::move(spares_.back()));
        spares_.pop_back();
    }
    while (lent.size() < count)
        lent.push_back(std::make_unique<remote::Client>(client_->host(), client_->port(), options_));
    return lent;
}

void TNetConnection::ReturnSpares(Spares spares, unsigned opening) {
    if (!Connected() || opening != opening_) return;
    for (auto& spare : spares) spares_.push_back(std::move(spare));
}

TCallsAhead::TCallsAhead(TNetConnection& connection, std::string method, std::vector<Call> calls,
                         remote::ResultForm form, std::size_t connections, std::size_t ahead)
    : connection_(connection),
      module_(connection.ServerName()),
      method_(std::move(method)),
      calls_(std::move(calls)),
      form_(form),
      ahead_(std::max<std::size_t>(ahead, 1)),
      opening_(connection.opening_),
      slots_(calls_.size()) {
    // A connection that is not ready leaves every call to Next(), which
    // fails it with the connection's own message; no extra connection asked
    // for, the same.
    if (module_.empty() || !connection.Connected() || calls_.empty() || connections == 0) {
        stopped_ = true;
        return;
    }
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        slots_[i].values.reserve(calls_[i].args.size());
        for (const TArg& a : calls_[i].args) slots_[i].values.push_back(a.Value());
    }
    clients_ = connection.LendSpares(std::min(connections, calls_.size()));
    workers_.reserve(clients_.size());
    try {
        for (auto& client : clients_) workers_.emplace_back([this, &lent = *client] { Work(lent); });
    } catch (...) {
        Stop();
        throw;
    }
}

TCallsAhead::~TCallsAhead() {
    // Connections whose calls were ended midway are not kept.
    if (!Stop() && !clients_.empty()) connection_.ReturnSpares(std::move(clients_), opening_);
}

bool TCallsAhead::Stop() {
    bool inFlight = false;
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        inFlight = done_ != claimed_;
    }
    changed_.notify_all();
    if (inFlight)
        for (auto& client : clients_) client->abort();
    workers_.clear();  // joins
    return inFlight;
}

std::optional<std::size_t> TCallsAhead::Claim() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || claimed_ >= calls_.size() || claimed_ < handed_ + ahead_; });
    if (stopped_ || claimed_ >= calls_.size()) return std::nullopt;
    return claimed_++;
}

void TCallsAhead::Work(remote::Client& client) {
    while (const std::optional<std::size_t> at = Claim()) {
        Slot& slot = slots_[*at];
        std::optional<remote::CallResult> answer;
        std::exception_ptr error;
        try {
            answer = client.call(module_, method_, std::move(slot.values), form_, calls_[*at].reader);
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            slot.answer = std::move(answer);
            slot.error = error;
            ++done_;
            // After a failure the caller stops at that call: nothing more is sent.
            if (error || !slot.answer->ok) stopped_ = true;
        }
        changed_.notify_all();
    }
}

TServerResult TCallsAhead::Next() {
    const std::size_t at = handed_;
    if (at >= calls_.size()) throw std::logic_error("TCallsAhead::Next: no call left");
    Call& call = calls_[at];
    Slot& slot = slots_[at];
    bool sent = false;
    BusyCall([&] {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slot.answer || slot.error || (stopped_ && at >= claimed_); });
        sent = slot.answer || slot.error;
        ++handed_;
        return 0;
    });
    changed_.notify_all();
    if (slot.error) std::rethrow_exception(slot.error);
    if (sent) return connection_.Finish(std::move(*slot.answer), call.args);
    // Never sent ahead: made here, on the connection itself.
    return connection_.AppServer().Call(method_, std::move(call.args), form_, call.reader);
}

}  // namespace host
