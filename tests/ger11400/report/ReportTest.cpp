// The report dialog "Consistência de AF X Entrega": opened by the print
// button and the listing entry, it hands the current item's branch and
// delivery to exactly the parameters a definition's query has; and the
// report definition GER114 of the report directory, run on SQLite and on
// PostgreSQL, shows each product and brand of a delivery with its verdict.
#include "CheckFixture.h"

#include "ger11400/report/Cli_ger11402.h"

#include "host/report/ReportDesignerDialog.h"
#include "tests/host/forms/PdfText.h"
#include "tests/support/PgDatabase.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <optional>
#include <set>

namespace check_test {
namespace {

using Params = std::vector<std::pair<std::string, std::optional<std::string>>>;
using Status = host::TReportRun::TStatus;

// The directory comes from the build as a macro, so the tests run the report definitions kept
// there and not copies.
const std::filesystem::path kReports = GR_REPORTS_DIR;

// What the demo delivery 0000000002 of branch 0002 holds: the names of its
// products with an "E" item, and how many products and brands it has.
struct Delivery2 {
    // A set of names: a product divergent in two brands would count once here but take two rows in
    // the report. Comparing its size with the number of "Sim" therefore needs demo data with one
    // divergent brand per product and distinct names.
    std::set<std::string> divergent;
    int pairs = 0;
};

// Takes the expected values from the database instead of fixing them in the test, so they follow
// the demo data as long as that keeps an "E" item in this delivery.
Delivery2 ReadDelivery2(host::TdtmDBGeral& db) {
    Delivery2 d;
    host::TADOIBQuery names(db);
    names.SetAllSQL({"SELECT DISTINCT P.NMPRODUTO FROM ITEMENTREGA I JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO",
                     "WHERE I.CDFILIAL = '0002' AND I.NRENTREGA = '0000000002' AND I.IDSTATUSENTR = 'E'"});
    names.Open();
    for (names.First(); !names.Eof(); names.Next()) d.divergent.insert(names.Fields()[0]->AsString());
    host::TADOIBQuery pairs(db);
    pairs.SetAllSQL({"SELECT DISTINCT CDPRODUTO, CDMARCA FROM ITEMENTREGA",
                     "WHERE CDFILIAL = '0002' AND NRENTREGA = '0000000002'"});
    pairs.Open();
    // The query returns distinct rows of product and brand, so their number is the number of
    // pairs.
    d.pairs = pairs.RecordCount();
    return d;
}

// The verdicts the PDF of delivery 0000000002 must show.
void ExpectDelivery2(const formtest::PdfContent& pdf, const Delivery2& d) {
    EXPECT_TRUE(pdf.Has("Consistência de AF X Entrega"));
    // Without a divergent product the loop below would check nothing, so an empty set ends the
    // comparison here.
    ASSERT_FALSE(d.divergent.empty());
    for (const std::string& name : d.divergent) EXPECT_TRUE(pdf.Has(name)) << name;
    EXPECT_EQ(pdf.Count("Sim"), static_cast<int>(d.divergent.size()));
    // Every pair has one of two verdicts: with 5 pairs and 2 divergent products, "Sim" must occur
    // 2 times and "Não" 3 times.
    EXPECT_EQ(pdf.Count("Não"), d.pairs - static_cast<int>(d.divergent.size()));
}

class ReportDialogTest : public CheckTest {
protected:
    // The report directory is set after the base fixture has set up the host, and Configure
    // follows the assignment. A test that wants other definitions repeats these last two steps.
    void SetUp() override {
        CheckTest::SetUp();
        Host().reports = kReports;
        Configure();
    }

    // The next report dialog: each definition of `names` is chosen and run,
    // its run kept in runs; then the dialog is closed.
    void RunInDialog(const std::vector<std::string>& names) {
        // `names` is captured by value because the callback runs only when the dialog opens, long
        // after this function has returned. Call this before the click that opens the dialog.
        platform->Queue([this, names] {
            // The pointer form of the cast yields null for another form, so the failure can name
            // the form that did open.
            auto* dialog = dynamic_cast<Cli_ger11402::TfrmConsEntrAF*>(&tk::RequireModal());
            ASSERT_NE(dialog, nullptr) << tk::RequireModal().ClassName();
            EXPECT_EQ(dialog, Cli_ger11402::frmConsEntrAF);
            // Sends the PDFs to the test's own directory, away from the reports themselves.
            dialog->rpddPadrao->SetOutputDir(out.path());
            for (const std::string& name : names) {
                const auto& entries = dialog->Entries();
                int index = -1;
                for (std::size_t i = 0; i < entries.size(); ++i)
                    if (entries[i].name == name) index = static_cast<int>(i);
                ASSERT_GE(index, 0) << name;
                tk::SelectComboItem(*dialog->cbbReportNames, index);
                tk::Click(*dialog->sbtVisualizar);
                // Copied while the dialog is alive: it is disposed of after closing, and its last
                // run is overwritten by the next definition.
                runs.push_back(dialog->rpddPadrao->LastRun());
            }
            // The click that opened the dialog does not return until the dialog is closed.
            tk::Click(*dialog->sbtFechar);
        });
    }

    // Belongs to the fixture, so the PDFs are still there when a test reads them after the dialog
    // has gone.
    test_support::TempDir out{"gr-check-reports"};
    std::vector<host::TReportRun> runs;
};

TEST_F(ReportDialogTest, PrintingRunsTheReportForTheCurrentItemsDelivery) {
    const Delivery2 expected = ReadDelivery2(host::dtmDBGeral());
    Launch();
    Enter(*S().medCdFilial, "2");
    OpenDelivery("2");
    // The parameters come from the current item, and another item of the delivery must lead to the
    // same two values.
    S().cdsItEntregaMerc.Last();

    RunInDialog({"GER114"});
    tk::Click(*S().sbtImprimir);
    // Lets waiting messages be handled before the dialog's global pointer is checked below.
    tk::Application().ProcessMessages();

    EXPECT_EQ(platform->Pending(), 0u);
    EXPECT_EQ(messages, std::vector<std::string>{});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, Status::Done);
    // Compares names, values and order, so a missing, additional or shortened value such as "2"
    // for "0002" fails.
    EXPECT_EQ(runs[0].params, (Params{{"P_CDFILIAL", "0002"}, {"P_NRENTREGA", "0000000002"}}));
    EXPECT_EQ(runs[0].rows, expected.pairs);
    ExpectDelivery2(formtest::ReadPdf(runs[0].output), expected);
    EXPECT_EQ(tk::Screen().Cursor(), tk::crDefault);
    EXPECT_EQ(Cli_ger11402::frmConsEntrAF, nullptr);  // disposed of after closing
}

// Opens the dialog through the menu entry, where the other tests use the print button. What is to
// be checked is copied out inside the callback, since the dialog no longer exists after the click.
TEST_F(ReportDialogTest, TheDialogsFrameAndTheListingEntry) {
    Launch();
    Enter(*S().medCdFilial, "2");
    OpenDelivery("2");
    std::string caption, screenCode, reportCode;
    int helpContext = 0;
    std::vector<std::string> listed;
    // Starts as the default cursor, so the hourglass expected below can only have been read while
    // the dialog was open.
    tk::TCursor cursor = tk::crDefault;
    platform->Queue([&] {
        auto& dialog = dynamic_cast<Cli_ger11402::TfrmConsEntrAF&>(tk::RequireModal());
        caption = dialog.Caption();
        helpContext = dialog.HelpContext();
        screenCode = dialog.lblCodTela->Caption();
        reportCode = dialog.lblCodRel->Caption();
        cursor = tk::Screen().Cursor();
        for (const auto& e : dialog.Entries()) listed.push_back(e.name);
        tk::Click(*dialog.sbtFechar);
    });
    tk::ClickMenuItem(*S().mnuListagem);
    EXPECT_EQ(platform->Pending(), 0u);
    EXPECT_EQ(caption, "Consistência de AF X Entrega");
    EXPECT_EQ(screenCode, "GER11402");
    EXPECT_EQ(reportCode, "GER114");
    EXPECT_EQ(helpContext, 10811600);
    EXPECT_EQ(cursor, tk::crHourGlass);
    EXPECT_EQ(listed, std::vector<std::string>{"GER114"});
    EXPECT_EQ(tk::Screen().Cursor(), tk::crDefault);
}

TEST_F(ReportDialogTest, AQueryGetsOnlyTheParametersItUses) {
    test_support::TempDir dir{"gr-check-defs"};
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the directory is configured. The dialog lists it under its file name without the extension.
    std::ofstream(dir / "GER114_1.rep") << "[report]\ntitle = Itens\n[sql]\n"
                                           "SELECT NRSEQITENTR, QTENTRMERC FROM ITEMENTREGA\n"
                                           "WHERE NRENTREGA = :P_NRENTREGA ORDER BY NRSEQITENTR\n"
                                           "[column]\nfield = NRSEQITENTR\n[column]\nfield = QTENTRMERC\n";
    // This query has no parameter at all, so its run must be given none.
    std::ofstream(dir / "GER114_2.rep") << "[report]\ntitle = Marcas\n[sql]\n"
                                           "SELECT CDMARCA, NMMARCA FROM MARCA ORDER BY CDMARCA\n"
                                           "[column]\nfield = CDMARCA\n[column]\nfield = NMMARCA\n";
    // Replaces the directory set in SetUp, and does so before Launch.
    Host().reports = dir.path();
    Configure();
    Seed("0000000900", {{"0000000031", "00001", {4}, 4, 0}, {"0000000032", "00001", {5}, 5, 0}});
    Launch();
    Open("900");
    S().cdsItEntregaMerc.Next();  // the values follow the current item

    RunInDialog({"GER114_1", "GER114_2"});
    tk::Click(*S().sbtImprimir);
    EXPECT_EQ(platform->Pending(), 0u);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].status, Status::Done);
    EXPECT_EQ(runs[0].params, (Params{{"P_NRENTREGA", "0000000900"}}));
    EXPECT_EQ(runs[0].rows, 2);
    EXPECT_EQ(runs[1].status, Status::Done);
    EXPECT_EQ(runs[1].params, Params{});
    EXPECT_EQ(messages, std::vector<std::string>{});
}

// Checks screen and report against the same three limits: 1.1 and 3.3 are met exactly, while
// 110.001 passes 110. The stored statuses A, A, E must come out as one "Sim" and two "Não".
TEST_F(ReportDialogTest, TheReportJudgesTheLimitAsTheCheckDoesAndShowsTreeCodes) {
    // Typed equal to the limit as written: within it, on the screen and in the report.
    Seed("0000000900", {{"0000000031", "00001", {1.1}, 1, 10},
                        {"0000000032", "00001", {3.3}, 3, 10},
                        {"0000000033", "00001", {110.001}, 100, 10}});
    Setting("C");
    Launch();
    Open("900");
    RunCheck("Confirmar");
    EXPECT_EQ(Stored("0000000900"), (std::vector<std::string>{"A", "A", "E"}));

    RunInDialog({"GER114"});
    tk::Click(*S().sbtImprimir);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].status, Status::Done);
    const formtest::PdfContent pdf = formtest::ReadPdf(runs[0].output);
    EXPECT_EQ(pdf.Count("Sim"), 1);
    EXPECT_EQ(pdf.Count("Não"), 2);
    for (const char* product : {"0000000031", "0000000032", "0000000033"}) {
        // The report prints the product's tree code, and the ten-digit code must not appear
        // anywhere in it.
        EXPECT_TRUE(pdf.Has(TreeCode(product))) << product;
        EXPECT_FALSE(pdf.Has(product)) << product;
    }
}

// The definition itself, on each kind of company database the server runs on.
class Ger114DefinitionTest : public testing::TestWithParam<bool> {};

TEST_P(Ger114DefinitionTest, ShowsEachProductAndBrandWithItsVerdict) {
    const bool postgres = GetParam();
    // Declared before the server so that it is destroyed after it: the server process ends while
    // its database still exists. It stays empty for SQLite.
    std::optional<test_support::PgDatabase> pg;
    test_support::ServerConfig config;
    config.initDemo = true;
    if (postgres) {
        const auto url = test_support::postgresUrl();
        // Without a PostgreSQL to run on, this instance is skipped and not failed.
        if (!url) GTEST_SKIP() << "GR_TEST_PG is not set";
        pg.emplace(*url);
        config.db = pg->url();
    }
    test_support::ServerProcess server(config);
    tk::UseHeadless();

    host::TdtmDBGeral db;
    db.Open(server.db());
    test_support::TempDir out{"gr-check-pdf"};
    host::TReportDesignerDialog report;
    // The report is run here without the dialog of the screen, so the computed columns have to be
    // added by hand before the definition is executed.
    Cli_ger11402::AddComputedColumns(report);
    report.SetDataModule(db);
    report.SetReportDir(kReports);
    report.SetReportCode("GER114");
    report.SetOutputDir(out.path());
    // Stands in for the current item of the screen and supplies the same two parameters, by name.
    report.OnBeforeGetQueryParams = [](host::TReportParams& params, bool&) {
        params.ParamByName("P_CDFILIAL").SetAsString("0002");
        params.ParamByName("P_NRENTREGA").SetAsString("0000000002");
    };
    // Exactly one definition belongs to the code, and it must have been read without an error
    // before it is run.
    ASSERT_EQ(report.Reports().size(), 1u);
    EXPECT_EQ(report.Reports()[0].error, "");
    const host::TReportRun run = report.Execute("GER114");
    ASSERT_EQ(run.status, Status::Done);

    const Delivery2 expected = ReadDelivery2(db);
    EXPECT_EQ(run.rows, expected.pairs);
    ExpectDelivery2(formtest::ReadPdf(run.output), expected);
}

// The parameter chooses the database, and the generator turns it into a readable test name: false
// becomes "SQLite", true "PostgreSQL".
INSTANTIATE_TEST_SUITE_P(Databases, Ger114DefinitionTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "PostgreSQL" : "SQLite"; });

}  // namespace
}  // namespace check_test
