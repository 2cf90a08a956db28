// Record-set costs that the screens depend on: loading a large packet,
// taking a delta, and the repeated locates of an AF import.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ItemFields.h"
#include "data/ClientDataSet.h"

using namespace data;
using nlohmann::json;

namespace {

constexpr int kRows = 10'000;

// Pads with zeros on the left: Code(42, 4) gives "0042". The min keeps the unsigned subtraction
// from wrapping when the number is longer than the width; then nothing is padded and nothing cut,
// so Code(12345, 4) gives "12345".
std::string Code(int n, int width) {
    std::string s = std::to_string(n);
    return std::string(static_cast<std::size_t>(width) - std::min<std::size_t>(s.size(), width), '0') + s;
}

// An item packet shaped like the receipt screen's items.
json ItemPacket(int rows) {
    json fields = json::array({{{"name", "CDFILIAL"}, {"type", "string"}, {"size", 4}},
                               {{"name", "NRENTREGA"}, {"type", "string"}, {"size", 10}},
                               {{"name", "NRSEQITENTR"}, {"type", "string"}, {"size", 4}},
                               {{"name", "CDARVPROD"}, {"type", "string"}, {"size", 20}},
                               {{"name", "CDPRODUTO"}, {"type", "string"}, {"size", 10}},
                               {{"name", "NMPRODUTO"}, {"type", "string"}, {"size", 50}},
                               {{"name", "QTENTRMERC"}, {"type", "float"}},
                               {{"name", "CDMARCA"}, {"type", "string"}, {"size", 5}},
                               {{"name", "IDSTATUSENTR"}, {"type", "string"}, {"size", 1}},
                               {{"name", "DTLANCMOVI"}, {"type", "datetime"}}});
    json data = json::array();
    // The remainders keep values within their field sizes and make brands repeat as in real data:
    // row 100 gets sequence "0100" and, as 100 % 97 is 3, brand "00003". The product code differs
    // in every row.
    for (int i = 0; i < rows; ++i)
        data.push_back({"0001", "0000000042", Code(i % 10000, 4), "1." + std::to_string(i), Code(i, 10),
                        "Produto número " + std::to_string(i), 1.5 * i, Code(i % 97, 5), "A", "2026-12-18T09:30:00"});
    return {{"fields", fields}, {"rows", data}};
}

void DeclareAfProducts(TClientDataSet& ds) {
    ds.AddField("CDFILDEST", ftString, 4);
    ds.AddField("CDFILLANC", ftString, 4);
    ds.AddField("NRAUTOFORN", ftString, 10);
    ds.AddField("DTPROGENTRE", ftDateTime);
    ds.AddField("CDPRODUTO", ftString, 10);
}

const DateTime kDay = DateTime::FromParts(2026, 12, 18);

// Ten consecutive products share one NRAUTOFORN: i = 25 gives "0000000002" with product
// "0000000025". The other three fields are the same in all rows, so a search cannot tell rows
// apart by them.
void AppendAfProduct(TClientDataSet& ds, int i) {
    ds.Append();
    ds.FieldByName("CDFILDEST").SetAsString("0001");
    ds.FieldByName("CDFILLANC").SetAsString("0002");
    ds.FieldByName("NRAUTOFORN").SetAsString(Code(i / 10, 10));
    ds.FieldByName("DTPROGENTRE").SetAsDateTime(kDay);
    ds.FieldByName("CDPRODUTO").SetAsString(Code(i, 10));
    ds.Post();
}

// The values must be built exactly as AppendAfProduct builds them and listed in the order of the
// field names, or the locates would miss and the benchmarks would measure something else.
bool LocateAfProduct(TClientDataSet& ds, int i) {
    return ds.Locate("CDFILDEST;CDFILLANC;NRAUTOFORN;DTPROGENTRE;CDPRODUTO",
                     {Value("0001"), Value("0002"), Value(Code(i / 10, 10)), Value(kDay), Value(Code(i, 10))},
                     loCaseInsensitive);
}

void BM_LoadPacket(benchmark::State& state) {
    // Built once, outside the loop, so that only SetData is timed and not the making of the JSON.
    const json packet = ItemPacket(kRows);
    TClientDataSet ds;
    for (auto _ : state) {
        ds.SetData(packet);
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LoadPacket)->Unit(benchmark::kMillisecond);

// The receipt screen's open of a large delivery: the items' 17 fields, as
// the server writes them, decoded from the answer's text into the set.
std::string ItemPacketText(int rows) {
    json data = json::array();
    for (int i = 0; i < rows; ++i)
        data.push_back({"0001", "0000000042", Code(i % 10000, 4), "1." + std::to_string(i % 300), Code(i, 10),
                        "Produto número " + std::to_string(i), "UN", 1.5 * (i % 1000), Code(i % 97, 5), nullptr,
                        "000001", "000001", nullptr, "A", "Marca " + std::to_string(i % 97), "2026-12-18T09:30:00",
                        "0001"});
    std::string text = json{{"fields", bench::itemFields()}, {"rows", data}}.dump();
    text.reserve(text.size() + 64);  // the reader's padding, as an answer's body has it
    return text;
}

// Loads of the item packet's text into `ds`, again and again.
void LoadTextRepeatedly(benchmark::State& state, TClientDataSet& ds) {
    const std::string packet = ItemPacketText(kRows);
    for (auto _ : state) {
        ds.SetDataText(packet);
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_LoadPacketText(benchmark::State& state) {
    TClientDataSet ds;
    LoadTextRepeatedly(state, ds);
}
BENCHMARK(BM_LoadPacketText)->Unit(benchmark::kMillisecond);

// The same into a set whose fields are declared, as the screen's item set is.
void BM_LoadPacketTextDeclared(benchmark::State& state) {
    TClientDataSet ds;
    for (const json& f : bench::itemFields()) {
        const auto type = FieldTypeFromName(f.at("type").get<std::string>());
        ds.AddField(f.at("name").get<std::string>(), *type, f.value("size", 0));
    }
    LoadTextRepeatedly(state, ds);
}
BENCHMARK(BM_LoadPacketTextDeclared)->Unit(benchmark::kMillisecond);

void BM_DeltaAfterChanges(benchmark::State& state) {
    TClientDataSet ds;
    ds.SetData(ItemPacket(kRows));
    // 1,000 changes: 500 modified rows, 300 inserted, 200 deleted.
    for (int i = 0; i < 500; ++i) {
        // Every 19th record is edited; the last is 1 + 499 * 19 = 9482, still inside the 10,000
        // rows loaded.
        ds.SetRecNo(1 + i * 19);
        ds.Edit();
        ds.FieldByName("QTENTRMERC").SetAsFloat(i + 0.5);
        ds.Post();
    }
    for (int i = 0; i < 300; ++i) {
        ds.Append();
        ds.FieldByName("CDFILIAL").SetAsString("0001");
        ds.FieldByName("NRSEQITENTR").SetAsString(Code(i, 4));
        ds.FieldByName("QTENTRMERC").SetAsFloat(1);
        ds.Post();
    }
    for (int i = 0; i < 200; ++i) {
        // With record numbers closing up after each delete, pass i removes what was record 2 + 38
        // * i. The edited ones were 1 + 19 * i, so the two groups never meet and the changes stay
        // at 1,000.
        ds.SetRecNo(2 + i * 37);
        ds.Delete();
    }
    // The changes are made once, before the loop; each pass takes the delta of the same unchanged
    // state.
    for (auto _ : state) {
        const json delta = ds.Delta();
        benchmark::DoNotOptimize(delta.size());
    }
    state.counters["changes"] = ds.ChangeCount();
}
BENCHMARK(BM_DeltaAfterChanges)->Unit(benchmark::kMillisecond);

void BM_LocatesInLargeSet(benchmark::State& state) {
    TClientDataSet ds;
    DeclareAfProducts(ds);
    ds.CreateDataSet();
    for (int i = 0; i < kRows; ++i) AppendAfProduct(ds, i);
    for (auto _ : state) {
        int found = 0;
        // 7919 shares no factor with 10,000, so the product modulo kRows visits every row exactly
        // once in scattered order: 0, 7919, 5838 and so on. Each locate therefore succeeds, and
        // none profits from being next to the last. The largest product, about 79 million, fits an
        // int.
        for (int i = 0; i < kRows; ++i) found += LocateAfProduct(ds, (i * 7919) % kRows);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LocatesInLargeSet)->Unit(benchmark::kMillisecond);

// The import's pattern: locate each item's key, append it when new.
void BM_LocateOrAppendGrowing(benchmark::State& state) {
    for (auto _ : state) {
        // The set is made anew in each pass, because the pattern measured is a set growing from
        // empty.
        TClientDataSet ds;
        DeclareAfProducts(ds);
        ds.CreateDataSet();
        // The index runs through the even numbers 0 to 9998 twice. In the first 5,000 steps each
        // locate misses and a record is appended; in the second 5,000 each finds its record, so
        // the set ends with 5,000. Step 5001 looks for 2 again, for instance.
        for (int i = 0; i < kRows; ++i)
            if (!LocateAfProduct(ds, i % (kRows / 2) * 2)) AppendAfProduct(ds, i % (kRows / 2) * 2);
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LocateOrAppendGrowing)->Unit(benchmark::kMillisecond);

}  // namespace
