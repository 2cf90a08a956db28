// The real appserver process with the demo data, on SQLite and (when
// GR_TEST_PG is set) PostgreSQL: a call with no work, a typical read call
// and an item change set, with 1, 8 and 32 clients calling at once.
#include "bench/ItemFields.h"
#include "tests/support/PgDatabase.h"
#include "tests/support/ServerProcess.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <optional>

namespace {

using nlohmann::json;
using test_support::ServerProcess;

// The module that every call here goes to except Ping, which is addressed to Sys.
constexpr const char* kModule = "Ger11400.rdmEntEstRecMerc";

// Members are destroyed in reverse order of declaration, so the server process object goes first
// and the database it uses after it; keep pg declared before server. For SQLite pg stays empty.
struct Backend {
    std::string name;
    std::optional<test_support::PgDatabase> pg;  // outlives the server using it
    std::unique_ptr<ServerProcess> server;
};

std::unique_ptr<Backend> startBackend(const std::string& name) {
    auto b = std::make_unique<Backend>();
    b->name = name;
    test_support::ServerConfig config;
    config.initDemo = true;
    // The largest client count registered below is 32, so 40 leaves some workers over. Raising
    // Threads() past that means raising this number too.
    config.threads = 40;  // a worker for every client connection
    if (name == "postgresql") {
        // The URL is dereferenced unchecked: main registers the postgresql runs only when
        // postgresUrl() has a value, and that is the precondition of this branch.
        b->pg.emplace(*test_support::postgresUrl());
        config.db = b->pg->url();
    }
    b->server = std::make_unique<ServerProcess>(config);
    return b;
}

// Function-local statics start each backend on first use and keep it until the process exits, so
// all benchmarks of one database share one server and its data. Their initialization is
// thread-safe: when 32 threads arrive together, one starts the server and the others wait. Any
// name but "sqlite" gets the PostgreSQL backend.
ServerProcess& serverFor(const std::string& name) {
    if (name == "sqlite") {
        static const auto sqlite = startBackend("sqlite");
        return *sqlite->server;
    }
    static const auto postgres = startBackend("postgresql");
    return *postgres->server;
}

void repeat(benchmark::State& state, remote::Client& client, const char* module, const char* method,
            const std::vector<json>& args) {
    for (auto _ : state) {
        const auto r = client.call(module, method, args);
        if (!r.ok) {
            // SkipWithError only marks the run as failed; the loop has to be left by hand, hence
            // the break.
            state.SkipWithError(r.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(r.result);
    }
    state.SetItemsProcessed(state.iterations());
}

void ping(benchmark::State& state, std::string db) {
    // Each benchmark thread runs this function itself and so has its own connection, opened before
    // the loop and therefore not timed.
    auto client = serverFor(db).connect();
    repeat(state, *client, "Sys", "Ping", {});
}

void readDeliveries(benchmark::State& state, std::string db) {
    auto client = serverFor(db).connect();
    repeat(state, *client, kModule, "GetNumero", {"0001", "", "T"});
}

// Rows are plain arrays in the order of "fields", so the position found here is also the index of
// the value in each row. A missing name throws instead of giving an index that would read another
// column.
std::size_t fieldIndex(const json& packet, const std::string& name) {
    const auto& fields = packet.at("fields");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].at("name") == name) return i;
    }
    throw std::runtime_error("no field " + name);
}

// A product and brand the demo data uses in a delivery item.
std::pair<std::string, std::string> demoProductAndBrand(remote::Client& client) {
    const auto numbers = client.call(kModule, "GetNumero", {"0001", "", "T"});
    if (!numbers.ok) throw std::runtime_error(numbers.error);
    for (const auto& row : numbers.result.at("rows")) {
        // Tries the deliveries in turn and takes the first item of the first one that has any. A
        // delivery whose items cannot be read is passed over like an empty one; only when none is
        // left does the function throw.
        const auto items = client.call(kModule, "GetItEntregaMerc", {"0001", row.at(0)});
        if (!items.ok || items.result.at("rows").empty()) continue;
        const json& item = items.result["rows"][0];
        return {item.at(fieldIndex(items.result, "CDPRODUTO")), item.at(fieldIndex(items.result, "CDMARCA"))};
    }
    throw std::runtime_error("the demo data has no delivery item in branch 0001");
}

using bench::itemFields;

// A new delivery of branch 0001, drawn and created as the screen does.
std::string newDelivery(remote::Client& client) {
    // Several benchmark threads create deliveries at once, so the counter is shared and atomic:
    // the header changes are numbered h0, h1, h2 and so on, without a repeat in this process.
    static std::atomic<int> ids{0};
    const auto drawn = client.call(kModule, "GetPrxEntrega", {"0001"});
    if (!drawn.ok) throw std::runtime_error(drawn.error);
    const std::string number = drawn.result.get<std::string>();
    const json header = {
        {"fields",
         {{{"name", "CDFILIAL"}, {"type", "string"}, {"size", 4}},
          {{"name", "NRENTREGA"}, {"type", "string"}, {"size", 10}}}},
        {"changes",
         {{{"id", std::string("h").append(std::to_string(ids++))}, {"op", "insert"}, {"new", {"0001", number}}}}}};
    const auto created = client.call(kModule, "SetEntregMerc", {header});
    if (!created.ok) throw std::runtime_error(created.error);
    return number;
}

// Each client saves items, one change set of one insert per call, into a
// delivery of its own.
void saveItems(benchmark::State& state, std::string db) {
    auto client = serverFor(db).connect();
    // The set-up calls throw on a refusal. Caught here, that ends this benchmark with an error
    // message, while an exception leaving a benchmark thread would end the whole process.
    try {
        const auto [product, brand] = demoProductAndBrand(*client);
        const json fields = itemFields();
        std::string delivery = newDelivery(*client);
        int seq = 0;
        for (auto _ : state) {
            // The item number has four digits, so a delivery takes 9999 items. The 10,000th pass
            // raises seq to 10000, which draws a new delivery and restarts at 1, sent as "0001";
            // the clock is paused so that this creation does not count as a save.
            if (++seq > 9999) {
                state.PauseTiming();
                delivery = newDelivery(*client);
                seq = 1;
                state.ResumeTiming();
            }
            char code[8];
            std::snprintf(code, sizeof code, "%04d", seq);
            // The 17 values stand in the order of itemFields: 2.5 falls on QTENTRMERC and brand on
            // CDMARCA. A field added or moved there must be added or moved here too.
            const json row = {"0001",  delivery, code,    nullptr, product, nullptr, nullptr, 2.5,    brand,
                              nullptr, nullptr,  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
            const json changes = {{"fields", fields},
                                  {"changes", {{{"id", std::string("i") + code}, {"op", "insert"}, {"new", row}}}}};
            const auto r = client->call(kModule, "SetItEntregaMerc", {changes});
            if (!r.ok) {
                state.SkipWithError(r.error.c_str());
                break;
            }
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    state.SetItemsProcessed(state.iterations());
}

void registerFor(const std::string& db) {
    const auto add = [&db](const char* name, void (*fn)(benchmark::State&, std::string)) {
        // RegisterBenchmark keeps its own copy of db, so the run does not depend on the caller's
        // string. The name becomes, for example, "Ping/sqlite".
        benchmark::RegisterBenchmark((std::string(name) + "/" + db).c_str(), fn, db)
            ->Threads(1)
            ->Threads(8)
            ->Threads(32)
            ->UseRealTime();
    };
    add("Ping", ping);
    add("GetNumero", readDeliveries);
    add("SetItEntregaMerc", saveItems);
}

}  // namespace

// Benchmarks have to be registered before RunSpecifiedBenchmarks, and without a PostgreSQL URL
// that half is left out rather than reported as failing. The servers start only when a selected
// benchmark first asks for one, so a filter on sqlite starts no PostgreSQL database.
int main(int argc, char** argv) {
    registerFor("sqlite");
    if (test_support::postgresUrl()) registerFor("postgresql");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
