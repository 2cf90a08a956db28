// Each user action of the receipt screen, as the sequence of remote calls the
// screen makes for it (same methods, same arguments, in the same order),
// against the real appserver on SQLite and (with GR_TEST_PG) PostgreSQL, by
// 1, 8 and 32 clerks at once, each with a client connection of its own. In
// the same run: the limits, a bare round trip (Sys.Ping) and the action's SQL
// run directly through SOCI. Prints figures only; nothing here judges them.
#include "Actions.h"
#include "Screen.h"

#include "tests/support/PgDatabase.h"
#include "tests/support/ServerProcess.h"

#include "appserver/core/PgConnect.h"
#include "data/ClientDataSet.h"

#include <nlohmann/json.hpp>
#include <soci/soci.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace e2e;

constexpr const char* kBigDelivery = "0000009001";    // 10,000 items; the screen takes 4 digits
constexpr const char* kCheckDelivery = "0000009002";  // 1,000 product-brand pairs
constexpr int kBigItems = 10000;
constexpr int kPairs = 1000;

// ---- the server and its database ---------------------------------------------------

struct Backend {
    std::string name;
    std::optional<test_support::PgDatabase> pg;  // outlives the server using it
    std::unique_ptr<test_support::ServerProcess> server;

    // The brand every benchmark item takes.
    std::string brand() const {
        std::string code;
        *session() << "SELECT MIN(CDMARCA) FROM MARCA", soci::into(code);
        return code;
    }

    Clerk clerk() const { return newClerk(server->connect(), brand()); }

    std::unique_ptr<soci::session> session() const {
        const std::string& db = server->db();
        if (name == "sqlite") {
            auto s = std::make_unique<soci::session>(soci::sqlite3,
                                                     "db=" + db.substr(std::string("sqlite:").size()) + " timeout=30");
            // The server's own settings: every commit on disk, waiting for the writer.
            *s << "PRAGMA synchronous = FULL";
            *s << "PRAGMA busy_timeout = 30000";
            return s;
        }
        return std::make_unique<soci::session>(soci::postgresql, appserver::postgresKeywords(db));
    }
};

std::unique_ptr<Backend> startBackend(const std::string& name) {
    auto b = std::make_unique<Backend>();
    b->name = name;
    test_support::ServerConfig config;
    config.initDemo = true;
    config.threads = 40;  // a worker for every clerk's connection
    if (name == "postgresql") {
        b->pg.emplace(*test_support::postgresUrl());
        config.db = b->pg->url();
    }
    b->server = std::make_unique<test_support::ServerProcess>(config);
    return b;
}

// The products the seed adds: "B000000000" on.
std::string productCode(int p) {
    char s[16];
    std::snprintf(s, sizeof s, "B%09d", p % 1000000000);
    return s;
}

// The big deliveries, written straight into the server's database before
// any measuring: one of 10,000 items, one with 1,000 product-brand pairs.
void seed(const Backend& b) {
    auto db = b.session();
    std::string brand;
    *db << "SELECT MIN(CDMARCA) FROM MARCA", soci::into(brand);
    soci::transaction tr(*db);
    for (int p = 0; p < kPairs; ++p) {
        const std::string code = productCode(p);
        const std::string tree = "BENCH" + std::to_string(p);
        const std::string name = "Produto de medida " + std::to_string(p);
        *db << "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE) VALUES (:a, :b, :c, 'UN')",
            soci::use(code), soci::use(tree), soci::use(name);
        *db << "INSERT INTO PRODFILIAL (CDFILIAL, CDPRODUTO, IDSITUPROD) VALUES (:a, :b, 'A')",
            soci::use(kBranch), soci::use(code);
    }
    for (const std::string number : {kBigDelivery, kCheckDelivery})
        *db << "INSERT INTO ENTREGAMERC (CDFILIAL, NRENTREGA) VALUES (:a, :b)", soci::use(kBranch),
            soci::use(number);
    const auto item = [&](const std::string& number, int seq, int product) {
        const std::string code = productCode(product);
        // NRSEQITENTR is 4 characters wide: the big delivery uses base 36.
        static const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string s(4, '0');
        for (int i = 3, n = seq; i >= 0; --i, n /= 36) s[static_cast<std::size_t>(i)] = digits[n % 36];
        *db << "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA) "
               "VALUES (:a, :b, :c, :d, 1.5, :e)",
            soci::use(kBranch), soci::use(number), soci::use(s), soci::use(code),
            soci::use(brand);
    };
    for (int i = 1; i <= kBigItems; ++i) item(kBigDelivery, i, i % kPairs);
    for (int i = 1; i <= kPairs; ++i) item(kCheckDelivery, i, i - 1);
    tr.commit();
}

// ---- the same work in SQL alone -------------------------------------------------------

const char* kItemsSql =
    "SELECT I.CDFILIAL, I.NRENTREGA, I.NRSEQITENTR, P.CDARVPROD, I.CDPRODUTO, P.NMPRODUTO, P.SGUNIDADE, "
    "I.QTENTRMERC, I.CDMARCA, I.NRLOTEESTQ, I.CDALMOXARIFE, I.CDLOCALESTOQ, I.NRSUBLOTE, I.IDSTATUSENTR, "
    "M.NMMARCA, I.DTLANCMOVI, I.CDFILIMOVI FROM ITEMENTREGA I LEFT JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO "
    "LEFT JOIN MARCA M ON M.CDMARCA = I.CDMARCA WHERE I.CDFILIAL = :a AND I.NRENTREGA = :b ORDER BY I.NRSEQITENTR";

std::size_t readItemsSql(soci::session& db, const std::string& number) {
    const soci::rowset<soci::row> rows = (db.prepare << kItemsSql, soci::use(kBranch), soci::use(number));
    std::size_t n = 0;
    for (const soci::row& r : rows) n += r.size();
    return n;
}

bool exists(soci::session& db, const std::string& sql, const std::string& a, const std::string& b = {}) {
    int one = 0;
    if (b.empty()) db << sql, soci::use(a), soci::into(one);
    else db << sql, soci::use(a), soci::use(b), soci::into(one);
    return db.got_data();
}

// The statements of one item save, in one transaction, as the server runs them.
void saveItemSql(soci::session& db, bool postgres, const std::string& number, const std::string& seq,
                 const std::string& product, const std::string& brand) {
    soci::transaction tr(db);
    // SQLite: the write lock first, as the server takes it.
    if (!postgres) db << "UPDATE SEQENTREGA SET NRULTENTREGA = NRULTENTREGA WHERE 1 = 0";
    exists(db, "SELECT 1 FROM ENTREGAMERC WHERE CDFILIAL = :a AND NRENTREGA = :b", kBranch, number);
    exists(db, "SELECT 1 FROM PRODUTO WHERE CDPRODUTO = :a", product);
    exists(db, "SELECT 1 FROM MARCA WHERE CDMARCA = :a", brand);
    exists(db, std::string("SELECT 1 FROM ENTREGAMERC WHERE CDFILIAL = :a AND NRENTREGA = :b") +
                   (postgres ? " FOR SHARE" : ""),
           kBranch, number);
    db << "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA) "
          "VALUES (:a, :b, :c, :d, 2.5, :e) ON CONFLICT DO NOTHING",
        soci::use(kBranch), soci::use(number), soci::use(seq), soci::use(product), soci::use(brand);
    tr.commit();
}

// ---- the run ----------------------------------------------------------------------------

struct Run {
    std::vector<Figures> rows;
    void add(Figures f, const std::string& backend, const std::string& action, const std::string& kind) {
        f.backend = backend;
        f.action = action;
        f.kind = kind;
        std::printf("%-10s %-6s %-40s %6d %7zu %10.3f %10.3f %10.1f\n", backend.c_str(), kind.c_str(),
                    action.c_str(), f.clerks, f.count, f.p50, f.p99, f.perSecond);
        std::fflush(stdout);
        rows.push_back(std::move(f));
    }
};

struct SqlCtx {
    std::unique_ptr<soci::session> db;
    std::string number;
    int next = 0;
};

void runBackend(Run& run, const std::string& name, int reps) {
    const auto b = startBackend(name);
    seed(*b);
    const bool pg = name == "postgresql";
    const auto client = [&b](int) { return b->server->connect(); };
    const auto sql = [&b](int) { return SqlCtx{b->session(), {}, 0}; };
    using ClientPtr = std::unique_ptr<remote::Client>;

    for (const int clerks : {1, 8, 32}) {
        const int n = std::max(20, reps / clerks);
        run.add(measure<ClientPtr>(clerks, n, client, [](ClientPtr& c, int) {
                    if (!c->call("Sys", "Ping", {}).ok) throw std::runtime_error("Sys.Ping failed");
                }),
                name, "round trip (Sys.Ping)", "limit");

        // Verifying: the one-call action, re-reading a demo delivery's items.
        run.add(measure<ClientPtr>(clerks, n, client,
                                   [](ClientPtr& c, int) { call(*c, "GetItEntregaMerc", {kBranch, "0000000003"}); }),
                name, "verify items (1 call)", "action");
        run.add(measure<SqlCtx>(clerks, n, sql, [](SqlCtx& s, int) { readItemsSql(*s.db, "0000000003"); }), name,
                "verify items SQL", "limit");

        // The same SQL inside the transaction the server opens for every call
        // (SQLite: BEGIN IMMEDIATE, so a read takes the write lock too).
        run.add(measure<SqlCtx>(clerks, n, sql,
                                [pg](SqlCtx& s, int) {
                                    *s.db << (pg ? "BEGIN" : "BEGIN IMMEDIATE");
                                    readItemsSql(*s.db, "0000000003");
                                    *s.db << "COMMIT";
                                }),
                name, "verify items SQL in a call transaction", "limit");

        run.add(measure<ClientPtr>(clerks, n, client, [](ClientPtr& c, int) { openDelivery(*c, "0000000003"); }),
                name, "open delivery (demo 3)", "action");

        run.add(measure<SqlCtx>(clerks, n, sql,
                                [](SqlCtx& s, int) {
                                    std::string code, branchName;
                                    *s.db << "SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = :a",
                                        soci::use(kBranch), soci::into(code), soci::into(branchName);
                                }),
                name, "leave branch field (client SQL)", "action");

        run.add(measure<Clerk>(clerks, n, [&b](int) { return b->clerk(); }, [](Clerk& k, int) { saveItem(k); }),
                name, "save item (3 calls)", "action");
        run.add(measure<Clerk>(
                    clerks, n,
                    [&b, n](int) {
                        Clerk k = b->clerk();
                        for (int i = 0; i < n; ++i) saveItem(k);  // the items to delete, untimed
                        k.saved = call(*k.client, "GetItEntregaMerc", {kBranch, k.number}).at("rows");
                        return k;
                    },
                    [](Clerk& k, int i) { deleteItem(k, i); }),
                name, "delete item (2 calls)", "action");
        run.add(measure<SqlCtx>(
                    clerks, n,
                    [&b](int) {
                        auto k = b->clerk();
                        return SqlCtx{b->session(), k.number, 0};
                    },
                    [pg](SqlCtx& s, int) { saveItemSql(*s.db, pg, s.number, seq4(++s.next), "0000000021", "00001"); }),
                name, "save item SQL (commit)", "limit");

        run.add(measure<ClientPtr>(clerks, 2, client, [](ClientPtr& c, int) { consistencyCheck(*c, kCheckDelivery); }),
                name, "consistency check (1,000 pairs)", "action");
        run.add(measure<ClientPtr>(clerks, std::max(3, n / 10), client,
                                   [](ClientPtr& c, int) { openDelivery(*c, kBigDelivery); }),
                name, "open delivery (10,000 items)", "action");
        run.add(measure<SqlCtx>(clerks, std::max(3, n / 10), sql,
                                [](SqlCtx& s, int) { readItemsSql(*s.db, kBigDelivery); }),
                name, "open 10,000 items SQL", "limit");
        const std::vector<Af> afs = {{"0001", "0001", "0000000101", "2026-02-14T00:00:00"},
                                     {"0001", "0001", "0000000104", "2026-02-20T00:00:00"}};
        run.add(measure<ClientPtr>(clerks, n, client, [&afs](ClientPtr& c, int) { importAfs(*c, afs); }), name,
                "import 2 demo AFs", "action");
    }
    if (!pg) {
        // The screen itself, one clerk; it reads the server's SQLite file as its company database.
        e2e::ScreenTarget target{b->server->host(), b->server->port(), b->server->db(), kBigDelivery,
                                 kCheckDelivery, {}, std::max(10, reps / 20)};
        *b->session() << "SELECT CDARVPROD FROM PRODUTO WHERE CDPRODUTO = '0000000021'", soci::into(target.treeCode);
        for (const e2e::ScreenTimes& t : e2e::runScreen(target)) {
            Figures f = figuresOf(t.ms);
            run.add(f, name, t.action, "screen");
        }
    }
    // Everything above ran on this one server: its peak covers 32 clerks.
    Figures memory;
    memory.clerks = 32;
    memory.backend = name;
    memory.action = "appserver peak RSS";
    memory.kind = "memory";
    memory.peakKib = peakResidentKib(b->server->pid());
    std::printf("%-10s %-6s %-40s %6d %7s %10lld KiB\n", name.c_str(), "memory", "appserver peak RSS", 32, "",
                memory.peakKib);
    run.rows.push_back(memory);
}

}  // namespace

int main(int argc, char** argv) {
    std::string jsonOut;
    int reps = 400;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json" && i + 1 < argc) jsonOut = argv[++i];
        else if (a == "--reps" && i + 1 < argc) reps = std::stoi(argv[++i]);
        else {
            std::cerr << "usage: e2e_bench [--reps N] [--json FILE]\n";
            return 2;
        }
    }
    try {
        Run run;
        std::printf("%-10s %-6s %-40s %6s %7s %10s %10s %10s\n", "backend", "kind", "action", "clerks", "count",
                    "p50 ms", "p99 ms", "per s");
        runBackend(run, "sqlite", reps);
        if (test_support::postgresUrl()) runBackend(run, "postgresql", reps);
        if (!jsonOut.empty()) {
            json out = json::array();
            for (const Figures& f : run.rows)
                out.push_back({{"backend", f.backend}, {"action", f.action}, {"kind", f.kind}, {"clerks", f.clerks},
                               {"count", f.count}, {"p50_ms", f.p50}, {"p99_ms", f.p99},
                               {"per_second", f.perSecond}, {"peak_kib", f.peakKib}});
            std::ofstream(jsonOut) << out.dump(2) << '\n';
        }
    } catch (const std::exception& e) {
        std::cerr << "e2e_bench: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
