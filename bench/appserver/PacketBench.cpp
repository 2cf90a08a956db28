// A large packet answer in one process, without HTTP: the server's method
// writing the 10,000 items of a delivery as its answer's text, the client's
// load of that text into the screen's item set, and their limit, the items'
// statement prepared once and its values read straight through sqlite3.
#include "bench/ItemFields.h"
#include "bench/e2e/Bare.h"
#include "core/Runtime.h"
#include "core/SessionPool.h"
#include "db/Schema.h"
#include "tests/support/TempDir.h"

#include "data/ClientDataSet.h"
#include "data/Packet.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

const std::string kBranch = "0001";
constexpr const char* kDelivery = "0000009001";
constexpr int kItems = 10000;
constexpr int kProducts = 1000;

std::string code(const char* format, int n) {
    char s[16];
    std::snprintf(s, sizeof s, format, n);
    return s;
}

// The demo data and a delivery of 10,000 items of 1,000 products of their
// own, as the end-to-end run seeds them.
void seed(soci::session& db) {
    appserver::migrate(db);
    appserver::loadDemo(db);
    std::string brand;
    db << "SELECT MIN(CDMARCA) FROM MARCA", soci::into(brand);
    soci::transaction tr(db);
    for (int p = 0; p < kProducts; ++p) {
        const std::string product = code("B%09d", p), tree = "BENCH" + std::to_string(p),
                          name = "Produto de medida " + std::to_string(p);
        db << "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE) VALUES (:a, :b, :c, 'UN')",
            soci::use(product), soci::use(tree), soci::use(name);
    }
    const std::string branch = kBranch, number = kDelivery;
    db << "INSERT INTO ENTREGAMERC (CDFILIAL, NRENTREGA) VALUES (:a, :b)", soci::use(branch), soci::use(number);
    static const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 1; i <= kItems; ++i) {
        std::string seq(4, '0');
        for (int k = 3, n = i; k >= 0; --k, n /= 36) seq[static_cast<std::size_t>(k)] = digits[n % 36];
        const std::string product = code("B%09d", i % kProducts);
        db << "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA) "
              "VALUES (:a, :b, :c, :d, 1.5, :e)",
            soci::use(branch), soci::use(number), soci::use(seq), soci::use(product), soci::use(brand);
    }
    tr.commit();
}

struct Fixture {
    test_support::TempDir dir{"gr-packet-bench"};
    std::string db = "sqlite:" + (dir / "bench.db").string();
    std::unique_ptr<appserver::SessionPool> pool;
    appserver::MethodDef items;

    Fixture() {
        appserver::configureSqliteProcess();
        pool = std::make_unique<appserver::SessionPool>(db, 2);
        seed(pool->lease().db());
        for (appserver::MethodDef& m : appserver::ger11400Methods())
            if (m.method == "GetItEntregaMerc") items = std::move(m);
    }

    remote::Result answer() {
        appserver::Args args{kBranch, kDelivery};
        return appserver::runCall(*pool, items, args);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ItemsAnswerWritten(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const remote::Result answer = f.answer();
        bytes = answer.text().size();
        benchmark::DoNotOptimize(answer.text().data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ItemsAnswerWritten)->Unit(benchmark::kMillisecond);

// The client's side: the packet decoded from the answer's text into a set
// whose fields are declared, as the screen's item set is.
void BM_ItemsAnswerLoaded(benchmark::State& state) {
    std::string text = fixture().answer().text();
    text.reserve(text.size() + data::kPacketTextPadding);
    data::TClientDataSet ds;
    for (const json& field : bench::itemFields())
        ds.AddField(field.at("name").get<std::string>(), *data::FieldTypeFromName(field.at("type").get<std::string>()),
                    field.value("size", 0));
    for (auto _ : state) {
        std::size_t end = 0;
        ds.SetDataPacket(data::DecodePacketPrefix(text, end));
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ItemsAnswerLoaded)->Unit(benchmark::kMillisecond);

// The limit of the server's side: the same statement, kept, every value read.
void BM_ItemsSql(benchmark::State& state) {
    static const std::string query =
        "SELECT I.CDFILIAL, I.NRENTREGA, I.NRSEQITENTR, P.CDARVPROD, I.CDPRODUTO, P.NMPRODUTO, P.SGUNIDADE, "
        "I.QTENTRMERC, I.CDMARCA, I.NRLOTEESTQ, I.CDALMOXARIFE, I.CDLOCALESTOQ, I.NRSUBLOTE, I.IDSTATUSENTR, "
        "M.NMMARCA, I.DTLANCMOVI, I.CDFILIMOVI FROM ITEMENTREGA I LEFT JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO "
        "LEFT JOIN MARCA M ON M.CDMARCA = I.CDMARCA WHERE I.CDFILIAL = $1 AND I.NRENTREGA = $2 ORDER BY I.NRSEQITENTR";
    e2e::BareSql sql(fixture().db);
    for (auto _ : state) benchmark::DoNotOptimize(sql.query(query, {kBranch, kDelivery}));
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ItemsSql)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
