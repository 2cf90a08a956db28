#include "Relay.h"

#include <chrono>
#include <cstddef>
#include <utility>

namespace import_test {
namespace {

// Calls are recorded by method name alone, so ProdCadFilial of Est and of Est00000 come back
// together from calls().
struct RelayedMethod {
    const char* module;
    const char* method;
    std::size_t argc;
};

// What the receipt screen, the import dialog and the host's stock routines call.
const RelayedMethod kMethods[] = {
    {"Ger11400.rdmEntEstRecMerc", "GetNumero", 3},
    {"Ger11400.rdmEntEstRecMerc", "GetEntregMerc", 2},
    {"Ger11400.rdmEntEstRecMerc", "GetPrxEntrega", 1},
    {"Ger11400.rdmEntEstRecMerc", "GetItEntregaMerc", 2},
    {"Ger11400.rdmEntEstRecMerc", "GetRelacEntrega", 2},
    {"Ger11400.rdmEntEstRecMerc", "GetConsAutF", 4},
    {"Ger11400.rdmEntEstRecMerc", "SetEntregMerc", 1},
    {"Ger11400.rdmEntEstRecMerc", "GetEntregMerc_Before", 2},
    {"Ger11400.rdmEntEstRecMerc", "SetItEntregaMerc", 1},
    {"Ger11400.rdmEntEstRecMerc", "SetInsRelacEntrega", 3},
    {"Ger11400.rdmEntEstRecMerc", "GetConsiteErros", 0},
    {"Ger11400.rdmEntEstRecMerc", "GetTotItEntrega", 2},
    {"Ger11400.rdmEntEstRecMerc", "GetTolerancia", 2},
    {"Ger11400.rdmEntEstRecMerc", "GetTotalAF", 4},
    {"Ger11400.rdmEntEstRecMerc", "GetNumeroAF", 8},
    {"Ger11400.rdmEntEstRecMerc", "GetNumeroAF_Before", 7},
    {"Ger11400.rdmEntEstRecMerc", "GetAutoForne_Saida", 7},
    {"Ger11400.rdmEntEstRecMerc", "GetParamEst", 0},
    {"Ger11400.rdmEntEstRecMerc", "GetQualifForn", 3},
    {"Ger11400.rdmEntEstRecMerc", "GetMarca", 0},
    {"Ger11400.rdmEntEstRecMerc", "GetItemAutF", 4},
    {"Est.rdmEstoque", "ProdCadFilial", 2},
    {"Est.rdmEstoque", "ValidacaoProduto", 2},
    {"Est.rdmEstoque", "DescEstoqProd", 2},
    {"Est00000.rdmEstoque", "ProdCadFilial", 2},
    {"Est00000.rdmEstoque", "ValidacaoProduto", 2},
    {"Est00000.rdmEstoque", "DescEstoqProd", 2},
};

}  // namespace

Relay::Relay(const std::string& upstreamHost, int upstreamPort)
    : upstream_(std::make_unique<remote::Client>(upstreamHost, upstreamPort)) {
    remote::ServerOptions options;
    options.threads = 8;  // calls held for others leave room for those
    options.keepAliveTimeout = std::chrono::seconds(1);
    server_ = std::make_unique<remote::Server>(options);
    for (const RelayedMethod& m : kMethods) {
        const std::string module = m.module;
        const std::string method = m.method;
        server_->add(module, method, m.argc,
                     [this, module, method](remote::Args& args) { return forward(module, method, args); });
    }
    port_ = server_->start();
}

// The server must stop before the members go: mutex_ and calls_ are declared after server_ and so
// are destroyed before it, while handlers use both.
Relay::~Relay() { stop(); }

void Relay::stop() {
    if (server_) server_->stop();
}

nlohmann::json Relay::forward(const std::string& module, const std::string& method, remote::Args& args) {
    std::string refusal;
    {
        std::unique_lock lock(mutex_);
        calls_.push_back({method, args});
        arrived_.notify_all();
        const nlohmann::json sent(args);
        for (const Hold& h : holds_) {
            if (h.method != method || h.args != sent) continue;
            const std::size_t until = 1 + h.others;
            // A guard against a screen that never sends the others, not a measure.
            if (!arrived_.wait_for(lock, std::chrono::minutes(1), [&] { return countLocked(method) >= until; }))
                stalled_ = true;
            refusal = h.refusal;
            break;
        }
    }
    if (!refusal.empty()) throw remote::MethodError(refusal);
    remote::CallResult answer = upstream_->call(module, method, args);
    if (!answer.ok) throw remote::MethodError(answer.error);
    for (std::size_t i = 0; i < args.size() && i < answer.args.size(); ++i) args[i] = std::move(answer.args[i]);
    return std::move(answer.result);
}

std::vector<RecordedCall> Relay::calls(const std::string& method) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedCall> out;
    for (const RecordedCall& c : calls_)
        if (c.method == method) out.push_back(c);
    return out;
}

void Relay::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    holds_.clear();
    stalled_ = false;
}

void Relay::hold(const std::string& method, nlohmann::json args, std::size_t others, std::string refusal) {
    std::lock_guard lock(mutex_);
    holds_.push_back({method, std::move(args), others, std::move(refusal)});
}

bool Relay::stalled() const {
    std::lock_guard lock(mutex_);
    return stalled_;
}

std::size_t Relay::countLocked(const std::string& method) const {
    std::size_t n = 0;
    for (const RecordedCall& c : calls_) n += c.method == method ? 1 : 0;
    return n;
}

}  // namespace import_test
