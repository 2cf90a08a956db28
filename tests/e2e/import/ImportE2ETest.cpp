// A new delivery from two AFs of the demo data, started through the import
// dialog of the real package in the desktop program, driven as a user would
// through the automation driver; its first item saved, then the delivery's
// relation rows read back from the database.
#include "shell/tests/ShellProcess.h"
#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

// The 0-based rows of a `dataset` answer whose field `name` holds `value`.
std::vector<int> RowsWhere(const json& dataset, const std::string& name, const std::string& value) {
    // Rows are plain arrays without field names, so the position of the field is looked up first
    // and then used in each row.
    std::size_t column = 0;
    while (column < dataset["fields"].size() && dataset["fields"][column]["name"] != name) ++column;
    std::vector<int> rows;
    for (std::size_t i = 0; i < dataset["rows"].size(); ++i)
        if (dataset["rows"][i][column] == value) rows.push_back(static_cast<int>(i));
    return rows;
}

std::string Field(const json& dataset, int row, const std::string& name) {
    for (std::size_t c = 0; c < dataset["fields"].size(); ++c)
        if (dataset["fields"][c]["name"] == name) return dataset["rows"][row][c].get<std::string>();
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // and an empty string goes back to the caller.
    ADD_FAILURE() << "no field " << name;
    return {};
}

// Ticks two AFs, saves one item that belongs to the first, and expects relation rows for both AFs.
TEST(ImportEndToEnd, NewDeliveryFromTwoTickedAfsWritesItsRelationWithTheFirstItem) {
    test_support::ServerConfig config;
    config.initDemo = true;
    test_support::ServerProcess server(config);
    // Needs the port and database of the running server, so it is created after it; being declared
    // later, it is also destroyed first.
    shell_test::ShellProcess shell({"--headless", "--package", GR_RECEIPT_PACKAGE, "--server",
                                    "127.0.0.1:" + std::to_string(server.port()), "--db", server.db(), "--branch",
                                    "0001", "--no-branch-mode"});
    // A refused command is recorded with its answer but does not stop the test, so steps that
    // later ones depend on are asserted separately below.
    auto send = [&](const json& command) {
        const json answer = shell.Send(command);
        EXPECT_TRUE(answer["ok"]) << command.dump() << " -> " << answer.dump();
        return answer;
    };

    EXPECT_EQ(send({{"cmd", "open"}})["focused"], "medEntrega");
    // Leaving the header panel without a number starts a new delivery.
    const json import = send({{"cmd", "key"}, {"key", "Tab"}});
    // Typed text carries no target and goes to whatever has the focus, so going on without the
    // dialog would type into the receipt form.
    ASSERT_EQ(import["modal"]["name"], "frmImporta") << import.dump();
    send({{"cmd", "type"}, {"text", "19999999000152"}});
    EXPECT_EQ(send({{"cmd", "focus"}, {"control", "dbgAutoForne"}})["focused"], "dbgAutoForne");

    // Read only after the focus has moved from the filter to the grid.
    const json list = send({{"cmd", "dataset"}, {"name", "cdsAutoForne"}});
    for (const char* af : {"0000000101", "0000000125"}) {
        // The row is found by AF number, so the test does not depend on the order of the list.
        // Exactly one match is required before rows[0] is used.
        const std::vector<int> rows = RowsWhere(list, "NRAUTOFORN", af);
        ASSERT_EQ(rows.size(), 1u) << af;
        send({{"cmd", "grid"},
              {"control", "dbgAutoForne"},
              {"action", "cell_click"},
              {"row", rows[0]},
              {"column", "IDCHECK"}});
    }
    // Confirmed: the dialog closes and the first item asks for its bar code.
    const json entry = send({{"cmd", "click"}, {"control", "sbtConfirma"}});
    ASSERT_EQ(entry["modal"]["name"], "frmCodigoBarra") << entry.dump();
    // The form is named because the bar code dialog is the one on top at this point.
    const json afs = send({{"cmd", "dataset"}, {"form", "frmEntEstRecMerc"}, {"name", "cdsAutFEntr"}});
    EXPECT_EQ(afs["rows"].size(), 2u) << afs.dump();

    send({{"cmd", "type"}, {"text", "03.01.000021"}});  // a product of AF 101
    EXPECT_EQ(send({{"cmd", "key"}, {"key", "Enter"}})["form"], "frmEntEstRecMerc");
    send({{"cmd", "grid"}, {"control", "dbgPadrao"}, {"action", "select"}, {"row", 0}, {"column", "CDMARCA"}});
    send({{"cmd", "type"}, {"text", "00003"}});
    // The button only raises a question; the item is saved after the answer "Sim".
    const json ask = send({{"cmd", "click"}, {"control", "sbtConfirmar"}});
    ASSERT_TRUE(ask.contains("modal")) << ask.dump();
    const json saved = send({{"cmd", "answer"}, {"button", "Sim"}});
    ASSERT_FALSE(saved.contains("modal")) << saved.dump();

    const json items = send({{"cmd", "dataset"}, {"name", "cdsItEntregaMerc"}});
    ASSERT_EQ(items["rows"].size(), 1u) << items.dump();
    // No pending changes means the client dataset has nothing left to send after the save.
    EXPECT_EQ(items["changes"], 0);
    // The delivery number is assigned during the run, so it is taken from the dataset while the
    // shell can still answer.
    const std::string delivery = Field(items, 0, "NRENTREGA");
    send({{"cmd", "quit"}});
    // Waits for the process to end, so the database is read after the shell has finished its work.
    EXPECT_EQ(shell.Wait(), 0) << shell.Stderr();

    // The server's database name starts with "sqlite:", which SOCI's connect string does not take.
    // The timeout makes a locked database wait up to 30 seconds instead of failing at once.
    soci::session db(soci::sqlite3, "db=" + server.db().substr(std::string("sqlite:").size()) + " timeout=30");
    std::vector<std::string> relation;
    soci::rowset<soci::row> rows = (db.prepare << "SELECT CDFILDEST, CDFILLANC, NRAUTOFORN, DTPROGENTRE "
                                                  "FROM RELACENTRAF WHERE CDFILIAL = '0001' AND NRENTREGA = :n "
                                                  "ORDER BY NRSEQRELAC",
                                    soci::use(delivery));
    for (const soci::row& r : rows)
        relation.push_back(r.get<std::string>(0) + "/" + r.get<std::string>(1) + "/" + r.get<std::string>(2) + "/" +
                           r.get<std::string>(3));
    // AF 125 has its row although no item of it was entered, and the rows follow the order in
    // which the AFs were ticked.
    EXPECT_EQ(relation, (std::vector<std::string>{"0001/0001/0000000101/2026-02-14T00:00:00",
                                                  "0001/0001/0000000125/2026-02-21T00:00:00"}));
    int saved_items = 0;
    db << "SELECT COUNT(*) FROM ITEMENTREGA WHERE CDFILIAL = '0001' AND NRENTREGA = :n", soci::use(delivery),
        soci::into(saved_items);
    // Just the item that was entered is stored; ticking the AFs creates no items by itself.
    EXPECT_EQ(saved_items, 1);
}

}  // namespace
