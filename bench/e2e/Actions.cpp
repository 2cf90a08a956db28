#include "Actions.h"

#include "bench/ItemFields.h"
#include "data/ClientDataSet.h"
#include "data/Errors.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>

namespace e2e {

namespace {
constexpr const char* kModule = "Ger11400.rdmEntEstRecMerc";

// Values go by position in the order of bench::itemFields: the fixed quantity 2.5 is the eighth
// and the brand the ninth. The two lists have to change together.
json itemRow(const std::string& number, const std::string& seq, const std::string& product, const std::string& brand) {
    return {kBranch, number,  seq,     nullptr, product, nullptr, nullptr, 2.5,    brand,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}
}  // namespace

namespace {
// Reads a line such as "VmRSS:   1234 kB": the key, colon included, must start the line, and stoll
// skips the blanks and stops at the unit. For a process that has ended the file does not open, the
// loop does not run and the answer is 0.
long long statusKib(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size()));
    return 0;
}
}  // namespace

long long peakResidentKib(pid_t pid) { return statusKib(pid, "VmHWM:"); }
long long residentKib(pid_t pid) { return statusKib(pid, "VmRSS:"); }

// Takes the nearest rank without interpolating. For ten values, q = 0.50 gives 4.5 + 0.5 = 5, the
// sixth smallest, and q = 0.99 gives 9.41, cut to 9, the largest. The empty case must return
// first, since size() - 1 would wrap. The vector is a copy because it is sorted.
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

Figures figuresOf(const std::vector<double>& ms) {
    Figures f;
    f.clerks = 1;
    f.count = ms.size();
    f.p50 = percentile(ms, 0.50);
    f.p99 = percentile(ms, 0.99);
    double total = 0;
    for (const double m : ms) total += m;
    // Actions of 10, 20 and 30 ms give 3 * 1000 / 60 = 50 per second.
    f.perSecond = total > 0 ? static_cast<double>(ms.size()) * 1000.0 / total : 0;
    return f;
}

std::string changeId() {
    // Taken from the clock once per process, this part keeps the ids of separate runs against one
    // server apart; the atomic counter keeps those of the clerks' threads apart within a run.
    static const std::string run = std::to_string(Clock::now().time_since_epoch().count());
    static std::atomic<long long> next{0};
    return "bench-" + run + "-" + std::to_string(next++);
}

json call(remote::Client& c, const char* method, const std::vector<json>& args) {
    auto r = c.call(kModule, method, args);
    if (!r.ok) throw std::runtime_error(std::string(method) + ": " + r.error);
    // A member of a local variable is not moved on return by itself; without the move the whole
    // JSON tree would be copied inside the timed action.
    return std::move(r.result);
}

void loadPacket(data::TClientDataSet& target, remote::Client& c, const char* method, const std::vector<json>& args) {
    // As the screen loads it: the packet read while the answer is checked.
    std::optional<data::Packet> packet;
    const remote::PacketReader reader = [&packet](std::string_view text) {
        return data::ReadPacketPrefix(text, packet);
    };
    auto r = c.call(kModule, method, args, remote::ResultForm::Text, reader);
    if (!r.ok) throw std::runtime_error(std::string(method) + ": " + r.error);
    if (r.packetRead) target.SetDataPacket(std::move(*packet));
    else target.SetDataText(r.resultText);
}

std::size_t fieldIndex(const json& packet, const std::string& name) {
    const auto& fields = packet.at("fields");
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].at("name") == name) return i;
    throw std::runtime_error("no field " + name);
}

void openDelivery(remote::Client& c, const std::string& number) {
    call(c, "GetNumero", {kBranch, number, " "});
    call(c, "GetNumero", {kBranch, number, " "});
    call(c, "GetEntregMerc", {kBranch, number});
    data::TClientDataSet items;
    loadPacket(items, c, "GetItEntregaMerc", {kBranch, number});
    const json rel = call(c, "GetRelacEntrega", {kBranch, number});
    const auto dest = fieldIndex(rel, "CDFILDEST"), lanc = fieldIndex(rel, "CDFILLANC"),
               af = fieldIndex(rel, "NRAUTOFORN"), date = fieldIndex(rel, "DTPROGENTRE");
    // One call per related AF, so the cost of opening grows with the rows of the relation.
    for (const json& r : rel.at("rows")) call(c, "GetConsAutF", {r.at(dest), r.at(lanc), r.at(af), r.at(date)});
}

std::string clerkBrand(soci::session& db) {
    std::string code;
    soci::indicator ind = soci::i_null;
    db << "SELECT MIN(CDMARCA) FROM MARCA", soci::into(code, ind);
    // MIN over an empty table still yields one row, holding NULL. The indicator shows that case;
    // got_data() would not.
    if (ind != soci::i_ok) throw std::runtime_error("the database has no brand (MARCA is empty): load the demo data");
    return code;
}

std::string clerkTreeCode(soci::session& db) {
    std::string code;
    // The code must equal the default of Clerk::product, since saveItem validates by tree code and
    // then inserts by product. Without an aggregate a missing product yields no row, so here
    // got_data() is the test.
    db << "SELECT CDARVPROD FROM PRODUTO WHERE CDPRODUTO = '0000000021'", soci::into(code);
    if (!db.got_data()) throw std::runtime_error("product 0000000021 is missing: load the demo data");
    return code;
}

Clerk newClerk(std::unique_ptr<remote::Client> client, const std::string& brand, const std::string& treeCode) {
    Clerk k;
    k.client = std::move(client);
    k.brand = brand;
    k.treeCode = treeCode;
    // The number has to be drawn before the header can be inserted under it, and the header must
    // exist before any item is sent.
    k.number = call(*k.client, "GetPrxEntrega", {kBranch}).get<std::string>();
    const json header = {{"fields",
                          {{{"name", "CDFILIAL"}, {"type", "string"}, {"size", 4}},
                           {{"name", "NRENTREGA"}, {"type", "string"}, {"size", 10}}}},
                         {"changes", {{{"id", changeId()}, {"op", "insert"}, {"new", {kBranch, k.number}}}}}};
    call(*k.client, "SetEntregMerc", {header});
    return k;
}

void saveItem(Clerk& k) {
    // The counter moves before the calls, so a save that fails still uses up its number. A new
    // clerk's first item is "0001".
    const std::string seq = seq4(++k.next);
    // The post's product checks: the validation, whose answer the registration
    // check right after it takes (host/services/Estoque.cpp), so one call.
    const auto r = k.client->call("Est.rdmEstoque", "ValidacaoProduto", {kBranch, k.treeCode});
    if (!r.ok) throw std::runtime_error("ValidacaoProduto: " + r.error);
    call(*k.client, "GetEntregMerc_Before", {kBranch, k.number});
    sendItem(k, seq);
    call(*k.client, "GetRelacEntrega", {kBranch, k.number});
}

// Leaves k.next alone: a caller that picks seq itself must avoid numbers already used in the
// delivery. Each call takes a new change id, so calling again is a new insert and not a retry.
void sendItem(Clerk& k, const std::string& seq) {
    const json changes = {
        {"fields", bench::itemFields()},
        {"changes", {{{"id", changeId()}, {"op", "insert"}, {"new", itemRow(k.number, seq, k.product, k.brand)}}}}};
    call(*k.client, "SetItEntregaMerc", {changes});
}

void deleteItem(Clerk& k, int i) {
    // The row is sent whole as "old" and must therefore be in the order of bench::itemFields. An
    // index outside k.saved throws, and the entry stays in k.saved after the delete.
    const json& old = k.saved.at(static_cast<std::size_t>(i));
    const json changes = {{"fields", bench::itemFields()},
                          {"changes", {{{"id", changeId()}, {"op", "delete"}, {"old", old}}}}};
    call(*k.client, "SetItEntregaMerc", {changes});
    call(*k.client, "GetItEntregaMerc", {kBranch, k.number});
}

void consistencyCheck(remote::Client& c, const std::string& number) {
    call(c, "GetConsiteErros", {});
    const json totals = call(c, "GetTotItEntrega", {kBranch, number});
    const auto br = fieldIndex(totals, "CDFILIAL"), pr = fieldIndex(totals, "CDPRODUTO"),
               nr = fieldIndex(totals, "NRENTREGA"), mk = fieldIndex(totals, "CDMARCA");
    // Two calls per total after the two above, so a delivery with three totals costs eight.
    for (const json& r : totals.at("rows")) {
        call(c, "GetTolerancia", {r.at(br), r.at(pr)});
        call(c, "GetTotalAF", {r.at(br), r.at(nr), r.at(mk), r.at(pr)});
    }
}

void importAfs(remote::Client& c, const std::vector<Af>& afs) {
    const json param = call(c, "GetParamEst", {});
    const auto& rows = param.at("rows");
    // The parameter table may be empty, so rows is tested before rows[0] is read; no row counts as
    // not blocking. Below, only the first AF's supplier is asked about.
    const bool blocking = !rows.empty() && rows[0].at(fieldIndex(param, "IDBLOQFORIRR")) == "S";
    if (blocking && !afs.empty() && !afs.front().supplier.empty())
        call(c, "GetQualifForn", {kBranch, afs.front().supplier, afs.front().issued});
    data::TClientDataSet brands;
    loadPacket(brands, c, "GetMarca", {});
    data::TClientDataSet items;
    // GetItemAutF takes lanc before dest, while GetConsAutF in openDelivery takes dest first. Both
    // are strings, so a swap would go unnoticed by the compiler.
    for (const Af& af : afs) loadPacket(items, c, "GetItemAutF", {af.lanc, af.dest, af.number, af.date});
}

std::string seq4(int n) {
    // The remainder keeps the text at four digits, the size of NRSEQITENTR: 10000 becomes "0000"
    // and 12345 becomes "2345".
    char s[16];
    std::snprintf(s, sizeof s, "%04d", n % 10000);
    return s;
}

}  // namespace e2e
