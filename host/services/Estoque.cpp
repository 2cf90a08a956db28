/*
 * Answers stock questions by calling the server's stock module and passing the results through
 * Consiste::CheckResultServ. A successful product validation leaves a short-lived note, private to
 * its thread, that the registration check may use up instead of making a second call. The stock
 * description takes another path: it reads the current row's product, asks the server and writes
 * the answer into the row being edited.
 */
#include "host/services/Estoque.h"

#include "host/services/Consiste.h"
#include "host/services/Halvora.h"

#include "data/Errors.h"
#include "data/Packet.h"

#include <chrono>
#include <optional>

namespace {

// A product validation for a branch also checks the product is registered
// and active there. The registration check that follows it in the same user
// action, through the same connection, for the same product and branch,
// takes that answer instead of asking the server again: once, and only
// within a moment of it.
struct Confirmed {
    // Only compared as an address, never followed, so the note does not keep the connection alive.
    const host::TNetConnection* net = nullptr;
    std::string branch, product;
    std::chrono::steady_clock::time_point at;
};
thread_local std::optional<Confirmed> lastValidation;
constexpr std::chrono::milliseconds kReuseWindow{1000};

// The earlier note is dropped first, so an answer that cannot be used leaves nothing behind. A
// note is made only when the packet has exactly one row and its CDPRODUTO is a string.
void remember(const host::TNetConnection& net, const std::string& branch, const nlohmann::json& packet) {
    lastValidation.reset();
    // Without a branch the server checked no registration, so there is nothing a later check could
    // reuse.
    if (branch.empty()) return;
    try {
        const data::Packet p = data::DecodePacket(packet);
        for (std::size_t i = 0; i < p.fields.size(); ++i)
            if (p.fields[i].name == "CDPRODUTO" && p.rows.size() == 1 &&
                p.rows[0][i].GetKind() == data::Value::Kind::String)
                lastValidation = Confirmed{&net, branch, p.rows[0][i].Str(), std::chrono::steady_clock::now()};
    } catch (const data::EDatabaseError&) {
        // Not the packet expected: nothing to reuse.
    }
}

// The note is cleared before it is compared, so even a mismatch uses it up. For example, a check
// 400 ms after the validation gets true and a repeat of it asks the server; at exactly 1000 ms the
// note is already too old.
bool takeConfirmation(const host::TNetConnection& net, const std::string& branch, const std::string& product) {
    if (!lastValidation) return false;
    const Confirmed c = *lastValidation;
    lastValidation.reset();
    return c.net == &net && c.branch == branch && c.product == product &&
           std::chrono::steady_clock::now() - c.at < kReuseWindow;
}

}  // namespace

namespace Lib00210 {

nlohmann::json Validacao_Produto(const std::string& branch, const std::string& treeCode, const std::string& kind) {
    host::TNetConnection net;
    net.SetServerName("Est.rdmEstoque");
    // Failures must come back as results, so that CheckResultServ can show them in its dialog;
    // otherwise the call would throw EServerError first.
    net.SetThrowException(false);
    net.SetHost(Halvora::WebURL());
    net.SetPort(Halvora::WebPort());
    return Validacao_Produto(net, branch, treeCode, kind);
}

nlohmann::json Validacao_Produto(host::TNetConnection& net, const std::string& branch, const std::string& treeCode,
                                 const std::string&) {
    nlohmann::json packet =
        Consiste::CheckResultServ(net.AppServer().Call("ValidacaoProduto", {branch, treeCode}), true, 0);
    // Reached only after a good result, since a failed one has already ended the action in
    // CheckResultServ.
    remember(net, branch, packet);
    return packet;
}

}  // namespace Lib00210

namespace Lib00200 {

// The quiet answer relies on ThrowException being false on the connection: with it true, a failed
// call throws before `quiet` is looked at.
bool ProdCadFilial(host::TNetConnection& net, const std::string& branch, const std::string& product, bool quiet) {
    if (takeConfirmation(net, branch, product)) return true;
    const host::TServerResult r = net.AppServer().Call("ProdCadFilial", {branch, product});
    if (r.ok) return true;
    if (quiet) return false;
    Consiste::CheckResultServ(r, true, 0);
    return false;
}

}  // namespace Lib00200

namespace Lib00206 {

void DescEstoqProdCli(host::TNetConnection& /*netEstoque*/, host::TNetConnection& infoProd, const std::string& branch,
                      data::TDataSet& items, bool, bool, bool, bool, bool, bool, bool, bool, bool, bool,
                      const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::string&, const data::DateTime&, const data::DateTime&) {
    const data::TField* productField = items.FindField("CDPRODUTO");
    if (productField == nullptr || Consiste::EmptyString(productField->AsString())) return;
    const nlohmann::json packet = Consiste::CheckResultServ(
        infoProd.AppServer().Call("DescEstoqProd", {branch, productField->AsString()}), true, 0);
    const data::Packet description = data::DecodePacket(packet);
    // Tested after the call, so a server failure is reported even when the row is only being
    // browsed and nothing would be written.
    if (items.State() != data::dsEdit && items.State() != data::dsInsert) return;
    for (const char* name : {"CDALMOXARIFE", "CDLOCALESTOQ"}) {
        data::TField* field = items.FindField(name);
        if (field == nullptr) continue;
        // Starts afresh for each field, so a column missing from the answer, or an answer without
        // rows, replaces the old content instead of leaving another product's location there.
        data::Value value;
        for (std::size_t i = 0; i < description.fields.size(); ++i) {
            if (description.fields[i].name == name && !description.rows.empty()) value = description.rows[0][i];
        }
        field->SetValue(value);
    }
}

}  // namespace Lib00206
