// The wire runtime alone, client and server in one process: the cost of a
// call with no work behind it, and of moving a data packet.
#include "BareServers.h"
#include "remote/Client.h"
#include "remote/Server.h"

#include <benchmark/benchmark.h>

namespace {

using nlohmann::json;

json packetOf(std::size_t rows) {
    json data = json::array();
    for (std::size_t i = 0; i < rows; ++i) {
        data.push_back({"0001", std::to_string(1000000 + i), "Produto de teste " + std::to_string(i), 12.5, nullptr,
                        "2026-12-18T09:30:00"});
    }
    return {{"fields",
             {{{"name", "CDFILIAL"}, {"type", "string"}, {"size", 4}},
              {{"name", "CDPRODUTO"}, {"type", "string"}, {"size", 10}},
              {{"name", "NMPRODUTO"}, {"type", "string"}, {"size", 50}},
              {{"name", "QTENTRMERC"}, {"type", "float"}},
              {{"name", "CDMARCA"}, {"type", "string"}, {"size", 5}},
              {{"name", "DTLANCMOVI"}, {"type", "datetime"}}}},
            {"rows", data}};
}

// A call's work: the thread busy for that long, as a writer's statements keep it.
void work(std::chrono::microseconds length) {
    const auto until = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < until) {}
}

// One server for the whole run, with a worker for each benchmark thread.
int serverPort() {
    static const auto server = [] {
        remote::ServerOptions options;
        options.threads = 40;
        auto s = std::make_unique<remote::Server>(options);
        s->add("Bench", "Packet", 1, [](remote::Args& args) { return packetOf(args[0].get<std::size_t>()); });
        s->add("Bench", "Work", 1, [](remote::Args& args) {
            work(std::chrono::microseconds(args[0].get<int>()));
            return json("done");
        });
        s->start();
        return s;
    }();
    return server->port();
}

// The bare limits: the same client against one-route servers that answer
// inline, with as many I/O threads as ours.
int bareBeastPort() {
    static const bench::BareBeastServer server(static_cast<unsigned>(remote::defaultIoThreads()));
    return server.port();
}

int bareHttplibPort() {
    static const bench::BareHttplibServer server;
    return server.port();
}

void call(benchmark::State& state, const char* method, const std::vector<json>& args, int port = serverPort()) {
    remote::Client client("127.0.0.1", port);
    for (auto _ : state) {
        const auto r = client.call(method == std::string("Ping") ? "Sys" : "Bench", method, args);
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(r.result);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Ping(benchmark::State& state) { call(state, "Ping", {}); }
BENCHMARK(BM_Ping)->Threads(1)->Threads(8)->Threads(32)->UseRealTime();

void BM_BareBeastRoundTrip(benchmark::State& state) { call(state, "Ping", {}, bareBeastPort()); }
BENCHMARK(BM_BareBeastRoundTrip)->Threads(1)->Threads(8)->Threads(32)->UseRealTime();

void BM_BareHttplibRoundTrip(benchmark::State& state) { call(state, "Ping", {}, bareHttplibPort()); }
BENCHMARK(BM_BareHttplibRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

// A call long enough to run on a worker (a writer's is 0.25-0.4 ms), next to
// its limit: the same work on the client's thread and a bare round trip.
void BM_WorkerCall(benchmark::State& state) { call(state, "Work", {state.range(0)}); }
BENCHMARK(BM_WorkerCall)->Arg(300)->Threads(1)->Threads(8)->UseRealTime();

void BM_WorkerCallLimit(benchmark::State& state) {
    remote::Client client("127.0.0.1", bareBeastPort());
    const std::chrono::microseconds length(state.range(0));
    for (auto _ : state) {
        work(length);
        const auto r = client.call("Sys", "Ping", {});
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(r.result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorkerCallLimit)->Arg(300)->Threads(1)->Threads(8)->UseRealTime();

void BM_Packet(benchmark::State& state) { call(state, "Packet", {state.range(0)}); }
BENCHMARK(BM_Packet)->Arg(10)->Arg(1000)->UseRealTime();

}  // namespace
