#pragma once
// A migrated database of its own for one test, and calls of the remote
// methods as the server makes them: each in one transaction, committed when
// the method returns and rolled back when it throws.
#include "core/Method.h"
#include "db/Schema.h"

#include <gtest/gtest.h>
#include <soci/soci.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace modtest {

using appserver::Args;
using nlohmann::json;

enum class Backend { SQLite, PostgreSQL };
void PrintTo(Backend b, std::ostream* os);
std::string backendName(const ::testing::TestParamInfo<Backend>& info);

struct Answer {
    json result;
    Args args;  // the arguments after the call (by-reference ones changed)
};

// Every method of the modules by "Module/Method".
const std::map<std::string, appserver::MethodDef>& methods();

// Runs one call in its own transaction on `db`, checking the argument count.
Answer callOn(soci::session& db, const std::string& module, const std::string& method, Args args);

// Every row of every table, sorted, as text: to show that nothing changed.
std::string dumpAll(soci::session& db);

class TestDb {
public:
    // Creates an empty database (a SQLite file in a temp folder, or a schema
    // of its own in the GR_TEST_PG database) and migrates it.
    explicit TestDb(Backend backend);
    ~TestDb();
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    // A new session on the same database.
    std::unique_ptr<soci::session> connect() const;
    soci::session& db() { return *db_; }
    Backend backend() const { return backend_; }

private:
    Backend backend_;
    std::filesystem::path dir_;
    std::string pgUrl_, pgSchema_;
    std::unique_ptr<soci::session> db_;
};

// The fixture of the tests that run on both databases (PostgreSQL ones skip
// when GR_TEST_PG is unset). Loads the demo data unless told otherwise.
class ModulesTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override { tdb_.reset(); }
    virtual bool withDemo() const { return true; }

    soci::session& db() { return tdb_->db(); }
    TestDb& testDb() { return *tdb_; }

    // "Ger11400.rdmEntEstRecMerc" methods.
    json call(const std::string& method, Args args) { return full(method, std::move(args)).result; }
    Answer full(const std::string& method, Args args);
    // The user message of a refused call; fails the test when it succeeds.
    std::string refusal(const std::string& method, Args args);

    long long count(const std::string& table);
    std::string dumpAll() { return modtest::dumpAll(db()); }

private:
    std::unique_ptr<TestDb> tdb_;
};

// Column values of a packet row by field name.
json cell(const json& packet, std::size_t row, const std::string& field);
std::vector<std::string> fieldNames(const json& packet);
// One field of every row.
std::vector<json> column(const json& packet, const std::string& field);

// Change sets of the item record set, in the wire format.
json itemFieldList();
json itemRow(const std::string& branch, const std::string& number, const std::string& seq, const std::string& product,
             double quantity, const std::string& brand, const json& status = nullptr);
json changeSet(const json& fields, const json& changes);

}  // namespace modtest

// The database holds exactly the rows of an earlier dumpAll().
#define EXPECT_UNCHANGED(before) EXPECT_TRUE(dumpAll() == (before)) << "the tables changed"

#define MODULES_TEST_P(suite)                                                                                          \
    INSTANTIATE_TEST_SUITE_P(Db, suite, ::testing::Values(::modtest::Backend::SQLite, ::modtest::Backend::PostgreSQL), \
                             ::modtest::backendName)
