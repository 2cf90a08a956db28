// A new delivery of demo AF 101 imported through the real import dialog and
// an item added to an existing delivery, as a clerk does it through the
// automation driver; both read back from the database.
#include "shell/tests/ShellProcess.h"
#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;
using shell_test::ShellProcess;

// Gives each test its own server on fresh demo data, a shell connected to it and a direct database
// session. The tests act through the shell and check through the session, so an expected value
// proves that the data reached the database and not only the screen.
class ItemsSession : public testing::Test {
protected:
    void SetUp() override {
        test_support::ServerConfig config;
        config.initDemo = true;
        // Comes first because the shell and the session both take their connection details from
        // the running server.
        server = std::make_unique<test_support::ServerProcess>(config);
        shell = std::make_unique<ShellProcess>(
            std::vector<std::string>{"--headless", "--package", GR_RECEIPT_PACKAGE, "--server",
                                     server->host() + ":" + std::to_string(server->port()), "--db", server->db(),
                                     "--branch", "0001", "--no-branch-mode"});
        // Skips the seven characters of "sqlite:" to leave the plain file path.
        db = std::make_unique<soci::session>("sqlite3", "db=" + server->db().substr(7) + " timeout=30");
    }

    // Sends the command and checks that it was carried out.
    json Do(const json& command) {
        const json answer = shell->Send(command);
        // An answer without "ok" counts as a failure too. The test continues, so callers assert on
        // the returned answer where the next step depends on it.
        EXPECT_TRUE(answer.value("ok", false)) << command.dump() << " -> " << answer.dump();
        return answer;
    }
    json Key(const std::string& key) { return Do({{"cmd", "key"}, {"key", key}}); }
    json Type(const std::string& text) { return Do({{"cmd", "type"}, {"text", text}}); }
    json Focus(const std::string& control) { return Do({{"cmd", "focus"}, {"control", control}}); }
    json Click(const std::string& control) { return Do({{"cmd", "click"}, {"control", control}}); }
    static std::string Modal(const json& answer) {
        return answer.contains("modal") ? answer["modal"].value("name", std::string()) : std::string();
    }

    // The product, quantity and brand of an item on the grid, then saved.
    void EnterItem(const json& entry, const std::string& treeCode, const std::string& quantity,
                   const std::string& brand) {
        // A failed ASSERT in this helper ends only the helper; the calling test still goes on to
        // its own checks.
        ASSERT_EQ(Modal(entry), "frmCodigoBarra") << entry.dump();
        Type(treeCode);
        const json back = Key("Enter");
        // Enter has to close the bar code dialog, otherwise the quantity would be typed into it
        // instead of the grid.
        ASSERT_EQ(Modal(back), "") << back.dump();
        // Type sends text to the focused control, so each column is selected before its value is
        // typed.
        Do({{"cmd", "grid"}, {"control", "dbgPadrao"}, {"action", "select"}, {"column", "QTENTRMERC"}});
        Type(quantity);
        Do({{"cmd", "grid"}, {"control", "dbgPadrao"}, {"action", "select"}, {"column", "CDMARCA"}});
        Type(brand);
        const json ask = Click("sbtConfirmar");
        // The text is compared so that "Sim" is answered to this question and not to some other
        // message.
        ASSERT_EQ(ask["modal"].value("text", std::string()), "Confirma operação?") << ask.dump();
        const json saved = Do({{"cmd", "answer"}, {"button", "Sim"}});
        ASSERT_EQ(Modal(saved), "") << saved.dump();
    }

    // Returns the first column of the first row, or an empty string if there is no row or the
    // value is NULL. Without the indicator SOCI would throw on NULL.
    std::string One(const std::string& sql) {
        std::string value;
        soci::indicator ind = soci::i_ok;
        *db << sql, soci::into(value, ind);
        return db->got_data() && ind == soci::i_ok ? value : std::string();
    }

    // Members are destroyed in reverse order, so the session and the shell are gone before the
    // server stops.
    std::unique_ptr<test_support::ServerProcess> server;
    std::unique_ptr<ShellProcess> shell;
    std::unique_ptr<soci::session> db;
};

// Can name delivery 0000000006 outright because each test starts from the same demo data, where
// that is the number the new delivery gets.
TEST_F(ItemsSession, ANewDeliveryImportedFromAnAfGetsItsItemsOnTheServer) {
    ASSERT_EQ(Do({{"cmd", "open"}})["form"], "frmEntEstRecMerc");

    // Leaving the header with no number starts a delivery: the import opens.
    const json import = Focus("dbgPadrao");
    ASSERT_EQ(import["modal"].value("class", std::string()), "TfrmImporta") << import.dump();
    Focus("medNumeroAF");
    // Typed without leading zeros; the relation row checked below holds the padded number
    // 0000000101.
    Type("101");
    const json list = Focus("dbgAutoForne");
    ASSERT_EQ(Modal(list), "frmImporta") << list.dump();
    Do({{"cmd", "grid"}, {"control", "dbgAutoForne"}, {"action", "cell_click"}, {"row", 0}, {"column", "IDCHECK"}});
    const json entry = Click("sbtConfirma");
    EnterItem(entry, "03.01.000021", "30", "3");

    EXPECT_EQ(One("SELECT CDFILIAL FROM ENTREGAMERC WHERE NRENTREGA = '0000000006'"), "0001");
    // Joining the columns checks three values with one query. SQLite writes a real number as text
    // with a decimal point, hence "30.0", and the brand typed as "3" is stored as "00003".
    EXPECT_EQ(One("SELECT CDPRODUTO || ':' || QTENTRMERC || ':' || CDMARCA FROM ITEMENTREGA "
                  "WHERE NRENTREGA = '0000000006' AND NRSEQITENTR = '0001'"),
              "0000000021:30.0:00003");
    EXPECT_EQ(One("SELECT NRAUTOFORN FROM RELACENTRAF WHERE NRENTREGA = '0000000006'"), "0000000101");

    const json data = Do({{"cmd", "dataset"}, {"form", "frmEntEstRecMerc"}, {"name", "cdsItEntregaMerc"}});
    // After the save nothing may be left pending on the client.
    EXPECT_EQ(data["changes"], 0) << data.dump();
    EXPECT_EQ(data["rows"].size(), 1u) << data.dump();
    EXPECT_EQ(Do({{"cmd", "quit"}})["ok"], true);
}

// Opens delivery 3 by its number instead of leaving the header empty, so no import dialog comes up
// and the new item is expected under sequence 0012.
TEST_F(ItemsSession, AnItemAddedToAnExistingDeliveryIsSaved) {
    Do({{"cmd", "open"}});
    Type("3");
    Focus("dbgPadrao");
    // Leads to the same bar code dialog as a confirmed import, which is why EnterItem serves both
    // tests.
    const json entry = Click("sbtIncluir");
    // The quantity is typed with a decimal comma and has to arrive in the database as the number
    // 2.5.
    EnterItem(entry, "03.01.000021", "2,5", "3");
    EXPECT_EQ(One("SELECT CDPRODUTO || ':' || QTENTRMERC || ':' || CDMARCA FROM ITEMENTREGA "
                  "WHERE CDFILIAL = '0001' AND NRENTREGA = '0000000003' AND NRSEQITENTR = '0012'"),
              "0000000021:2.5:00003");
    EXPECT_EQ(Do({{"cmd", "quit"}})["ok"], true);
}

}  // namespace
