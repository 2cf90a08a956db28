// Each user action of the receipt screen, as the sequence of remote calls the
// screen makes for it (same methods, same arguments, in the same order),
// against the real appserver on SQLite and (with GR_TEST_PG) PostgreSQL, by
// 1, 8 and 32 clerks at once, each with a client connection of its own, and
// by the screen itself on both databases. In the same run: the limits, a bare
// round trip (a one-route echo server and client on the same HTTP library and
// settings) and the action's SQL with its statements prepared once, straight
// through sqlite3 or libpq; with --host-shell, the peak resident size of the
// desktop program driven headless with the 10,000-item delivery open. Prints
// figures only; nothing here judges them. --only TEXT (repeatable) measures
// just the rows whose action holds TEXT, to profile them: e.g. --only Ping
// --only "bare round trip".
#include "Actions.h"
#include "Bare.h"
#include "Screen.h"

#include "tests/support/PgDatabase.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include "appserver/core/PgConnect.h"
#include "appserver/core/SessionPool.h"
#include "data/ClientDataSet.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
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
constexpr int kWarmRuns = 6;  // past the five runs PostgreSQL plans for their values

// The import: open AFs of one supplier of their own, issued by and for the
// screen's branch, each scheduled for one day.
constexpr int kImportAfs = 50;
constexpr int kImportItems = 200;
constexpr const char* kImportSupplier = "9050";
constexpr const char* kImportIssued = "2026-03-02T00:00:00";
constexpr const char* kImportDue = "2026-03-16T00:00:00";

std::string importAfNumber(int k) {
    char s[16];
    std::snprintf(s, sizeof s, "%010d", 5000 + k);
    return s;
}

// A company inscription: twelve digits and their two check digits.
std::string companyInscription(const std::string& first12) {
    std::string d = first12;
    for (const int length : {12, 13}) {
        int sum = 0;
        for (int i = 0, weight = length - 7; i < length; ++i, weight = weight == 2 ? 9 : weight - 1)
            sum += (d[static_cast<std::size_t>(i)] - '0') * weight;
        const int r = sum % 11;
        d += static_cast<char>('0' + (r < 2 ? 0 : 11 - r));
    }
    return d;
}

const std::string& importInscription() {
    static const std::string inscription = companyInscription("554443330001");
    return inscription;
}

std::vector<Af> importedAfs() {
    std::vector<Af> afs;
    for (int k = 1; k <= kImportAfs; ++k)
        afs.push_back({kBranch, kBranch, importAfNumber(k), kImportDue, kImportSupplier, kImportIssued});
    return afs;
}

// ---- the server and its database ---------------------------------------------------

struct Backend {
    std::string name;
    std::optional<test_support::PgDatabase> pg;  // outlives the server using it
    std::unique_ptr<test_support::ServerProcess> server;

    Clerk clerk() const {
        const auto db = session();
        return newClerk(server->connect(), clerkBrand(*db), clerkTreeCode(*db));
    }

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
        return std::make_unique<soci::session>(soci::postgresql, appserver::postgresConnectString(db));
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

// The AFs to import: a qualified, active supplier with 50 open AFs of 200
// items each, every item a seeded product in one of the company's brands.
void seedImport(soci::session& db) {
    std::vector<std::string> brands;
    {
        const soci::rowset<std::string> rows = db.prepare << "SELECT CDMARCA FROM MARCA ORDER BY CDMARCA";
        brands.assign(rows.begin(), rows.end());
    }
    if (brands.empty()) throw std::runtime_error("the database has no brands");
    // Named: a bound value must outlive the statement that runs at the end of the line.
    const std::string supplier = kImportSupplier, issued = kImportIssued, due = kImportDue;
    const double total = 25.0 * kImportItems;
    db << "INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN, IDSITUCADA) "
          "VALUES (:a, :b, 'Fornecedor de medida Ltda', 'J', 'A')",
        soci::use(supplier), soci::use(importInscription());
    db << "INSERT INTO QUALIFFORN (CDFORNECED, CDFILIAL, DTINIQUALIF) VALUES (:a, :b, '2025-01-01T00:00:00')",
        soci::use(supplier), soci::use(kBranch);
    for (int k = 1; k <= kImportAfs; ++k) {
        const std::string number = importAfNumber(k);
        db << "INSERT INTO AUTOFORNE (CDFILLANC, NRAUTOFORN, CDFILDEST, CDFORNECED, DTAUTOFORN, CDOPERADOR, "
              "VRIMPOSTOT, VRTOTALAF, IDSITUAUTF) VALUES (:a, :b, :c, :d, :e, 'COMPRAS01', 0, :f, 'A')",
            soci::use(kBranch), soci::use(number), soci::use(kBranch), soci::use(supplier), soci::use(issued),
            soci::use(total);
        for (int j = 1; j <= kImportItems; ++j) {
            // 200 consecutive products of the 1,000 seeded: each once per AF.
            const std::string product = productCode((k * 7 + j) % kPairs);
            const std::string& brand = brands[static_cast<std::size_t>(k + j) % brands.size()];
            const double quantity = 10.0 + j % 9, value = quantity * 2.5;
            db << "INSERT INTO ITEMAUTF (CDFILLANC, NRAUTOFORN, NRSEQITAF, CDPRODUTO, CDMARCA, DTPROGENTAF, "
                  "QTPROGENTAF, VRPREUNIAF, VRITEMTOTA) VALUES (:a, :b, :c, :d, :e, :f, :g, 2.5, :h)",
                soci::use(kBranch), soci::use(number), soci::use(j), soci::use(product), soci::use(brand),
                soci::use(due), soci::use(quantity), soci::use(value);
        }
    }
}

// The big deliveries, written straight into the server's database before
// any measuring: one of 10,000 items, one with 1,000 product-brand pairs.
void seed(const Backend& b) {
    auto db = b.session();
    const std::string brand = clerkBrand(*db);
    soci::transaction tr(*db);
    for (int p = 0; p < kPairs; ++p) {
        const std::string code = productCode(p);
        const std::string tree = "BENCH" + std::to_string(p);
        const std::string name = "Produto de medida " + std::to_string(p);
        *db << "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE) VALUES (:a, :b, :c, 'UN')",
            soci::use(code), soci::use(tree), soci::use(name);
        *db << "INSERT INTO PRODFILIAL (CDFILIAL, CDPRODUTO, IDSITUPROD) VALUES (:a, :b, 'A')", soci::use(kBranch),
            soci::use(code);
    }
    for (const std::string number : {kBigDelivery, kCheckDelivery})
        *db << "INSERT INTO ENTREGAMERC (CDFILIAL, NRENTREGA) VALUES (:a, :b)", soci::use(kBranch), soci::use(number);
    const auto item = [&](const std::string& number, int seq, int product) {
        const std::string code = productCode(product);
        // NRSEQITENTR is 4 digits; the big delivery, only ever read, counts
        // past 9999 in base 36. The check delivery's items are saved again
        // by the screen, so they keep the digits the server requires.
        const int base = number == kBigDelivery ? 36 : 10;
        static const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string s(4, '0');
        for (int i = 3, n = seq; i >= 0; --i, n /= base) s[static_cast<std::size_t>(i)] = digits[n % base];
        *db << "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA) "
               "VALUES (:a, :b, :c, :d, 1.5, :e)",
            soci::use(kBranch), soci::use(number), soci::use(s), soci::use(code), soci::use(brand);
    };
    for (int i = 1; i <= kBigItems; ++i) item(kBigDelivery, i, i % kPairs);
    for (int i = 1; i <= kPairs; ++i) item(kCheckDelivery, i, i - 1);
    seedImport(*db);
    tr.commit();
    // The statistics of the seeded tables now, as a working server has them:
    // left to the autovacuum they would come during the run and change the
    // plans between one row of figures and the next.
    if (b.name == "postgresql") *db << "ANALYZE";
}

// ---- the same work in SQL alone -------------------------------------------------------
// Every statement prepared once per connection and kept, as the server keeps
// its statements; read straight through the database's own C library.

const char* kItemsSql =
    "SELECT I.CDFILIAL, I.NRENTREGA, I.NRSEQITENTR, P.CDARVPROD, I.CDPRODUTO, P.NMPRODUTO, P.SGUNIDADE, "
    "I.QTENTRMERC, I.CDMARCA, I.NRLOTEESTQ, I.CDALMOXARIFE, I.CDLOCALESTOQ, I.NRSUBLOTE, I.IDSTATUSENTR, "
    "M.NMMARCA, I.DTLANCMOVI, I.CDFILIMOVI FROM ITEMENTREGA I LEFT JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO "
    "LEFT JOIN MARCA M ON M.CDMARCA = I.CDMARCA WHERE I.CDFILIAL = $1 AND I.NRENTREGA = $2 ORDER BY I.NRSEQITENTR";

std::size_t readItemsSql(BareSql& db, const std::string& number) { return db.query(kItemsSql, {kBranch, number}); }

// The import's statements: the stock parameters, the supplier's
// qualification, the generic brands, then each AF's items.
std::size_t importSql(BareSql& db, const std::vector<Af>& afs) {
    std::size_t n = db.query("SELECT IDBLOQFORIRR FROM PARAMESTOQUE");
    n += db.query(
        "SELECT CDFORNECED, CDFILIAL, DTINIQUALIF, DTFIMQUALIF FROM QUALIFFORN "
        "WHERE CDFORNECED = $1 AND CDFILIAL = $2 AND DTINIQUALIF < $3 "
        "AND (DTFIMQUALIF IS NULL OR DTFIMQUALIF >= $4) ORDER BY DTINIQUALIF",
        {afs.front().supplier, kBranch, "2026-03-03T00:00:00", afs.front().issued});
    n += db.query("SELECT CDMARCA, NMMARCA FROM MARCA WHERE IDGENERICA = 'S' ORDER BY CDMARCA");
    for (const Af& af : afs)
        n += db.query(
            "SELECT I.CDPRODUTO, I.CDMARCA, I.QTPROGENTAF, I.VRPREUNIAF, I.VRITEMTOTA, "
            "I.VRITEMDESC, M.NMMARCA, A.CDFILDEST, I.CDFILLANC, I.NRAUTOFORN, I.DTPROGENTAF, "
            "I.VRPERDESAF, P.CDARVPROD, P.NMPRODUTO, P.SGUNIDADE, P.CDPRODESTO, I.NRLOTEESTQ, "
            "I.NRSUBLOTE, I.CDPRODPRODAF FROM ITEMAUTF I JOIN AUTOFORNE A "
            "ON A.CDFILLANC = I.CDFILLANC AND A.NRAUTOFORN = I.NRAUTOFORN "
            "LEFT JOIN MARCA M ON M.CDMARCA = I.CDMARCA "
            "LEFT JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO "
            "WHERE I.CDFILLANC = $1 AND A.CDFILDEST = $2 AND I.NRAUTOFORN = $3 "
            "AND I.DTPROGENTAF = $4 ORDER BY I.DTPROGENTAF, I.NRSEQITAF",
            {af.lanc, af.dest, af.number, af.date});
    return n;
}

// The statements of one item save, in one transaction, as the server runs them.
void saveItemSql(BareSql& db, const std::string& number, const std::string& seq, const std::string& product,
                 const std::string& brand) {
    const bool pg = db.postgres();
    // SQLite: the write lock first, as a writer's call takes it.
    db.exec(pg ? "BEGIN" : "BEGIN IMMEDIATE");
    db.query("SELECT 1 FROM ENTREGAMERC WHERE CDFILIAL = $1 AND NRENTREGA = $2", {kBranch, number});
    db.query("SELECT 1 FROM PRODUTO WHERE CDPRODUTO = $1", {product});
    db.query("SELECT 1 FROM MARCA WHERE CDMARCA = $1", {brand});
    db.query(std::string("SELECT 1 FROM ENTREGAMERC WHERE CDFILIAL = $1 AND NRENTREGA = $2") + (pg ? " FOR SHARE" : ""),
             {kBranch, number});
    // The change's id, recorded with it so that a re-sent change is applied once.
    db.exec(
        "INSERT INTO ALTERAPLICADA (IDALTERACAO, DTAPLICACAO) VALUES ($1, '2026-12-18T09:30:00') "
        "ON CONFLICT DO NOTHING",
        {changeId()});
    db.exec(
        "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA) "
        "VALUES ($1, $2, $3, $4, 2.5, $5) ON CONFLICT DO NOTHING",
        {kBranch, number, seq, product, brand});
    db.exec("COMMIT");
}

// One status write of the consistency check, an ordinary item post: the
// product checks, the header check, the change set (its id recorded with
// its digest, the stored row read to compare, the status updated) in one
// transaction, the relation read back and, as there is none, written.
void statusWriteSql(BareSql& db, const std::string& number, int item) {
    const bool pg = db.postgres();
    const std::string product = productCode(item - 1), tree = "BENCH" + std::to_string(item - 1), seq = seq4(item);
    db.query(
        "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE, CDPRODESTO, VRFATOCONV FROM PRODUTO WHERE CDARVPROD = $1",
        {tree});
    db.query("SELECT IDSITUPROD FROM PRODFILIAL WHERE CDFILIAL = $1 AND CDPRODUTO = $2", {kBranch, product});
    db.query("SELECT CDFILIAL, NRENTREGA FROM ENTREGAMERC WHERE CDFILIAL = $1 AND NRENTREGA = $2", {kBranch, number});
    db.exec(pg ? "BEGIN" : "BEGIN IMMEDIATE");
    db.exec(
        "INSERT INTO ALTERAPLICADA (IDALTERACAO, DTAPLICACAO, HSCONTEUDO) VALUES ($1, '2026-12-18T09:30:00', "
        "'0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef') ON CONFLICT DO NOTHING",
        {changeId()});
    db.query(std::string("SELECT CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA, NRLOTEESTQ, "
                         "CDALMOXARIFE, CDLOCALESTOQ, NRSUBLOTE, IDSTATUSENTR, DTLANCMOVI, CDFILIMOVI FROM ITEMENTREGA "
                         "WHERE CDFILIAL = $1 AND NRENTREGA = $2 AND NRSEQITENTR = $3") +
                 (pg ? " FOR UPDATE" : ""),
             {kBranch, number, seq});
    db.exec("UPDATE ITEMENTREGA SET IDSTATUSENTR = 'E' WHERE CDFILIAL = $1 AND NRENTREGA = $2 AND NRSEQITENTR = $3",
            {kBranch, number, seq});
    db.exec("COMMIT");
    db.query(
        "SELECT CDFILIAL, NRENTREGA, CDFILDEST, CDFILLANC, NRAUTOFORN, DTPROGENTRE FROM RELACENTRAF "
        "WHERE CDFILIAL = $1 AND NRENTREGA = $2 ORDER BY NRSEQRELAC",
        {kBranch, number});
    // The delivery has no relation yet: the screen sends its (empty) AF
    // list after every saved item, a writer's call of its own.
    db.exec(pg ? "BEGIN" : "BEGIN IMMEDIATE");
    db.query(std::string("SELECT 1 FROM ENTREGAMERC WHERE CDFILIAL = $1 AND NRENTREGA = $2") + (pg ? " FOR SHARE" : ""),
             {kBranch, number});
    db.query("SELECT COALESCE(MAX(NRSEQRELAC), 0) FROM RELACENTRAF WHERE CDFILIAL = $1 AND NRENTREGA = $2",
             {kBranch, number});
    db.exec("COMMIT");
}

// The consistency check's statements: the setting, the totals, each pair's
// tolerance and scheduled total, then every item's status written as the
// screen writes it (each its own commit).
void consistencySql(BareSql& db, const std::string& number, const std::string& brand) {
    db.query("SELECT IDERROAVISO FROM ERROAVISONF");
    db.query(
        "SELECT CDFILIAL, NRENTREGA, CDMARCA, CDPRODUTO, SUM(QTENTRMERC) FROM ITEMENTREGA "
        "WHERE CDFILIAL = $1 AND NRENTREGA = $2 "
        "GROUP BY CDFILIAL, NRENTREGA, CDMARCA, CDPRODUTO ORDER BY CDPRODUTO, CDMARCA",
        {kBranch, number});
    for (int p = 0; p < kPairs; ++p) {
        const std::string product = productCode(p);
        db.query(
            "SELECT COALESCE((SELECT VRTOLEQTDE FROM TOLERPROD WHERE CDFILIAL = $1 AND CDPRODUTO = $2), "
            "(SELECT VRPETOLEQTAF FROM PARAMGERAL WHERE CDFILIAL = $3), 0)",
            {kBranch, product, kBranch});
        db.query(
            "SELECT COALESCE(SUM(I.QTPROGENTAF), 0) FROM RELACENTRAF R "
            "JOIN AUTOFORNE A ON A.CDFILLANC = R.CDFILLANC AND A.NRAUTOFORN = R.NRAUTOFORN "
            "AND A.CDFILDEST = R.CDFILDEST "
            "JOIN ITEMAUTF I ON I.CDFILLANC = R.CDFILLANC AND I.NRAUTOFORN = R.NRAUTOFORN "
            "AND I.DTPROGENTAF = R.DTPROGENTRE "
            "WHERE R.CDFILIAL = $1 AND R.NRENTREGA = $2 AND I.CDMARCA = $3 AND I.CDPRODUTO = $4",
            {kBranch, number, brand, product});
    }
    for (int i = 1; i <= kPairs; ++i) statusWriteSql(db, number, i);
}

// ---- the desktop program's automation driver -------------------------------------------

// host-shell --headless as a child process: one JSON command per line on
// its input, one answer per line on its output, its own empty settings.
class HostShell {
public:
    HostShell(const std::string& exe, std::vector<std::string> args) {
        const auto settings = dir_ / "host.conf";
        std::ofstream(settings) << "# empty: defaults and options only\n";
        args.insert(args.begin(), {exe, "--headless", "--settings", settings.string()});
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        if (pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            throw std::runtime_error("pipe failed");
        }
        const int err = ::open((dir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(toChild[0], STDIN_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            if (err >= 0) dup2(err, STDERR_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        if (err >= 0) ::close(err);
        in_ = toChild[1];
        out_ = fromChild[0];
        if (pid_ < 0) throw std::runtime_error("fork failed");
        signal(SIGPIPE, SIG_IGN);
    }
    ~HostShell() {
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    HostShell(const HostShell&) = delete;
    HostShell& operator=(const HostShell&) = delete;

    pid_t pid() const { return pid_; }

    // The command's answer; a refused command throws with the answer.
    json send(const json& command) {
        const std::string line = command.dump() + "\n";
        for (std::size_t done = 0; done < line.size();) {
            const ssize_t n = ::write(in_, line.data() + done, line.size() - done);
            if (n <= 0) throw std::runtime_error("host-shell stopped reading: " + stderrText());
            done += static_cast<std::size_t>(n);
        }
        json answer = read();
        if (!answer.value("ok", false))
            throw std::runtime_error("host-shell refused " + command.dump() + ": " + answer.dump());
        return answer;
    }

    int quit() {
        send({{"cmd", "quit"}});
        ::close(in_);
        in_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    json read() {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                const std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return json::parse(line);
            }
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 120000) <= 0) throw std::runtime_error("host-shell gave no answer: " + stderrText());
            char chunk[65536];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) throw std::runtime_error("host-shell ended without an answer: " + stderrText());
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    std::string stderrText() const {
        std::ifstream in(dir_ / "stderr.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test_support::TempDir dir_{"gr-e2e-shell"};
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool ended_ = false;
    std::string buffer_;
};

// Peak resident size of the desktop program driven headless: after the
// receipt screen opened, then with the 10,000-item delivery loaded into
// the grid (the focus command is answered once the load has ended). The
// rows are checked after the reading, so their JSON does not count.
std::vector<Figures> hostShellMemory(const std::string& exe, const test_support::ServerProcess& server) {
    HostShell shell(exe, {"--server", server.host() + ":" + std::to_string(server.port()), "--db", server.db(),
                          "--branch", kBranch, "--no-branch-mode"});
    const auto figure = [&](const std::string& action) {
        Figures f;
        f.backend = "sqlite";
        f.kind = "memory";
        f.action = action;
        f.clerks = 1;
        f.peakKib = peakResidentKib(shell.pid());
        std::printf("%-10s %-6s %-40s %6d %7s %10lld KiB\n", "sqlite", "memory", action.c_str(), 1, "", f.peakKib);
        return f;
    };
    std::vector<Figures> out;
    const json opened = shell.send({{"cmd", "open"}});
    if (opened["focused"] != "medEntrega") throw std::runtime_error("host-shell: " + opened.dump());
    out.push_back(figure("host-shell peak RSS, receipt screen open"));
    shell.send({{"cmd", "type"}, {"text", std::string(kBigDelivery).substr(6)}});
    const json loaded = shell.send({{"cmd", "focus"}, {"control", "dbgPadrao"}});
    if (loaded.contains("modal")) throw std::runtime_error("host-shell: delivery not opened: " + loaded.dump());
    out.push_back(figure("host-shell peak RSS, 10,000-item delivery open"));
    const json items = shell.send({{"cmd", "dataset"}, {"name", "cdsItEntregaMerc"}});
    if (items.at("rows").size() != static_cast<std::size_t>(kBigItems))
        throw std::runtime_error("host-shell loaded " + std::to_string(items.at("rows").size()) + " items");
    if (const int code = shell.quit(); code != 0)
        throw std::runtime_error("host-shell ended with " + std::to_string(code));
    return out;
}

// ---- the run ----------------------------------------------------------------------------

struct Run {
    std::vector<Figures> rows;
    // --only (repeatable): measure just the rows whose action holds one of
    // these texts (screen rows too); the memory rows are then left out.
    std::vector<std::string> only;
    bool wants(const std::string& action) const {
        return only.empty() || std::any_of(only.begin(), only.end(), [&action](const std::string& text) {
                   return action.find(text) != std::string::npos;
               });
    }
    // Measures a row unless --only leaves it out.
    template <class Measure>
    void row(const std::string& backend, const std::string& action, const std::string& kind, Measure&& measured) {
        if (wants(action)) add(measured(), backend, action, kind);
    }
    void add(Figures f, const std::string& backend, const std::string& action, const std::string& kind) {
        f.backend = backend;
        f.action = action;
        f.kind = kind;
        std::printf("%-10s %-6s %-40s %6d %7zu %10.3f %10.3f %10.1f\n", backend.c_str(), kind.c_str(), action.c_str(),
                    f.clerks, f.count, f.p50, f.p99, f.perSecond);
        std::fflush(stdout);
        rows.push_back(std::move(f));
    }
};

// A clerk's context made, then its action run a few times untimed.
template <class SetUp, class Action>
auto warmed(const SetUp& setUp, const Action& action) {
    return [setUp, action](int clerk) {
        auto context = setUp(clerk);
        for (int i = 0; i < kWarmRuns; ++i) action(context, i);
        return context;
    };
}

struct SqlCtx {
    std::unique_ptr<BareSql> db;
    std::string number;
    int next = 0;
};

void runBackend(Run& run, const std::string& name, int reps, const std::string& hostShell, bool screenOnly) {
    const auto b = startBackend(name);
    seed(*b);
    const bool pg = name == "postgresql";
    const auto client = [&b](int) { return b->server->connect(); };
    const auto sql = [&b](int) { return SqlCtx{std::make_unique<BareSql>(b->server->db()), {}, 0}; };
    using ClientPtr = std::unique_ptr<remote::Client>;
    // The bare round trip: a one-route echo on the same HTTP library and settings.
    const EchoServer echo(40);
    using EchoPtr = std::unique_ptr<EchoClient>;
    const auto echoClient = [&echo](int) { return std::make_unique<EchoClient>(echo.port()); };

    for (const int clerks : {1, 8, 32}) {
        if (screenOnly) break;
        const int n = std::max(20, reps / clerks);
        run.row(name, "bare round trip (HTTP echo)", "limit",
                [&] { return measure<EchoPtr>(clerks, n, echoClient, [](EchoPtr& c, int) { c->roundTrip(); }); });
        run.row(name, "round trip (Sys.Ping)", "action", [&] {
            return measure<ClientPtr>(clerks, n, client, [](ClientPtr& c, int) {
                if (!c->call("Sys", "Ping", {}).ok) throw std::runtime_error("Sys.Ping failed");
            });
        });

        // Verifying: the one-call action, re-reading a demo delivery's items.
        // Each clerk's context runs it a few times untimed first: a fresh
        // database connection loads its catalogue and PostgreSQL plans a kept
        // statement's first five runs for their values before it settles, as
        // the server's pooled sessions did long before (at 32 clerks, 20 runs
        // each, that start was half the limit's time).
        const auto verifyItems = [](ClientPtr& c, int) {
            data::TClientDataSet items;
            loadPacket(items, *c, "GetItEntregaMerc", {kBranch, "0000000003"});
        };
        const auto verifyItemsSql = [](SqlCtx& s, int) { readItemsSql(*s.db, "0000000003"); };
        run.row(name, "verify items (1 call)", "action",
                [&] { return measure<ClientPtr>(clerks, n, warmed(client, verifyItems), verifyItems); });
        run.row(name, "verify items SQL", "limit",
                [&] { return measure<SqlCtx>(clerks, n, warmed(sql, verifyItemsSql), verifyItemsSql); });

        run.row(name, "open delivery (demo 3)", "action", [&] {
            return measure<ClientPtr>(clerks, n, client, [](ClientPtr& c, int) { openDelivery(*c, "0000000003"); });
        });

        run.row(name, "leave branch field (client SQL)", "action", [&] {
            return measure<SqlCtx>(clerks, n, sql, [](SqlCtx& s, int) {
                s.db->query("SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = $1", {kBranch});
            });
        });

        run.row(name, "save item (4 calls)", "action", [&] {
            return measure<Clerk>(
                clerks, n, [&b](int) { return b->clerk(); }, [](Clerk& k, int) { saveItem(k); });
        });
        run.row(name, "delete item (2 calls)", "action", [&] {
            return measure<Clerk>(
                clerks, n,
                [&b, n](int) {
                    Clerk k = b->clerk();
                    for (int i = 0; i < n; ++i) saveItem(k);  // the items to delete, untimed
                    k.saved = call(*k.client, "GetItEntregaMerc", {kBranch, k.number}).at("rows");
                    return k;
                },
                [](Clerk& k, int i) { deleteItem(k, i); });
        });
        // The commit limit: one writer, its statements prepared once.
        if (clerks == 1)
            run.row(name, "save item SQL (commit)", "limit", [&] {
                return measure<SqlCtx>(
                    clerks, n,
                    [&b](int) {
                        auto k = b->clerk();
                        return SqlCtx{std::make_unique<BareSql>(b->server->db()), k.number, 0};
                    },
                    [](SqlCtx& s, int) { saveItemSql(*s.db, s.number, seq4(++s.next), "0000000021", "00001"); });
            });

        run.row(name, "consistency check (1,000 pairs)", "action", [&] {
            return measure<ClientPtr>(clerks, 2, client,
                                      [](ClientPtr& c, int) { consistencyCheck(*c, kCheckDelivery); });
        });
        if (clerks == 1)
            run.row(name, "consistency check SQL (1,000 pairs, statuses written)", "limit", [&] {
                return measure<SqlCtx>(clerks, 3, sql, [brand = clerkBrand(*b->session())](SqlCtx& s, int) {
                    consistencySql(*s.db, kCheckDelivery, brand);
                });
            });
        run.row(name, "open delivery (10,000 items)", "action", [&] {
            return measure<ClientPtr>(clerks, std::max(3, n / 10), client,
                                      [](ClientPtr& c, int) { openDelivery(*c, kBigDelivery); });
        });
        run.row(name, "open 10,000 items SQL", "limit", [&] {
            return measure<SqlCtx>(clerks, std::max(3, n / 10), sql,
                                   [](SqlCtx& s, int) { readItemsSql(*s.db, kBigDelivery); });
        });
        const std::vector<Af> afs = importedAfs();
        run.row(name, "import 50 AFs x 200 items (53 calls)", "action", [&] {
            return measure<ClientPtr>(clerks, std::max(3, n / 10), client,
                                      [&afs](ClientPtr& c, int) { importAfs(*c, afs); });
        });
        run.row(name, "import 50 AFs x 200 items SQL", "limit", [&] {
            return measure<SqlCtx>(clerks, std::max(3, n / 10), sql, [&afs](SqlCtx& s, int) {
                if (importSql(*s.db, afs) == 0) throw std::runtime_error("the import read nothing");
            });
        });
    }
    {
        // The screen itself, one clerk; its company database is the server's.
        e2e::ScreenTarget target{b->server->host(),      b->server->port(), b->server->db(),
                                 kBigDelivery,           kCheckDelivery,    {},
                                 importInscription(),    kImportAfs,        kImportAfs * kImportItems,
                                 std::max(20, reps / 20)};
        *b->session() << "SELECT CDARVPROD FROM PRODUTO WHERE CDPRODUTO = '0000000021'", soci::into(target.treeCode);
        target.serverLog = (b->server->folder() / "appserver.log").string();
        target.wants = [&run](const std::string& action) { return run.wants(action); };
        for (const e2e::ScreenTimes& t : e2e::runScreen(target)) {
            Figures f = figuresOf(t.ms);
            run.add(f, name, t.action, "screen");
            if (t.calls.empty()) continue;
            // What the action really sent, from the server's request log:
            // the count its limit takes.
            Figures calls;
            calls.clerks = 1;
            for (const auto& [method, n] : t.calls) {
                std::printf("%-10s %-6s   %s: %d, %.1f ms in the server\n", name.c_str(), "calls", method.c_str(),
                            n.count, n.serverMs);
                calls.count += static_cast<std::size_t>(n.count);
            }
            run.add(calls, name, t.action + ", calls sent", "calls");
        }
    }
    if (!run.only.empty()) return;
    if (!pg && !hostShell.empty())
        for (Figures& f : hostShellMemory(hostShell, *b->server)) run.rows.push_back(std::move(f));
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
    // Idle: what the server keeps once the clerks are gone.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    memory.action = "appserver RSS idle";
    memory.peakKib = residentKib(b->server->pid());
    std::printf("%-10s %-6s %-40s %6d %7s %10lld KiB\n", name.c_str(), "memory", "appserver RSS idle", 32, "",
                memory.peakKib);
    run.rows.push_back(memory);
}

}  // namespace

int main(int argc, char** argv) {
    appserver::configureSqliteProcess();  // the limits run on SQLite as the server runs it
    std::string jsonOut, hostShell;
    Run run;
    int reps = 400;
    bool screenOnly = false;  // SQLite's screen rows alone, to profile the screen
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--screen-only") {
            screenOnly = true;
            continue;
        }
        bool known = i + 1 < argc;
        if (known && a == "--json") jsonOut = argv[++i];
        else if (known && a == "--reps") reps = std::atoi(argv[++i]);
        else if (known && a == "--host-shell") hostShell = argv[++i];
        else if (known && a == "--only") run.only.emplace_back(argv[++i]);
        else known = false;
        if (!known || reps <= 0) {
            std::cerr << "usage: e2e_bench [--reps N] [--json FILE] [--host-shell PATH] [--screen-only]\n"
                         "                 [--only TEXT]...\n";
            return 2;
        }
    }
    try {
        std::printf("%-10s %-6s %-40s %6s %7s %10s %10s %10s\n", "backend", "kind", "action", "clerks", "count",
                    "p50 ms", "p99 ms", "per s");
        runBackend(run, "sqlite", reps, hostShell, screenOnly);
        if (test_support::postgresUrl()) runBackend(run, "postgresql", reps, hostShell, screenOnly);
        if (!jsonOut.empty()) {
            json out = json::array();
            for (const Figures& f : run.rows)
                out.push_back({{"backend", f.backend},
                               {"action", f.action},
                               {"kind", f.kind},
                               {"clerks", f.clerks},
                               {"count", f.count},
                               {"p50_ms", f.p50},
                               {"p99_ms", f.p99},
                               {"per_second", f.perSecond},
                               {"peak_kib", f.peakKib}});
            std::ofstream(jsonOut) << out.dump(2) << '\n';
        }
    } catch (const std::exception& e) {
        std::cerr << "e2e_bench: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
