// Item saves by many clerks against the real appserver, next to the
// database's own commit rate for the same statements, prepared once and run
// straight through the database's API, in the same run:
// - SQLite (synchronous=FULL, WAL): the single-writer commit rate, one save
//   per transaction as a writer one at a time gets it; target: saves by 32
//   clerks >= 2 x that (the server's writers share commits).
// - PostgreSQL (GR_TEST_PG): as many connections as clerks, each save its own
//   transaction; target: saves by 32 clerks >= 0.8 x that.
// Prints a table and the verdicts; --json FILE writes the rows.
#include "Actions.h"

#include "appserver/core/PgConnect.h"
#include "appserver/core/SessionPool.h"
#include "appserver/core/Statements.h"
#include "tests/support/PgDatabase.h"
#include "tests/support/ServerProcess.h"

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>

namespace {

using namespace e2e;
using namespace sqlite_api;

// The statements of one item save (its four calls) as the server runs them,
// with their values: the post's product validation (whose answer the
// registration check takes), the header check, the
// change set in its transaction (its id recorded, product, brand and header
// checked, the item inserted), the relation read back.
struct Statement {
    // This text is also what the statement cache is asked with, so a changing value belongs in
    // `values`. Spliced into the SQL, it would make a new statement to prepare on each save.
    std::string sql;
    // Bound as text in list order: the first value goes to :a, the second to :b.
    std::vector<std::string> values;
};
// The three groups run in this order. Only `inTransaction` stands between BEGIN and COMMIT; the
// reads before and after it run outside that transaction.
struct SaveSql {
    std::vector<Statement> before, inTransaction, after;
};
// Builds the lists for one item. changeId() is called anew on each build, so build a fresh SaveSql
// for each save: the inserts end in ON CONFLICT DO NOTHING, and a duplicate key would quietly
// insert nothing while still being timed as a save.
SaveSql saveStatements(bool pg, const std::string& number, const std::string& seq, const std::string& product,
                       const std::string& tree, const std::string& brand) {
    // PostgreSQL formats the timestamp into text inside the query, with a T between date and time;
    // on SQLite the column is read as it is stored.
    const std::string date = pg ? "TO_CHAR(DTPROGENTRE, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')" : "DTPROGENTRE";
    return {
        {{"SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE, CDPRODESTO, VRFATOCONV FROM PRODUTO WHERE CDARVPROD = :a",
          {tree}},
         {"SELECT IDSITUPROD FROM PRODFILIAL WHERE CDFILIAL = :a AND CDPRODUTO = :b", {kBranch, product}},
         {"SELECT CDFILIAL, NRENTREGA FROM ENTREGAMERC WHERE CDFILIAL = :a AND NRENTREGA = :b", {kBranch, number}}},
        {{"INSERT INTO ALTERAPLICADA (IDALTERACAO, DTAPLICACAO) VALUES (:a, :b) ON CONFLICT DO NOTHING",
          {changeId(), pg ? "2026-12-18 09:30:00.000" : "2026-12-18T09:30:00.000"}},
         {"SELECT 1 FROM PRODUTO WHERE CDPRODUTO = :a", {product}},
         {"SELECT 1 FROM MARCA WHERE CDMARCA = :a", {brand}},
         {std::string("SELECT 1 FROM ENTREGAMERC WHERE CDFILIAL = :a AND NRENTREGA = :b") + (pg ? " FOR SHARE" : ""),
          {kBranch, number}},
         {"INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA) "
          "VALUES (:a, :b, :c, :d, 2.5, :e) ON CONFLICT DO NOTHING",
          {kBranch, number, seq, product, brand}}},
        {{"SELECT CDFILIAL, NRENTREGA, CDFILDEST, CDFILLANC, NRAUTOFORN, " + date +
              " FROM RELACENTRAF WHERE CDFILIAL = :a AND NRENTREGA = :b ORDER BY NRSEQRELAC",
          {kBranch, number}}},
    };
}

// One connection of the database's own, its statements prepared once.
class Direct {
public:
    // `db` is the server's own database string. Both branches leave an open session, which the
    // statement cache below is then built on.
    Direct(const std::string& db, bool pg) : pg_(pg) {
        if (pg) {
            session_.open(soci::postgresql, appserver::postgresConnectString(db));
        } else {
            // The first seven characters of `db` are a prefix that SOCI does not take; what
            // follows is passed on as the database name. A string shorter than seven characters
            // makes substr throw.
            session_.open(soci::sqlite3, "db=" + db.substr(7) + " timeout=30");
            std::string mode;
            session_ << "PRAGMA journal_mode = WAL", soci::into(mode);  // as the server opens it
            session_ << "PRAGMA synchronous = FULL";                    // every commit on disk
            session_ << "PRAGMA busy_timeout = 30000";
        }
        // Built only now because the cache needs an open session, which is why the member is an
        // optional.
        cache_.emplace(session_, pg ? appserver::Dialect::PostgreSQL : appserver::Dialect::SQLite);
    }
    // The cache goes before the session, as its statements belong to that session's connection.
    ~Direct() { cache_.reset(); }

    // The whole save's statements, or only its change set's transaction.
    void save(const SaveSql& save, bool whole = true) {
        if (whole)
            for (const Statement& s : save.before) run(s);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, so a wait for another writer happens
        // here, under the busy timeout, and not at the first INSERT.
        plain(pg_ ? "BEGIN" : "BEGIN IMMEDIATE");
        for (const Statement& s : save.inTransaction) run(s);
        plain("COMMIT");
        if (whole)
            for (const Statement& s : save.after) run(s);
    }

private:
    // Runs a statement that has no values and returns no rows. On PostgreSQL anything but
    // PGRES_COMMAND_OK throws, so a SELECT sent through here would fail too. The unique_ptr frees
    // the result on both paths.
    void plain(const char* sql) {
        if (!pg_) return cache_->run(sql);
        const std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(cache_->pgConnection(), sql), &PQclear);
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            throw std::runtime_error(PQerrorMessage(cache_->pgConnection()));
    }
    // Runs one prepared statement to its end and throws on failure. Rows of a SELECT are fetched
    // and dropped: only the time they take matters here.
    void run(const Statement& s) {
        if (pg_) {
            // `p.params` tells libpq how many pointers to read from the array below, so the
            // statement must carry at least that many values.
            const auto& p = cache_->prepared(s.sql);
            std::vector<const char*> values;
            // The pointers borrow from `s.values`, which outlives the call. The null lengths and
            // formats passed with them mean plain text parameters.
            for (const std::string& v : s.values) values.push_back(v.c_str());
            const std::unique_ptr<PGresult, decltype(&PQclear)> r(
                PQexecPrepared(cache_->pgConnection(), p.name.c_str(), p.params, values.data(), nullptr, nullptr, 0),
                &PQclear);
            // Both outcomes are good ones: an INSERT ends in PGRES_COMMAND_OK, a SELECT in
            // PGRES_TUPLES_OK, even with no rows.
            const auto status = PQresultStatus(r.get());
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
                throw std::runtime_error(PQerrorMessage(cache_->pgConnection()));
            return;
        }
        auto* st = cache_->get(s.sql);
        // SQLite counts parameters from 1 and numbers named ones by first appearance, so index 0
        // of `values` lands on :a. SQLITE_TRANSIENT makes SQLite copy the text.
        for (std::size_t i = 0; i < s.values.size(); ++i)
            sqlite3_bind_text(st, static_cast<int>(i + 1), s.values[i].c_str(), static_cast<int>(s.values[i].size()),
                              SQLITE_TRANSIENT);
        // Starting at SQLITE_ROW makes the loop step at least once. It then passes over each row
        // and stops at SQLITE_DONE or at an error.
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW) rc = sqlite3_step(st);
        // Reset comes before the check of `rc`, so a failed statement also goes back to the cache
        // ready for its next use, with no old values bound.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (rc != SQLITE_DONE) throw std::runtime_error("sqlite3_step failed: " + std::to_string(rc));
    }

    // Declaration order matters: members are destroyed in reverse, so `cache_` must stay below
    // `session_`.
    bool pg_;
    soci::session session_;
    std::optional<appserver::StatementCache> cache_;
};

// The widths match the heading that main prints; change both together.
void print(const Figures& f) {
    std::printf("%-10s %-6s %-46s %6d %7zu %9.3f %9.3f %10.1f\n", f.backend.c_str(), f.kind.c_str(), f.action.c_str(),
                f.clerks, f.count, f.p50, f.p99, f.perSecond);
}

struct Verdict {
    std::string target, backend, figure;
    // Reported only: an unmet target does not change the exit code.
    bool met;
};

// A server of its own for each part of a round: its count of batch sizes at
// its stop covers that part alone.
struct Started {
    std::unique_ptr<test_support::PgDatabase> pgDb;  // outlives the server using it
    std::unique_ptr<test_support::ServerProcess> server;
    std::string brand, tree;
};
// `exe`: another build's appserver (GR_APPSERVER), else this build's.
Started start(bool pg, int clerks, const std::string& exe = "") {
    Started s;
    test_support::ServerConfig config;
    config.initDemo = true;
    config.threads = clerks + 8;
    if (pg) {
        s.pgDb = std::make_unique<test_support::PgDatabase>(*test_support::postgresUrl());
        config.db = s.pgDb->url();
    }
    if (!exe.empty()) setenv("GR_APPSERVER", exe.c_str(), 1);
    s.server = std::make_unique<test_support::ServerProcess>(config);
    if (!exe.empty()) unsetenv("GR_APPSERVER");
    soci::session db;
    if (pg) db.open(soci::postgresql, appserver::postgresConnectString(s.server->db()));
    else db.open(soci::sqlite3, "db=" + s.server->db().substr(7));
    s.brand = clerkBrand(db);
    s.tree = clerkTreeCode(db);
    return s;
}

// How the server batched its writes, from its own count at its stop.
std::string batchesOf(test_support::ServerProcess& server) {
    server.stop();
    const std::string out = server.output();
    const auto at = out.rfind("writing calls in ");
    if (at == std::string::npos) return "";
    const auto from = out.rfind("appserver: ", at) + 11;
    return out.substr(from, out.find('\n', at) - from);
}

struct Round {
    Figures limit, saves, setLimit, sets;
    std::string batches;  // SQLite: the batches of the 32 clerks' saves
};

// One round: the database's own rate before and after the clerks' run, on
// the same database, the better of the two taken (the rate moves with the
// machine's load; the better is the fairer limit); the clerks' saves, then
// the change set call alone against its own SQL, on a second server.
Round runRound(const std::string& name, int clerks, int perClerk, int round, const std::string& otherBuild,
               std::vector<Figures>& rows) {
    const bool pg = name == "postgresql";
    const std::string tag = " (round " + std::to_string(round) + ")";
    const auto add = [&](Figures f, const std::string& action, const std::string& kind) {
        f.backend = name;
        f.action = action + tag;
        f.kind = kind;
        print(f);
        rows.push_back(f);
        return f;
    };
    const auto best = [](const Figures& a, const Figures& b) { return a.perSecond > b.perSecond ? a : b; };
    const int limitClerks = pg ? clerks : 1;
    const std::string how = pg ? ", prepared, own commit each" : ", prepared, single writer";
    struct DirectCtx {
        std::unique_ptr<Direct> db;
        std::string number;
        int next = 0;
    };
    const auto limitRun = [&](const Started& s, bool whole) {
        const auto direct = [&](int) {
            Clerk k = newClerk(s.server->connect(), s.brand, s.tree);
            return DirectCtx{std::make_unique<Direct>(s.server->db(), pg), k.number, 0};
        };
        const auto save = [&](DirectCtx& c, int) {
            c.db->save(saveStatements(pg, c.number, seq4(++c.next), "0000000021", s.tree, s.brand), whole);
        };
        return add(measure<DirectCtx>(limitClerks, pg ? perClerk : perClerk * 4, direct, save),
                   (whole ? "save item SQL" : "item change set SQL") + how, "limit");
    };
    Round r;
    {
        Started s = start(pg, clerks);
        const auto clerk = [&](int) { return newClerk(s.server->connect(), s.brand, s.tree); };
        const Figures before = limitRun(s, true);
        r.saves = add(measure<Clerk>(clerks, perClerk, clerk, [](Clerk& k, int) { saveItem(k); }),
                      "save item (4 calls)", "action");
        if (!otherBuild.empty()) {
            Started o = start(pg, clerks, otherBuild);
            add(measure<Clerk>(
                    clerks, perClerk, [&](int) { return newClerk(o.server->connect(), o.brand, o.tree); },
                    [](Clerk& k, int) { saveItem(k); }),
                "save item (4 calls), before", "action");
        }
        r.limit = best(before, limitRun(s, true));
        if (!pg) r.batches = batchesOf(*s.server);
    }
    {
        Started s = start(pg, clerks);
        const auto clerk = [&](int) { return newClerk(s.server->connect(), s.brand, s.tree); };
        const Figures before = limitRun(s, false);
        r.sets = add(measure<Clerk>(clerks, perClerk, clerk, [](Clerk& k, int) { sendItem(k, seq4(++k.next)); }),
                     "item change set (1 call)", "action");
        if (!otherBuild.empty()) {
            Started o = start(pg, clerks, otherBuild);
            add(measure<Clerk>(
                    clerks, perClerk, [&](int) { return newClerk(o.server->connect(), o.brand, o.tree); },
                    [](Clerk& k, int) { sendItem(k, seq4(++k.next)); }),
                "item change set (1 call), before", "action");
        }
        r.setLimit = best(before, limitRun(s, false));
        if (round == 1)
            add(measure<Clerk>(1, perClerk * 2, clerk, [](Clerk& k, int) { saveItem(k); }), "save item (4 calls)",
                "action");
    }
    return r;
}

void runBackend(const std::string& name, int clerks, int perClerk, int rounds, const std::string& before,
                std::vector<Figures>& rows, std::vector<Verdict>& verdicts) {
    const bool pg = name == "postgresql";
    std::vector<Round> done;
    for (int k = 1; k <= rounds; ++k) {
        done.push_back(runRound(name, clerks, perClerk, k, before, rows));
        if (!done.back().batches.empty())
            std::printf("%-10s round %d, %d clerks' saves: %s\n", name.c_str(), k, clerks, done.back().batches.c_str());
    }
    // The round whose ratio is the median (the lower middle one of an even
    // count): no round is picked for its figure.
    const auto ratio = [](const Round& r) { return r.saves.perSecond / r.limit.perSecond; };
    std::vector<const Round*> order;
    for (const Round& r : done) order.push_back(&r);
    std::sort(order.begin(), order.end(), [&](const Round* a, const Round* b) { return ratio(*a) < ratio(*b); });
    const Round& mid = *order[(order.size() - 1) / 2];
    std::string each;
    for (const Round& r : done) {
        char one[48];
        std::snprintf(one, sizeof one, "%s%.2f", each.empty() ? "" : ", ", ratio(r));
        each += one;
    }
    const double want = pg ? 0.8 : 2.0;
    char text[400];
    std::snprintf(text, sizeof text,
                  "median of %zu rounds: %.0f saves/s vs %.0f/s = %.2f x (each round: %s); the change set call "
                  "alone, same round: %.0f/s vs its SQL %.0f/s = %.2f x",
                  done.size(), mid.saves.perSecond, mid.limit.perSecond, ratio(mid), each.c_str(), mid.sets.perSecond,
                  mid.setLimit.perSecond, mid.sets.perSecond / mid.setLimit.perSecond);
    std::string figure = text;
    if (!mid.batches.empty()) figure += "; that round's server: " + mid.batches;
    verdicts.push_back({pg ? "item saves at 32 clerks >= 0.8 x the database's own commit rate for the same statements"
                           : "item saves at 32 clerks, synchronous=FULL: >= 2 x the single-writer commit rate",
                        name, figure, ratio(mid) >= want});
}

}  // namespace

int main(int argc, char** argv) {
    appserver::configureSqliteProcess();
    std::string jsonOut, before;
    int clerks = 32, perClerk = 100, rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool value = i + 1 < argc;
        if (value && a == "--json") jsonOut = argv[++i];
        else if (value && a == "--clerks") clerks = std::atoi(argv[++i]);
        else if (value && a == "--reps") perClerk = std::atoi(argv[++i]);
        else if (value && a == "--rounds") rounds = std::max(1, std::atoi(argv[++i]));
        else if (value && a == "--before") before = argv[++i];
        else {
            std::cerr << "usage: write_bench [--clerks N] [--reps SAVES_PER_CLERK] [--rounds N] [--json FILE] "
                         "[--before APPSERVER]\n"
                         "  --rounds  rounds of limit and clerks, each its own servers (default 5); the median judged\n"
                         "  --before  also run the clerks' rows on this appserver executable (another build), in each "
                         "round\n";
            return 2;
        }
    }
    try {
        std::vector<Figures> rows;
        std::vector<Verdict> verdicts;
        std::printf("%-10s %-6s %-46s %6s %7s %9s %9s %10s\n", "database", "kind", "action", "clerks", "count",
                    "p50 ms", "p99 ms", "per s");
        std::vector<std::string> backends = {"sqlite"};
        if (test_support::postgresUrl()) backends.push_back("postgresql");
        for (const std::string& b : backends) {
            runBackend(b, clerks, perClerk, rounds, before, rows, verdicts);
        }
        json out = {{"rows", json::array()}, {"targets", json::array()}};
        for (const Figures& f : rows)
            out["rows"].push_back({{"backend", f.backend},
                                   {"action", f.action},
                                   {"kind", f.kind},
                                   {"clerks", f.clerks},
                                   {"count", f.count},
                                   {"p50_ms", f.p50},
                                   {"p99_ms", f.p99},
                                   {"per_second", f.perSecond}});
        for (const Verdict& v : verdicts) {
            std::printf("target: %s [%s]: %s: %s\n", v.target.c_str(), v.backend.c_str(), v.figure.c_str(),
                        v.met ? "met" : "NOT MET");
            out["targets"].push_back(
                {{"target", v.target}, {"backend", v.backend}, {"figure", v.figure}, {"met", v.met}});
        }
        if (!jsonOut.empty()) std::ofstream(jsonOut) << out.dump(2) << '\n';
    } catch (const std::exception& e) {
        std::cerr << "write_bench: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
