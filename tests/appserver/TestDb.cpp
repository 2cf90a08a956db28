/*
 * Gives each test a migrated database of its own and runs remote methods on it. SetUp builds a
 * TestDb, whose constructor makes the empty place first, then connects, then migrates, and the
 * demo rows follow if the fixture wants them. Calls go through callOn, which looks the method up
 * in one shared table and wraps it in a transaction. The dump functions turn tables into sorted
 * text that can be compared before and after, and the last functions read packets and build change
 * sets.
 */
#include "TestDb.h"

#include "data/PgConnString.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace modtest {

// GoogleTest finds this by its name and the argument's namespace, and prints the backend by name
// in its messages.
void PrintTo(Backend b, std::ostream* os) { *os << (b == Backend::SQLite ? "SQLite" : "PostgreSQL"); }

// Becomes the end of the test name, where GoogleTest accepts only letters, digits and underscores.
std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

const std::map<std::string, appserver::MethodDef>& methods() {
    // Built once, at the first call, and shared by all later ones. emplace keeps the first entry
    // if a key came twice.
    static const std::map<std::string, appserver::MethodDef> all = [] {
        std::map<std::string, appserver::MethodDef> m;
        for (auto& d : appserver::ger11400Methods()) m.emplace(d.module + "/" + d.method, d);
        for (auto& d : appserver::estoqueMethods()) m.emplace(d.module + "/" + d.method, d);
        return m;
    }();
    return all;
}

Answer callOn(soci::session& db, const std::string& module, const std::string& method, Args args) {
    const auto it = methods().find(module + "/" + method);
    if (it == methods().end()) throw std::invalid_argument("no method " + module + "/" + method);
    // Checked before the transaction opens, so a handler can index its arguments without finding
    // fewer than it declares.
    if (args.size() != it->second.argc)
        throw std::invalid_argument(method + " takes " + std::to_string(it->second.argc) + " arguments");
    soci::transaction tr(db);
    // Converted to JSON before the commit, so a failure in the conversion also rolls back: leaving
    // with an exception destroys the transaction uncommitted.
    json result = it->second.fn(db, args).toJson();
    tr.commit();
    // The handler worked on this local copy of the arguments, so what is moved out here includes
    // its changes to them.
    return {std::move(result), std::move(args)};
}

namespace {

std::string uniqueSuffix() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    // The process id separates test programs running at once, the counter separates databases
    // within one program, and the random part helps when a process id comes round again on the
    // same server.
    return std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(rd() % 100000);
}

}  // namespace

TestDb::TestDb(Backend backend) : backend_(backend) {
    if (backend == Backend::SQLite) {
        std::string templ = (std::filesystem::temp_directory_path() / "gr-modules-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, so it needs the writable buffer, and templ then
        // holds the name of the folder it created.
        if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot create a temp folder");
        dir_ = templ;
    } else {
        const char* url = std::getenv("GR_TEST_PG");
        if (!url || !*url) throw std::logic_error("GR_TEST_PG is not set");
        pgUrl_ = data::PgConnectString(url);
        pgSchema_ = "grmod_" + uniqueSuffix();
        // A session only for this step: the schema has to exist before connect() makes it the
        // search path and migrate() creates tables in it.
        soci::session admin(soci::postgresql, pgUrl_);
        admin << "CREATE SCHEMA " + pgSchema_;
    }
    db_ = connect();
    appserver::migrate(*db_);
}

TestDb::~TestDb() {
    // The test's own session goes first, so it holds neither the SQLite file open nor locks that
    // DROP SCHEMA would have to wait for.
    db_.reset();
    try {
        if (backend_ == Backend::SQLite) {
            std::filesystem::remove_all(dir_);
        } else {
            soci::session admin(soci::postgresql, pgUrl_);
            // Dropping with CASCADE reports the dependent objects as notices; this level keeps
            // them out of the test output.
            admin << "SET client_min_messages = warning";
            admin << "DROP SCHEMA " + pgSchema_ + " CASCADE";
        }
    } catch (...) {}
}

std::unique_ptr<soci::session> TestDb::connect() const {
    if (backend_ == Backend::SQLite) {
        // SQLite leaves foreign keys off unless each connection turns them on, so this is done for
        // every session. The timeout makes a session wait for another one's lock before it gives
        // up.
        auto s =
            std::make_unique<soci::session>(soci::sqlite3, "db=\"" + (dir_ / "server.db").string() + "\" timeout=30");
        *s << "PRAGMA foreign_keys = ON";
        std::string mode;
        *s << "PRAGMA journal_mode = WAL", soci::into(mode);
        return s;
    }
    // The search path belongs to the session, so every new one needs it for unqualified table
    // names to reach this test's schema.
    auto s = std::make_unique<soci::session>(soci::postgresql, pgUrl_);
    *s << "SET search_path TO " + pgSchema_;
    return s;
}

void ModulesTest::SetUp() {
    if (GetParam() == Backend::PostgreSQL) {
        const char* url = std::getenv("GR_TEST_PG");
        // The skip returns from SetUp with tdb_ still empty and the test body does not run;
        // TearDown can reset the empty pointer.
        if (!url || !*url) GTEST_SKIP() << "GR_TEST_PG is not set";
    }
    tdb_ = std::make_unique<TestDb>(GetParam());
    if (withDemo()) appserver::loadDemo(db());
}

Answer ModulesTest::full(const std::string& method, Args args) {
    return callOn(db(), "Ger11400.rdmEntEstRecMerc", method, std::move(args));
}

// Only a MethodError counts as a refusal. Any other exception passes through and fails the test as
// an unexpected one.
std::string ModulesTest::refusal(const std::string& method, Args args) {
    try {
        full(method, std::move(args));
    } catch (const appserver::MethodError& e) {
        return e.what();
    }
    // Not fatal: the test goes on with an empty message after the failure is recorded.
    ADD_FAILURE() << method << " was not refused";
    return {};
}

long long ModulesTest::count(const std::string& table) {
    long long n = 0;
    // A table name cannot be a bound parameter, so it is joined into the text.
    db() << "SELECT COUNT(*) FROM " + table, soci::into(n);
    return n;
}

namespace {

std::string dump(soci::session& db, const std::string& table) {
    std::vector<std::string> lines;
    soci::rowset<soci::row> rs = (db.prepare << "SELECT * FROM " + table);
    for (const soci::row& r : rs) {
        std::string line;
        for (std::size_t i = 0; i < r.size(); ++i) {
            // Tested first, because get() throws on a NULL when no default is given. The word
            // keeps NULL apart from an empty string.
            if (r.get_indicator(i) == soci::i_null) {
                line += "NULL|";
                continue;
            }
            switch (r.get_properties(i).get_data_type()) {
                case soci::dt_string: line += r.get<std::string>(i); break;
                // to_string writes six decimals, so 2.5 becomes 2.500000, and a change too small
                // for the sixth decimal does not show.
                case soci::dt_double: line += std::to_string(r.get<double>(i)); break;
                case soci::dt_integer: line += std::to_string(r.get<int>(i)); break;
                case soci::dt_long_long: line += std::to_string(r.get<long long>(i)); break;
                case soci::dt_date: {
                    // A copy, since mktime takes a pointer it may write through to normalise the
                    // fields.
                    std::tm t = r.get<std::tm>(i);
                    line += std::to_string(std::mktime(&t));
                    break;
                }
                default: line += "?"; break;
            }
            line += "|";
        }
        lines.push_back(line);
    }
    // The query has no ORDER BY, so the rows may come in any order; sorting the lines makes equal
    // contents give equal text.
    std::sort(lines.begin(), lines.end());
    std::string out = table + "\n";
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace

std::string dumpAll(soci::session& db) {
    std::string out;
    // A fixed list: a table missing from it, such as SCHEMA_VERSION or ALTERAPLICADA, can change
    // without EXPECT_UNCHANGED noticing. Add new tables here when tests should watch them.
    for (const char* t : {"FILIAL", "PRODUTO", "CODBARPROD", "MARCA", "PARAMGERAL", "FORNECEDOR", "PRODFILIAL",
                          "TOLERPROD", "PARAMESTOQUE", "ERROAVISONF", "QUALIFFORN", "AUTOFORNE", "ITEMAUTF",
                          "ENTREGAMERC", "ITEMENTREGA", "RELACENTRAF", "SEQENTREGA"})
        out += dump(db, t);
    return out;
}

// Rows are plain arrays, so the position of the name in "fields" is the position of the value. A
// row out of range throws from at().
json cell(const json& packet, std::size_t row, const std::string& field) {
    const json& fields = packet.at("fields");
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].at("name") == field) return packet.at("rows").at(row).at(i);
    throw std::invalid_argument("no field " + field);
}

std::vector<std::string> fieldNames(const json& packet) {
    std::vector<std::string> names;
    for (const json& f : packet.at("fields")) names.push_back(f.at("name").get<std::string>());
    return names;
}

// With no rows the result is empty even for an unknown field, as the name is looked up only in
// cell().
std::vector<json> column(const json& packet, const std::string& field) {
    std::vector<json> out;
    for (std::size_t r = 0; r < packet.at("rows").size(); ++r) out.push_back(cell(packet, r, field));
    return out;
}

// The order is a contract with itemRow below, which fills the same 17 positions by place and not
// by name.
json itemFieldList() {
    return json::array({
        {{"name", "CDFILIAL"}, {"type", "string"}, {"size", 4}},
        {{"name", "NRENTREGA"}, {"type", "string"}, {"size", 10}},
        {{"name", "NRSEQITENTR"}, {"type", "string"}, {"size", 4}},
        {{"name", "CDARVPROD"}, {"type", "string"}, {"size", 20}},
        {{"name", "CDPRODUTO"}, {"type", "string"}, {"size", 10}},
        {{"name", "NMPRODUTO"}, {"type", "string"}, {"size", 50}},
        {{"name", "SGUNIDADE"}, {"type", "string"}, {"size", 10}},
        {{"name", "QTENTRMERC"}, {"type", "float"}},
        {{"name", "CDMARCA"}, {"type", "string"}, {"size", 5}},
        {{"name", "NRLOTEESTQ"}, {"type", "string"}, {"size", 20}},
        {{"name", "CDALMOXARIFE"}, {"type", "string"}, {"size", 6}},
        {{"name", "CDLOCALESTOQ"}, {"type", "string"}, {"size", 6}},
        {{"name", "NRSUBLOTE"}, {"type", "string"}, {"size", 4}},
        {{"name", "IDSTATUSENTR"}, {"type", "string"}, {"size", 1}},
        {{"name", "NMMARCA"}, {"type", "string"}, {"size", 20}},
        {{"name", "DTLANCMOVI"}, {"type", "datetime"}},
        {{"name", "CDFILIMOVI"}, {"type", "string"}, {"size", 4}},
    });
}

json itemRow(const std::string& branch, const std::string& number, const std::string& seq, const std::string& product,
             double quantity, const std::string& brand, const json& status) {
    // The tree code, product name, unit and brand name are fixed filler texts, and the nulls stand
    // for the lot, store, location, sublot and movement fields. Status sits at index 13, between
    // them.
    return json::array({branch, number, seq, "TREE", product, "NOME", "UN", quantity, brand, nullptr, nullptr, nullptr,
                        nullptr, status, "MARCA", nullptr, nullptr});
}

json changeSet(const json& fields, const json& changes) { return {{"fields", fields}, {"changes", changes}}; }

}  // namespace modtest
