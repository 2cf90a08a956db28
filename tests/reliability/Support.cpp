/*
 * Drives the receipt server as a clerk would and reads the database behind it directly, so a test
 * can compare both views. Clerk edits client datasets whose changes gather locally until Send
 * ships the delta and, once it is accepted, merges the change log. OpenDelivery has to run before
 * AppendItem, which stamps its rows with the branch and number remembered there. DbProbe reads
 * through its own database session and formats items the way the client-side ItemLines does.
 * ServerTest starts a server and a probe for each test and takes them down in reverse.
 */
#include "tests/reliability/Support.h"

#include "core/SessionPool.h"

#include "host/services/Consiste.h"
#include "tk/Forms.h"
#include "tk/Input.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace rel {

namespace {

// The sign of the size picks the field type: positive is a string of that width, zero a float,
// negative a date-time. So {"QTENTRMERC", 0} becomes ftFloat and {"DTLANCMOVI", -1} ftDateTime.
void Define(data::TClientDataSet& ds, const std::vector<std::pair<const char*, int>>& texts) {
    for (const auto& [name, size] : texts) {
        if (size > 0) {
            ds.AddField(name, data::ftString, size);
        } else if (size == 0) {
            ds.AddField(name, data::ftFloat, 0);
        } else {
            ds.AddField(name, data::ftDateTime, 0);
        }
    }
}

// Six decimals, the same format cellText gives a double, so a quantity of 5 reads "5.000000" from
// the client and from the database alike.
std::string quantityText(double q) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.6f", q);
    return buf;
}

// A cell of a result row as text; "null" for NULL.
std::string cellText(const soci::row& r, std::size_t i) {
    // Has to come before the typed reads: SOCI throws when a NULL is fetched without a default.
    if (r.get_indicator(i) == soci::i_null) return "null";
    switch (r.get_properties(i).get_data_type()) {
        case soci::dt_string: return r.get<std::string>(i);
        case soci::dt_double: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.6f", r.get<double>(i));
            return buf;
        }
        // Whole-number columns print without decimals, so a quantity matches quantityText only
        // when the driver reports its column as a double.
        case soci::dt_integer: return std::to_string(r.get<int>(i));
        case soci::dt_long_long: return std::to_string(r.get<long long>(i));
        case soci::dt_unsigned_long_long: return std::to_string(r.get<unsigned long long>(i));
        case soci::dt_date: {
            const std::tm t = r.get<std::tm>(i);
            char buf[40];
            std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &t);
            return buf;
        }
        default: return "?";
    }
}

}  // namespace

void DefineItemFields(data::TClientDataSet& items) {
    items.SetName("cdsItEntregaMerc");
    Define(items, {{"CDFILIAL", 4},
                   {"NRENTREGA", 10},
                   {"NRSEQITENTR", 4},
                   {"CDARVPROD", 20},
                   {"CDPRODUTO", 10},
                   {"NMPRODUTO", 50},
                   {"SGUNIDADE", 10},
                   {"QTENTRMERC", 0},
                   {"CDMARCA", 5},
                   {"NRLOTEESTQ", 20},
                   {"CDALMOXARIFE", 6},
                   {"CDLOCALESTOQ", 6},
                   {"NRSUBLOTE", 4},
                   {"IDSTATUSENTR", 1},
                   {"NMMARCA", 20},
                   {"DTLANCMOVI", -1},
                   {"CDFILIMOVI", 4}});
}

void DefineHeaderFields(data::TClientDataSet& header) {
    header.SetName("cdsEntregMerc");
    Define(header, {{"CDFILIAL", 4}, {"NRENTREGA", 10}});
}

// A null platform makes Send call the server directly; otherwise Send goes through the screen's
// result check and its message dialog.
Clerk::Clerk(const std::string& host, int port, tk::HeadlessPlatform* platform) : platform_(platform) {
    net_.SetServerName(kModule);
    net_.SetThrowException(false);
    net_.SetHost(host);
    net_.SetPort(port);
    DefineItemFields(items_);
    DefineHeaderFields(header_);
}

// The server hands the number back through the by-reference argument, and its result data fills
// header_ before the new row is added. A failed draw or a refused save throws. The delivery is not
// opened here: branch_ and number_ keep their old values until OpenDelivery.
std::string Clerk::NewDelivery(const std::string& branch) {
    std::string number;
    const auto drawn = net_.AppServer().Call("GetEntregMerc_Before", {branch, host::ByRef(number)});
    if (!drawn.ok) throw std::runtime_error(drawn.error);
    header_.SetData(drawn.result);
    header_.Append();
    header_.FieldByName("CDFILIAL").SetAsString(branch);
    header_.FieldByName("NRENTREGA").SetAsString(number);
    header_.Post();
    const SaveOutcome saved = SaveHeader();
    if (!saved.accepted) throw std::runtime_error(saved.message);
    return number;
}

// The branch and number are remembered after the call has succeeded, so a failure leaves the
// previous delivery current.
void Clerk::OpenDelivery(const std::string& branch, const std::string& number) {
    const auto r = net_.AppServer().Call("GetItEntregaMerc", {branch, number});
    if (!r.ok) throw std::runtime_error(r.error);
    items_.SetData(r.result);
    branch_ = branch;
    number_ = number;
}

// The new sequence is the highest in the clerk's own copy plus one, not the row count: after 0002
// and 0004 comes 0005, and an empty set starts at 0001. Two clerks holding the same delivery can
// therefore draw the same number. The row stays a local change until it is sent.
std::string Clerk::AppendItem(const std::string& product, double quantity, const std::string& brand) {
    int last = 0;
    for (items_.First(); !items_.Eof(); items_.Next())
        last = std::max(last, std::atoi(items_.FieldByName("NRSEQITENTR").AsString().c_str()));
    char seq[16];
    std::snprintf(seq, sizeof seq, "%04d", last + 1);
    items_.Append();
    items_.FieldByName("CDFILIAL").SetAsString(branch_);
    items_.FieldByName("NRENTREGA").SetAsString(number_);
    items_.FieldByName("NRSEQITENTR").SetAsString(seq);
    items_.FieldByName("CDPRODUTO").SetAsString(product);
    items_.FieldByName("QTENTRMERC").SetAsFloat(quantity);
    items_.FieldByName("CDMARCA").SetAsString(brand);
    items_.Post();
    return seq;
}

void Clerk::SetQuantity(const std::string& sequence, double quantity) {
    if (!items_.Locate("NRSEQITENTR", {data::Value(sequence)}, {})) throw std::logic_error("no item " + sequence);
    items_.Edit();
    items_.FieldByName("QTENTRMERC").SetAsFloat(quantity);
    items_.Post();
}

// With no changes it reports acceptance without calling the server. After a refusal the change log
// is left unmerged, so the same changes are still there for another send.
SaveOutcome Clerk::Send(data::TClientDataSet& set, const std::string& method) {
    if (set.ChangeCount() == 0) return {true, ""};
    if (platform_ == nullptr) {
        const host::TServerResult r = net_.AppServer().Call(method, {set.Delta()});
        if (!r.ok) return {false, r.error};
        set.MergeChangeLog();
        return {true, ""};
    }
    // As the screen does: the result check shows a refusal and abandons the
    // action, so the merge runs only after an accepted send.
    std::string shown;
    // Queued before the action starts, because the dialog is modal and has to be answered while
    // the action is still waiting on it.
    platform_->Queue([&shown] {
        tk::TMessageForm& dialog = tk::RequireMessageDlg();
        shown = dialog.Message();
        tk::PressButton(dialog, "OK");
    });
    const bool ran = tk::Application().Dispatch([&] {
        Consiste::CheckResultServ(net_.AppServer().Call(method, {set.Delta()}), true, 0);
        set.MergeChangeLog();
    });
    // An accepted send opens no dialog and leaves the step queued. It must go, since it holds a
    // reference to the local `shown` and would answer some later dialog.
    platform_->ClearSteps();
    return {ran, shown};
}

// Column order and format match DbProbe::ItemLines, and sorting removes row order, so the two
// lists can be compared directly. The dataset's cursor is left at the end.
std::vector<std::string> ItemLines(data::TClientDataSet& items) {
    std::vector<std::string> lines;
    for (items.First(); !items.Eof(); items.Next()) {
        lines.push_back(items.FieldByName("NRSEQITENTR").AsString() + "|" + items.FieldByName("CDPRODUTO").AsString() +
                        "|" + quantityText(items.FieldByName("QTENTRMERC").AsFloat()) + "|" +
                        items.FieldByName("CDMARCA").AsString());
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The lease is taken from the pool, so `pool` must stay declared first: it is then built before
// the lease and destroyed after it.
struct DbProbe::Pool {
    explicit Pool(const std::string& db) : pool(db, 1), lease(pool.lease()) {}
    appserver::SessionPool pool;
    appserver::SessionPool::Lease lease;
};

// session_ points into the lease and sqlite_ asks the pool, so the class must declare pool_ ahead
// of both; declaration order decides, not this list.
DbProbe::DbProbe(const std::string& db)
    : pool_(std::make_unique<Pool>(db)),
      session_(&pool_->lease.db()),
      sqlite_(pool_->pool.dialect() == appserver::Dialect::SQLite) {}

// Defined here because unique_ptr needs the complete Pool type to delete it.
DbProbe::~DbProbe() = default;

std::vector<std::string> DbProbe::ItemLines(const std::string& branch, const std::string& number) {
    std::vector<std::string> lines;
    const soci::rowset<soci::row> rows =
        (db().prepare << "SELECT NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA FROM ITEMENTREGA "
                         "WHERE CDFILIAL = :a AND NRENTREGA = :b",
         soci::use(branch), soci::use(number));
    for (const soci::row& r : rows)
        lines.push_back(cellText(r, 0) + "|" + cellText(r, 1) + "|" + cellText(r, 2) + "|" + cellText(r, 3));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The name is concatenated because SQL cannot bind a table name as a parameter.
long long DbProbe::Count(const std::string& table) {
    long long n = 0;
    // Table names come from the tests, never from outside input.
    db() << "SELECT COUNT(*) FROM " + table, soci::into(n);
    return n;
}

// Tables come in a fixed order and rows are sorted within each, so equal contents give equal
// strings whatever order the database returns rows in.
std::string DbProbe::Dump() {
    std::string out;
    for (const char* table : {"ENTREGAMERC", "ITEMENTREGA", "RELACENTRAF", "SEQENTREGA", "ALTERAPLICADA"}) {
        std::vector<std::string> lines;
        const soci::rowset<soci::row> rows = (db().prepare << std::string("SELECT * FROM ") + table);
        for (const soci::row& r : rows) {
            std::string line = table;
            for (std::size_t i = 0; i < r.size(); ++i) line.append("|").append(cellText(r, i));
            lines.push_back(std::move(line));
        }
        std::sort(lines.begin(), lines.end());
        for (const std::string& l : lines) out += l + "\n";
    }
    return out;
}

std::string DbProbe::IntegrityCheck() {
    if (!sqlite_) return "ok";
    std::string result;
    db() << "PRAGMA integrity_check", soci::into(result);
    return result;
}

void PrintTo(Backend b, std::ostream* os) { *os << (b == Backend::SQLite ? "SQLite" : "PostgreSQL"); }

// GoogleTest builds the test name from this, so it may hold only letters, digits and underscores.
std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

// The server must be up before the probe connects to its database. With GR_CLERKS unset the thread
// count is 2 * 4 + 8 = 16. A skip returns early with server_ and probe_ still empty, which the
// resets in TearDown tolerate.
void ServerTest::SetUp() {
    test_support::ServerConfig config;
    config.initDemo = true;
    // An idle keep-alive connection holds a worker: more threads than clerks.
    config.threads = 2 * Knob("GR_CLERKS", 4) + 8;
    if (GetParam() == Backend::PostgreSQL) {
        const auto url = test_support::postgresUrl();
        if (!url) GTEST_SKIP() << "GR_TEST_PG is not set";
        pg_ = std::make_unique<test_support::PgDatabase>(*url);
        config.db = pg_->url();
    }
    server_ = std::make_unique<test_support::ServerProcess>(config);
    probe_ = std::make_unique<DbProbe>(server_->db());
    platform_ = &tk::UseHeadless();
}

// The probe's session and the server go before pg_, because both use that database.
void ServerTest::TearDown() {
    tk::Application().DestroyComponents();
    probe_.reset();
    server_.reset();
    pg_.reset();
}

// Unset, empty, non-numeric, zero and negative values all give the fallback. atoi stops at the
// first non-digit, so "12x" counts as 12.
int Knob(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    const int n = std::atoi(text);
    return n > 0 ? n : fallback;
}

// The failure mark reflects the checks made so far, so call this after the last one.
void Summary(const std::string& text) {
    // A figure of a failed test is no guarantee.
    const std::string line = "[reliability] " + text + (::testing::Test::HasFailure() ? " -- BUT THE TEST FAILED" : "");
    std::cout << line << std::endl;
    // Opened for appending, so the lines of several tests collect in one file.
    if (const char* file = std::getenv("GR_RELIABILITY_SUMMARY"); file != nullptr && *file != '\0')
        std::ofstream(file, std::ios::app) << line << "\n";
}

}  // namespace rel
