// The application server process: options, database, HTTP runtime, signals.
#include "core/Modules.h"
#include "core/Options.h"
#include "core/PgConnect.h"
#include "core/Runtime.h"
#include "core/SessionPool.h"

#include "remote/Server.h"

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kExitStartFailure = 1;
constexpr int kExitUsage = 2;

// Signals are taken by sigwait on the main thread; blocking them first keeps
// every thread started later from receiving them.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// Answers of large reads (a packet of thousands of rows is megabytes) are made
// by many worker threads at once. glibc gives each thread an arena of its own
// that keeps what it freed; eight shared arenas pool that memory, so the peak
// of many large answers at once is not kept once per worker. (Mapping large
// blocks on their own returned them at once but cost a third of the rate of
// large reads by 32 clerks: a map, faults and an unmap for every answer.)
void configureMemory() { mallopt(M_ARENA_MAX, 8); }

int run(const appserver::Config& config) {
    using appserver::logLine;
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The access files are checked before the database is touched; the
    // server is declared last so that it stops before the pool goes.
    std::optional<appserver::SessionPool> pool;
    std::optional<remote::Server> server;
    std::string summary;
    if (config.serve) {
        const remote::ServerOptions options = appserver::serverOptions(config);
        summary = appserver::servingSummary(config, options);
        server.emplace(options);
    }

    const std::string db = appserver::redactSecrets(config.db);
    const std::string password =
        config.dbPasswordFile.empty() ? std::string() : appserver::readPasswordFile(config.dbPasswordFile);
    pool.emplace(config.db, config.threads, config.sqliteSync, config.busyTimeoutMs, password);
    {
        const auto lease = pool->lease();
        appserver::prepareDatabase(lease.db(), config.initDemo);
    }
    std::string notes;
    if (pool->dialect() == appserver::Dialect::SQLite)
        notes = std::string("WAL, synchronous ") + appserver::sqliteSyncName(config.sqliteSync);
    if (config.initDemo) notes += std::string(notes.empty() ? "" : ", ") + "demo data loaded";
    logLine("appserver: database ready: " + db + (notes.empty() ? "" : " (" + notes + ")"));
    if (!config.serve) return 0;

    appserver::serveMethods(*server, *pool, appserver::installedMethods());
    // Each connection is a descriptor; the database and the log need a few more.
    const std::string shortOfFiles = appserver::raiseOpenFileLimit(config.maxConnections + config.threads + 64);
    if (!shortOfFiles.empty()) logLine("appserver: " + shortOfFiles);
    const int port = server->start();
    logLine("appserver: listening on " + config.listenHost + ":" + std::to_string(port) + " (" + summary + ")");

    int signal = 0;
    sigwait(&signals, &signal);
    logLine(std::string("appserver: ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ", finishing calls in progress");
    server->stop();
    if (pool->dialect() == appserver::Dialect::SQLite) {
        const auto counts = pool->writers().counts();
        logLine("appserver: " + std::to_string(counts.calls) + " writing calls in " + std::to_string(counts.commits) +
                " commits (largest batch " + std::to_string(counts.largest) +
                "; batches by calls: " + appserver::GroupCommit::describeSizes(counts) + "; their calls took " +
                std::to_string(counts.runMicros / 1000) + " ms, their commits " +
                std::to_string(counts.commitMicros / 1000) + " ms)");
    }
    logLine("appserver: stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    configureMemory();  // before any thread starts
    const std::vector<std::string> args(argv + 1, argv + argc);
    const appserver::CommandLine cl = appserver::parseCommandLine(args);
    if (cl.action == appserver::CommandLine::Action::Help) {
        std::fputs(appserver::usageText().c_str(), stdout);
        return 0;
    }
    const std::string problem = cl.action == appserver::CommandLine::Action::Error ? cl.error
                                : cl.config.serve                                  ? appserver::accessProblem(cl.config)
                                                                                   : std::string();
    if (!problem.empty()) {
        std::fprintf(stderr, "appserver: %s\nTry 'appserver --help'.\n", problem.c_str());
        return kExitUsage;
    }
    try {
        return run(cl.config);
    } catch (const std::exception& e) {
        appserver::logLine(std::string("appserver: ") + e.what());
        return kExitStartFailure;
    }
}
