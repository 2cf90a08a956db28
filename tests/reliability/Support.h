#pragma once
// What the reliability tests share: a clerk that saves as the receipt screen
// does (its own server connection and record sets, the delta sent and merged
// only once the server took it), a look into the server's database, the
// server on SQLite or PostgreSQL, and the summary lines of a run.
#include "host/services/NetConnection.h"
#include "tests/support/PgDatabase.h"
#include "tests/support/ServerProcess.h"

#include "data/ClientDataSet.h"
#include "tk/Headless.h"

#include <gtest/gtest.h>
#include <soci/soci.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace rel {

using nlohmann::json;

inline constexpr const char* kModule = "Ger11400.rdmEntEstRecMerc";

// The record sets as the receipt screen declares them.
void DefineItemFields(data::TClientDataSet& items);
void DefineHeaderFields(data::TClientDataSet& header);

struct SaveOutcome {
    bool accepted = false;
    std::string message;  // what the clerk was shown when not accepted
};

// One clerk. With a headless platform, saves go through the host's result
// check on the user-interface thread and a refusal is the message dialog it
// shows; without one (clerks on threads of their own) the result is checked
// in place, with the same outcome and no dialog.
class Clerk {
public:
    Clerk(const std::string& host, int port, tk::HeadlessPlatform* platform = nullptr);

    host::TNetConnection& Net() { return net_; }
    data::TClientDataSet& Items() { return items_; }
    data::TClientDataSet& Header() { return header_; }

    // A new delivery of the branch: the number drawn by the server, the
    // header inserted and saved. Throws when the server refuses.
    std::string NewDelivery(const std::string& branch);
    // Loads the delivery's items (a failure throws).
    void OpenDelivery(const std::string& branch, const std::string& number);
    // Appends and posts an item numbered after the last one; its sequence.
    std::string AppendItem(const std::string& product, double quantity, const std::string& brand = "00000");
    void SetQuantity(const std::string& sequence, double quantity);

    SaveOutcome SaveItems() { return Send(items_, "SetItEntregaMerc"); }
    SaveOutcome SaveHeader() { return Send(header_, "SetEntregMerc"); }

private:
    SaveOutcome Send(data::TClientDataSet& set, const std::string& method);

    tk::HeadlessPlatform* platform_;
    host::TNetConnection net_;
    data::TClientDataSet items_;
    data::TClientDataSet header_;
    std::string branch_, number_;
};

// The items of a record set as the database should hold them: one line per
// row, "SEQ|PRODUCT|QUANTITY|BRAND", sorted.
std::vector<std::string> ItemLines(data::TClientDataSet& items);

// A session of its own on the server's database.
class DbProbe {
public:
    explicit DbProbe(const std::string& db);
    ~DbProbe();
    soci::session& db() { return *session_; }
    bool sqlite() const { return sqlite_; }

    // The stored items of a delivery, in the form of ItemLines.
    std::vector<std::string> ItemLines(const std::string& branch, const std::string& number);
    long long Count(const std::string& table);
    // Every row of the tables a client can change (deliveries, items,
    // relations, the number counter, the applied change ids), as text.
    std::string Dump();
    // "ok" when the database is whole (SQLite: PRAGMA integrity_check;
    // PostgreSQL keeps itself whole and answers "ok").
    std::string IntegrityCheck();

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
    soci::session* session_ = nullptr;
    bool sqlite_ = true;
};

enum class Backend { SQLite, PostgreSQL };
void PrintTo(Backend b, std::ostream* os);
std::string BackendName(const ::testing::TestParamInfo<Backend>& info);

// A real appserver with the demo data on the test's backend (a PostgreSQL
// test skips when GR_TEST_PG is unset) and a headless platform for the
// user-interface thread.
class ServerTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;
    test_support::ServerProcess& Server() { return *server_; }
    DbProbe& Db() { return *probe_; }
    tk::HeadlessPlatform& Platform() { return *platform_; }
    const char* BackendLabel() const { return GetParam() == Backend::SQLite ? "sqlite" : "postgresql"; }
    // A clerk on the user-interface thread.
    std::unique_ptr<Clerk> NewClerk() { return std::make_unique<Clerk>(server_->host(), server_->port(), platform_); }

private:
    std::unique_ptr<test_support::PgDatabase> pg_;
    std::unique_ptr<test_support::ServerProcess> server_;
    std::unique_ptr<DbProbe> probe_;
    tk::HeadlessPlatform* platform_ = nullptr;
};

#define REL_BACKENDS(suite)                                                                                    \
    INSTANTIATE_TEST_SUITE_P(Db, suite, ::testing::Values(::rel::Backend::SQLite, ::rel::Backend::PostgreSQL), \
                             ::rel::BackendName)

// An environment variable read as a count (the soak raises the CI counts).
int Knob(const char* name, int fallback);

// Prints "[reliability] TEXT" and appends it to the file that
// GR_RELIABILITY_SUMMARY names, when set.
void Summary(const std::string& text);

}  // namespace rel
