// A clerk's road through the headless host shell on the demo data: delivery
// 0000000002 of branch 0002 (one product over its tolerance) is checked and
// its divergence confirmed, the statuses are read back from the database,
// and the report "Consistência de AF X Entrega" is rendered to a PDF that
// holds the divergent product.
#include "shell/tests/ShellProcess.h"
#include "tests/host/forms/PdfText.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

std::vector<std::string> Statuses(soci::session& db) {
    soci::rowset<std::string> rows =
        (db.prepare << "SELECT COALESCE(IDSTATUSENTR, '') FROM ITEMENTREGA WHERE CDFILIAL = '0002' "
                       "AND NRENTREGA = '0000000002' ORDER BY NRSEQITENTR");
    return {rows.begin(), rows.end()};
}

std::vector<std::filesystem::path> Pdfs(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec))
        if (entry.path().extension() == ".pdf") out.push_back(entry.path());
    return out;
}

TEST(ConsistencyEndToEnd, ADivergenceIsConfirmedStoredAndReported) {
    test_support::ServerConfig config;
    config.initDemo = true;
    test_support::ServerProcess server(config);
    soci::session db("sqlite3", "db=" + server.db().substr(std::string("sqlite:").size()) + " timeout=30");

    // The demo delivery comes with the statuses a check gives it; start
    // from unchecked items.
    const std::vector<std::string> expected = Statuses(db);
    ASSERT_EQ(std::set<std::string>(expected.begin(), expected.end()), (std::set<std::string>{"A", "E"}));
    db << "UPDATE ITEMENTREGA SET IDSTATUSENTR = '' WHERE CDFILIAL = '0002' AND NRENTREGA = '0000000002'";
    // The products of the "E" items, in item order as Statuses reads them.
    std::set<std::string> divergent;
    {
        soci::rowset<std::string> names =
            (db.prepare << "SELECT P.NMPRODUTO FROM ITEMENTREGA I JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO "
                           "WHERE I.CDFILIAL = '0002' AND I.NRENTREGA = '0000000002' ORDER BY I.NRSEQITENTR");
        std::size_t i = 0;
        for (const std::string& name : names)
            if (expected.at(i++) == "E") divergent.insert(name);
    }

    test_support::TempDir cache{"gr-e2e-cache"};
    ASSERT_EQ(setenv("XDG_CACHE_HOME", cache.path().c_str(), 1), 0);
    shell_test::ShellProcess shell({"--headless", "--package", GR_RECEIPT_PACKAGE, "--server",
                                    "127.0.0.1:" + std::to_string(server.port()), "--db", server.db(), "--branch",
                                    "0002", "--no-branch-mode", "--reports", GR_REPORTS_DIR});
    const json open = shell.Send({{"cmd", "open"}});
    ASSERT_TRUE(open["ok"]) << open.dump();
    ASSERT_EQ(open["focused"], "medEntrega") << open.dump();
    shell.Send({{"cmd", "type"}, {"text", "2"}});
    const json loaded = shell.Send({{"cmd", "focus"}, {"control", "dbgPadrao"}});
    ASSERT_TRUE(loaded["ok"]) << loaded.dump();
    ASSERT_FALSE(loaded.contains("modal")) << loaded.dump();

    // The check puts the divergence before the clerk, who confirms it.
    const json asked = shell.Send({{"cmd", "click"}, {"control", "sbtConsisteEntr"}});
    ASSERT_TRUE(asked.contains("modal")) << asked.dump();
    EXPECT_EQ(asked["modal"]["text"], "Existem produtos com quantidade divergente da AF.");
    EXPECT_EQ(asked["modal"]["buttons"], (json{"Confirmar", "Ignorar", "Cancelar"}));
    const json confirmed = shell.Send({{"cmd", "answer"}, {"button", "Confirmar"}});
    ASSERT_TRUE(confirmed["ok"]) << confirmed.dump();
    ASSERT_FALSE(confirmed.contains("modal")) << confirmed.dump();
    EXPECT_EQ(confirmed["resumed"], json{"click"});
    EXPECT_EQ(Statuses(db), expected);
    const json items = shell.Send({{"cmd", "dataset"}, {"name", "cdsItEntregaMerc"}});
    EXPECT_EQ(items["row"], 0);
    EXPECT_EQ(items["changes"], 0);

    // The report of the delivery, to PDF.
    const json dialog = shell.Send({{"cmd", "click"}, {"control", "sbtImprimir"}});
    ASSERT_TRUE(dialog.contains("modal")) << dialog.dump();
    EXPECT_EQ(dialog["modal"]["class"], "TfrmConsEntrAF");
    EXPECT_EQ(dialog["modal"]["caption"], "Consistência de AF X Entrega");
    const json run = shell.Send({{"cmd", "click"}, {"control", "sbtVisualizar"}});
    ASSERT_TRUE(run["ok"]) << run.dump();
    ASSERT_EQ(run["modal"]["class"], "TfrmConsEntrAF") << run.dump();  // no error dialog over it
    EXPECT_EQ(shell.Send({{"cmd", "click"}, {"control", "sbtFechar"}})["resumed"], json{"click"});

    const std::vector<std::filesystem::path> pdfs = Pdfs(cache.path());
    ASSERT_EQ(pdfs.size(), 1u);
    const formtest::PdfContent pdf = formtest::ReadPdf(pdfs[0]);
    EXPECT_TRUE(pdf.Has("Consistência de AF X Entrega"));
    for (const std::string& name : divergent) EXPECT_TRUE(pdf.Has(name)) << name;
    EXPECT_EQ(pdf.Count("Sim"), static_cast<int>(divergent.size()));

    EXPECT_TRUE(shell.Send({{"cmd", "quit"}})["ok"]);
    EXPECT_EQ(shell.Wait(), 0) << shell.Stderr();
}

}  // namespace
