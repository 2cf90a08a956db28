// Running reports on the company database: the before-get-parameters handler
// sees the query's parameters and the query runs with exactly the values it
// set; the PDF holds the header, the rows and the totals, over several pages
// when needed; names outside the report directory's files are refused; and
// the report form lists, runs, copies and saves definitions.
#include "tests/host/forms/Fixture.h"
#include "tests/host/forms/PdfText.h"

#include "host/forms/DadosGerRel.h"
#include "host/report/ReportDesignerDialog.h"
#include "host/report/ReportPreview.h"
#include "host/services/Halvora.h"
#include "host/services/ReportParams.h"

#include "tests/support/PgDatabase.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using formtest::CompanyDb;
using formtest::FormsTest;
using formtest::ReadPdf;
using host::TReportRun;
using Status = host::TReportRun::TStatus;

// A P_CDFILIAL left unset is null, and COALESCE then compares the column with itself, so all
// branches pass. P_NRENTREGA has no such way out: unset, it matches no row. The quantity column is
// summed and the status column counted, which gives the two totals the tests look for.
const char* kItens = R"([report]
title = Itens da Entrega

[param]
name = P_CDFILIAL
label = Filial

[param]
name = P_NRENTREGA
label = Entrega

[sql]
SELECT I.NRSEQITENTR, P.NMPRODUTO, M.NMMARCA, I.QTENTRMERC, I.IDSTATUSENTR
FROM ITEMENTREGA I
JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO
JOIN MARCA M ON M.CDMARCA = I.CDMARCA
WHERE I.CDFILIAL = COALESCE(:P_CDFILIAL, I.CDFILIAL)
  AND I.NRENTREGA = :P_NRENTREGA
ORDER BY I.CDFILIAL, I.NRSEQITENTR

[column]
field = NRSEQITENTR
title = Item
width = 15

[column]
field = NMPRODUTO
title = Produto
width = 60

[column]
field = NMMARCA
title = Marca
width = 40

[column]
field = QTENTRMERC
title = Quantidade
width = 30
format = #,##0.000
total = sum

[column]
field = IDSTATUSENTR
title = Situação
width = 20
total = count
)";

// Has no parameters, so handlers that set values must first ask whether the name exists.
const char* kMarcas = R"([report]
title = Marcas
[sql]
SELECT CDMARCA, NMMARCA FROM MARCA ORDER BY CDMARCA
[column]
field = CDMARCA
title = Código
width = 20
[column]
field = NMMARCA
title = Nome
width = 60
)";

// Makes the rows 1 to 150 without reading any table, enough to go over one page. Their sum is 150
// * 151 / 2 = 11325, shown as "11.325".
const char* kNumeros = R"([report]
title = Números
orientation = landscape
[sql]
WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N WHERE X < 150)
SELECT X FROM N ORDER BY X
[column]
field = X
title = Número
width = 30
kind = number
format = #,##0
total = sum
)";

// The stream is a temporary and closes with the statement, so a definition is complete on disk
// when the next step looks for it.
void Write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// A report directory with the definitions of code "GER114".
struct Reports {
    Reports() {
        Write(dir / "GER114_1.rep", kItens);
        Write(dir / "GER114_2.rep", kMarcas);
        Write(dir / "GER114_3.rep", kNumeros);
    }
    // Both directories are made before the constructor's body runs, which already writes into this
    // one. Definitions and finished PDFs are kept apart so that a test can check that no output
    // was made.
    test_support::TempDir dir{"gr-reports"};
    test_support::TempDir out{"gr-reports-out"};
};

class ReportRunTest : public FormsTest {
protected:
    // Prepares a dialog that can run any of the three definitions. The handler reads `values` and
    // `cancelRun` at the time of each run, so a test changes those members and calls Execute again
    // without setting up anything anew.
    void SetUp() override {
        FormsTest::SetUp();
        module.Open(db.connection());
        // The application creates the dialog; the fixture just keeps a pointer and does not delete
        // it.
        designer = tk::Application().Create<host::TReportDesignerDialog>("rpddTeste");
        designer->SetReportCode("GER114");
        designer->SetReportDir(reports.dir.path());
        designer->SetOutputDir(reports.out.path());
        designer->SetDataModule(module);
        designer->OnBeforeGetQueryParams = [this](host::TReportParams& params, bool& cancel) {
            // Leaves the names of the latest run alone, not a sum of all runs.
            seen.clear();
            for (std::size_t i = 0; i < params.Count(); ++i) seen.push_back(params.Items(i).Name());
            // Names the query lacks are skipped, as with P_OUTRO below. A parameter missing from
            // `values` is not touched and stays without a value.
            for (const auto& [name, value] : values)
                if (Qrddlgs::ExistParam(params, name)) params.ParamByName(name).SetAsString(value);
            // Set on each run, so false also has to be written.
            cancel = cancelRun;
        };
    }

    // Declared before the module that uses its connection, and so destroyed after it.
    CompanyDb db;
    Reports reports;
    host::TdtmDBGeral module;
    host::TReportDesignerDialog* designer = nullptr;
    std::map<std::string, std::string> values;
    std::vector<std::string> seen;
    bool cancelRun = false;
};

using Params = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Compares three views of the same run: the names the handler was shown, the values the run
// reports as used, and the rows that came back.
TEST_F(ReportRunTest, TheQueryRunsWithExactlyTheValuesTheHandlerSets) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> set;
        Status status;
        Params used;
        // Also gives the expected row count, so a case without products expects no rows.
        std::vector<std::string> products;
    };
    // The first delivery has three items; the second is found with the branch left unset, which
    // must be reported as nullopt and not as an empty text. In the last case the quotes and the OR
    // would match rows if pasted into the query. Bound as a value it is merely an unknown delivery
    // number, hence NoData.
    const std::vector<Case> cases = {
        {"both",
         {{"P_CDFILIAL", "0001"}, {"P_NRENTREGA", "0000000012"}},
         Status::Done,
         {{"P_CDFILIAL", "0001"}, {"P_NRENTREGA", "0000000012"}},
         {"Arroz agulhinha", "Feijão carioca", "Açúcar cristal"}},
        {"only the delivery",
         {{"P_NRENTREGA", "0000000013"}, {"P_OUTRO", "x"}},
         Status::Done,
         {{"P_CDFILIAL", std::nullopt}, {"P_NRENTREGA", "0000000013"}},
         {"Arroz agulhinha"}},
        {"no such rows",
         {{"P_CDFILIAL", "0002"}, {"P_NRENTREGA", "0000000012"}},
         Status::NoData,
         {{"P_CDFILIAL", "0002"}, {"P_NRENTREGA", "0000000012"}},
         {}},
        {"a value is never SQL",
         {{"P_NRENTREGA", "0000000012' OR '1'='1"}},
         Status::NoData,
         {{"P_CDFILIAL", std::nullopt}, {"P_NRENTREGA", "0000000012' OR '1'='1"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        values = c.set;
        const TReportRun run = designer->Execute("GER114_1");
        // Both names are offered each time, in the query's order, whatever the case sets.
        EXPECT_EQ(seen, (std::vector<std::string>{"P_CDFILIAL", "P_NRENTREGA"}));
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.params, c.used);
        EXPECT_EQ(run.rows, static_cast<int>(c.products.size()));
        if (c.status != Status::Done) {
            // A run without rows names no file, so there is no PDF to read.
            EXPECT_TRUE(run.output.empty());
            continue;
        }
        // Stops here when the file is missing, as ReadPdf would throw on it.
        ASSERT_TRUE(std::filesystem::exists(run.output));
        EXPECT_EQ(run.output.parent_path(), reports.out.path());
        const formtest::PdfContent pdf = ReadPdf(run.output);
        EXPECT_EQ(pdf.pages, 1);
        EXPECT_TRUE(pdf.Has("Itens da Entrega"));
        EXPECT_TRUE(pdf.Shows("Emitido em "));
        for (const char* title : {"Item", "Produto", "Marca", "Quantidade", "Situação"})
            EXPECT_TRUE(pdf.Has(title)) << title;
        for (const std::string& product : c.products) EXPECT_TRUE(pdf.Has(product)) << product;
        // An unset parameter is printed as an em dash, given here by its three UTF-8 bytes.
        EXPECT_TRUE(pdf.Shows("Filial: " + run.params[0].second.value_or("\xE2\x80\x94")));
        EXPECT_TRUE(pdf.Shows("Entrega: " + run.params[1].second.value_or("")));
        EXPECT_TRUE(pdf.Has("Total"));
    }
    // The dialog keeps the result of the latest run, here the last case.
    EXPECT_EQ(designer->LastRun().status, Status::NoData);
}

TEST_F(ReportRunTest, ThePdfHoldsFormattedRowsTotalsAndPages) {
    values = {{"P_CDFILIAL", "0001"}, {"P_NRENTREGA", "0000000012"}};
    const formtest::PdfContent items = ReadPdf(designer->Execute("GER114_1").output);
    // Has compares whole strings, so "10,000" must be a cell of its own with the decimal comma and
    // three places of the column's format.
    for (const char* text : {"0001", "0003", "10,000", "2,500", "7,000", "Tio Ari", "União", "E"})
        EXPECT_TRUE(items.Has(text)) << text;
    EXPECT_TRUE(items.Has("19,500"));  // the sum of the quantities
    EXPECT_TRUE(items.Has("3"));       // the items with a status
    EXPECT_TRUE(items.Has("Página 1 de 1"));

    const TReportRun many = designer->Execute("GER114_3");
    // The run before left two names in `seen`. Finding it empty shows that the handler was called
    // for this report too, with no parameters to offer.
    EXPECT_TRUE(seen.empty());
    // Fatal, because the counts below prove nothing about repeated headers on a single page.
    ASSERT_GT(many.pages, 1);
    const formtest::PdfContent pdf = ReadPdf(many.output);
    EXPECT_EQ(pdf.pages, many.pages);
    EXPECT_EQ(pdf.Count("Números"), many.pages);  // the header on every page
    // Count takes equal strings only, so the title "Números" is not mistaken for the column
    // "Número".
    EXPECT_EQ(pdf.Count("Número"), many.pages);   // and the column titles
    // No row may get lost where one page ends and the next begins.
    for (int n = 1; n <= 150; ++n) EXPECT_TRUE(pdf.Has(std::to_string(n))) << n;
    EXPECT_TRUE(pdf.Has("11.325"));
    EXPECT_TRUE(pdf.Has("Página " + std::to_string(many.pages) + " de " + std::to_string(many.pages)));
}

TEST_F(ReportRunTest, OnlyTheReportDirectorysOwnFilesCanBeRun) {
    test_support::TempDir outside("gr-outside");
    Write(outside / "GER114_fora.rep", kMarcas);
    std::filesystem::create_symlink(outside / "GER114_fora.rep", reports.dir / "GER114_link.rep");
    // Covers a step out of the directory, a name with its extension, absolute paths to files
    // outside and inside, a link with a fitting name, a relative path, the empty name and a code
    // that is not the dialog's. The absolute path inside is refused although its file is a valid
    // definition: a name is taken as a name, not as a path.
    const std::vector<std::string> refused = {"../GER114_1",
                                              "GER114_1.rep",
                                              (outside / "GER114_fora").string(),
                                              (reports.dir / "GER114_1").string(),
                                              "GER114_link",
                                              "gr-outside/GER114_fora",
                                              "",
                                              "GER115_1"};
    for (const std::string& name : refused) {
        EXPECT_THROW(designer->Execute(name), host::EReportNotFound) << name;
    }
    std::vector<std::string> names;
    for (const auto& e : designer->Reports()) names.push_back(e.name);
    // The link must be missing from the list as well as refused by Execute.
    EXPECT_EQ(names, (std::vector<std::string>{"GER114_1", "GER114_2", "GER114_3"}));
    EXPECT_TRUE(std::filesystem::is_empty(reports.out.path()));
}

TEST_F(ReportRunTest, ACancelledRunQueriesNothing) {
    cancelRun = true;
    // The table does not exist, so running the query would throw. Getting Cancelled instead shows
    // that the query was not sent.
    Write(reports.dir / "GER114_9.rep",
          "[report]\ntitle = X\n[sql]\nSELECT NADA FROM TABELA_QUE_NAO_EXISTE\n[column]\nfield = NADA\n");
    EXPECT_EQ(designer->Execute("GER114_9").status, Status::Cancelled);
    cancelRun = false;
    EXPECT_THROW(designer->Execute("GER114_9"), std::exception);  // the query does run now
    // Here the query is valid and it is the column that names a field outside the result, which
    // can be found only after the query has run. The column has no title, so the message shows the
    // field name in both places.
    Write(reports.dir / "GER114_8.rep",
          "[report]\ntitle = X\n[sql]\nSELECT CDMARCA FROM MARCA\n[column]\nfield = NADA\n");
    try {
        designer->Execute("GER114_8");
        ADD_FAILURE() << "ran";
    } catch (const tk::Exception& e) {
        EXPECT_STREQ(e.what(), "O campo 'NADA' da coluna 'NADA' não está no resultado da consulta do relatório.");
    }
    // Neither the cancelled run nor the failed ones may leave a file behind.
    EXPECT_TRUE(std::filesystem::is_empty(reports.out.path()));
}

// Repeats the main checks on a real server. It does not use the FormsTest fixture, so it sets up
// the headless platform, the database and the dialog itself.
TEST(ReportRunPgTest, RunsOnPostgreSQL) {
    const auto url = test_support::postgresUrl();
    // Without a configured server the test is skipped, not failed.
    if (!url) GTEST_SKIP() << "GR_TEST_PG not set";
    test_support::PgDatabase pg(*url);
    tk::UseHeadless();
    CompanyDb db(pg.url());
    Reports reports;
    host::TdtmDBGeral module;
    module.Open(db.connection());
    auto designer = tk::MakeUnowned<host::TReportDesignerDialog>("rpddPg");
    designer->SetReportCode("GER114");
    designer->SetReportDir(reports.dir.path());
    designer->SetOutputDir(reports.out.path());
    designer->SetDataModule(module);
    designer->OnBeforeGetQueryParams = [](host::TReportParams& params, bool&) {
        // The branch is left unset on purpose: the server then has to accept a null inside
        // COALESCE. The check for the name is needed because the numbers report run below has no
        // parameters.
        if (Qrddlgs::ExistParam(params, "P_NRENTREGA")) params.ParamByName("P_NRENTREGA").SetAsString("0000000012");
    };
    const TReportRun run = designer->Execute("GER114_1");
    ASSERT_EQ(run.status, Status::Done);
    EXPECT_EQ(run.rows, 3);
    const formtest::PdfContent pdf = ReadPdf(run.output);
    EXPECT_TRUE(pdf.Has("Feijão carioca"));
    EXPECT_TRUE(pdf.Has("19,500"));
    const TReportRun many = designer->Execute("GER114_3");
    EXPECT_GT(many.pages, 1);
    EXPECT_EQ(ReadPdf(many.output).Count("Números"), many.pages);
    // The recursive query must give the same 150 rows and the same sum here.
    EXPECT_TRUE(ReadPdf(many.output).Has("11.325"));
}

// ---- the report form --------------------------------------------------------------------

class TfrmConsulta : public host::TfrmDadosGerRel {
public:
    TfrmConsulta() {
        SetCaption("Consulta");
        lblCodTela->SetCaption("GER11402");
        // The code whose definitions the form lists; it has to match the file names written by
        // Reports.
        lblCodRel->SetCaption("GER114");
    }
    void rpddPadraoBeforeGetQueryParams(host::TReportParams& Params, bool& Flag) override {
        // The inherited handler runs first, so the values set below are the ones that remain.
        TfrmDadosGerRel::rpddPadraoBeforeGetQueryParams(Params, Flag);
        // The chosen definition may be one without parameters, so each name is looked up before it
        // is set.
        if (Qrddlgs::ExistParam(Params, "P_CDFILIAL")) Params.ParamByName("P_CDFILIAL").SetAsString("0001");
        if (Qrddlgs::ExistParam(Params, "P_NRENTREGA")) Params.ParamByName("P_NRENTREGA").SetAsString(delivery);
    }
    // Read at each run; tests change it while the form is open to get a delivery without rows.
    std::string delivery = "0000000012";
};

class ReportFormTest : public FormsTest {
protected:
    // Settings and the cache variable are shared by the whole process, so both are in place before
    // a form is created, and TearDown puts them back.
    void SetUp() override {
        FormsTest::SetUp();
        host::Settings settings;
        settings.database = db.connection();
        settings.reports = reports.dir.path();
        Halvora::Configure(settings);
        // Sends the PDFs the form makes on its own to a temporary directory instead of the user's
        // cache.
        setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    }
    // The base class finishes first, while the settings are still those of the test.
    void TearDown() override {
        FormsTest::TearDown();
        unsetenv("XDG_CACHE_HOME");
        Halvora::Configure(host::Settings{});
    }
    // Shows the form modally; `steps` run while it is open and close it.
    void Show(const std::function<void(TfrmConsulta&)>& steps) {
        auto* form = tk::Application().CreateForm<TfrmConsulta>("frmConsulta");
        // Queued before ShowModal, which returns only when the form is closed. The steps are
        // copied into the closure.
        platform->Queue([form, steps] {
            EXPECT_EQ(tk::ActiveModal(), form);
            steps(*form);
            // Closes the form unless the steps already did. A failed ASSERT in the steps leaves
            // just their lambda, so this line is still reached and the test does not hang.
            if (tk::ActiveModal() == form) tk::Click(*form->sbtFechar);
        });
        tk::Application().Dispatch([form] { form->ShowModal(); });
        // A step left waiting would mean that the form never got to run it.
        EXPECT_EQ(platform->Pending(), 0u);
    }

    CompanyDb db;
    Reports reports;
    test_support::TempDir cache{"gr-cache"};
};

TEST_F(ReportFormTest, ListsTheDefinitionsAndRunsTheChosenOne) {
    Show([this](TfrmConsulta& form) {
        // The titles come in the order of the file names GER114_1 to GER114_3, and the first is
        // chosen from the start.
        EXPECT_EQ(form.cbbReportNames->Items(), (std::vector<std::string>{"Itens da Entrega", "Marcas", "Números"}));
        EXPECT_EQ(form.cbbReportNames->ItemIndex(), 0);
        tk::Click(*form.sbtVisualizar);
        const std::filesystem::path made = form.rpddPadrao->LastRun().output;
        // The form sets no output directory of the test's choosing; the place follows from the
        // cache variable set in SetUp.
        EXPECT_EQ(made.parent_path(), cache.path() / "goods-receipt" / "reports");
        EXPECT_EQ(form.lblArquivo->Caption(), "Relatório gerado no arquivo '" + made.string() + "'.");
        const formtest::PdfContent pdf = ReadPdf(made);
        EXPECT_TRUE(pdf.Has("Açúcar cristal"));
        EXPECT_TRUE(pdf.Shows("Filial: 0001"));

        // No rows for the delivery: the form's message, and no new file.
        form.delivery = "0000000099";
        std::string message;
        // Has to come before the click, as the message box holds up the click until it is
        // answered.
        AnswerNext("OK", &message);
        tk::Click(*form.sbtVisualizar);
        EXPECT_EQ(message, "Não há dados a serem impressos.");
        EXPECT_EQ(form.rpddPadrao->LastRun().status, Status::NoData);

        // A definition removed after the list was filled.
        std::filesystem::remove(reports.dir / "GER114_1.rep");
        AnswerNext("OK", &message);
        tk::Click(*form.sbtVisualizar);
        EXPECT_EQ(message,
                  "O arquivo contendo a definição do relatório de código 'GER114_1' não foi encontrado no "
                  "diretório '" +
                      reports.dir.path().string() + "'.");
        // The failed run also refreshes the list, so the removed definition can't be chosen again.
        EXPECT_EQ(form.cbbReportNames->Items(), (std::vector<std::string>{"Marcas", "Números"}));
    });
}

TEST_F(ReportFormTest, VisualizarShowsThePagesInTheDesktopsPreview) {
    std::vector<host::TReportRun> shown;
    // The previewer is set for the whole process and refers to the local `shown`, so it must be
    // removed before this test returns.
    host::SetReportPreviewer([&](const host::TReportRun& run) { shown.push_back(run); });
    Show([&](TfrmConsulta& form) {
        tk::Click(*form.sbtVisualizar);
        // Fatal, because the lines below use the first element and its document.
        ASSERT_EQ(shown.size(), 1u);
        ASSERT_NE(shown[0].document, nullptr);
        EXPECT_EQ(shown[0].output, form.rpddPadrao->LastRun().output);
        EXPECT_EQ(shown[0].document->PageCount(), shown[0].pages);
        EXPECT_EQ(shown[0].document->header.title, "Itens da Entrega");
        const host::TReportPageImage page = shown[0].document->RenderPage(1, 1.0);
        // At scale 1.0 the picture has the size of a portrait A4 page in points, 595 by 842.
        EXPECT_EQ(page.width, 595);
        EXPECT_EQ(page.height, 842);
        // Nothing to show: no preview.
        form.delivery = "0000000099";
        AnswerNext("OK", nullptr);
        tk::Click(*form.sbtVisualizar);
        // Still the one run from before.
        EXPECT_EQ(shown.size(), 1u);
    });
    host::SetReportPreviewer({});
}

TEST_F(ReportFormTest, WithoutDefinitionsTheFirstActivationSaysSo) {
    for (const auto& e : std::filesystem::directory_iterator(reports.dir.path())) std::filesystem::remove(e.path());
    std::string message;
    // The answer is prepared before the form opens, since the first message appears while it is
    // being shown and before the steps run.
    AnswerNext("OK", &message);
    std::string again;
    Show([&](TfrmConsulta& form) {
        EXPECT_TRUE(form.cbbReportNames->Items().empty());
        AnswerNext("OK", &again);
        // Printing with an empty list must give the same message again; it is answered separately
        // so that the two texts can be compared.
        tk::Click(*form.sbtVisualizar);
    });
    EXPECT_EQ(again, message);
    EXPECT_EQ(message,
              "O arquivo contendo a definição do relatório de código 'GER114' não foi encontrado no diretório '" +
                  reports.dir.path().string() + "'.");
}

TEST_F(ReportFormTest, CopiesADefinitionUnderANewTitleAndSavesThePdf) {
    const std::filesystem::path saved = cache / "copia.pdf";
    Show([&](TfrmConsulta& form) {
        form.cbbReportNames->SetItemIndex(1);  // "Marcas"
        // The menu item opens a dialog and waits for it, so the answers to it are queued first.
        platform->Queue([] {
            tk::TForm& ask = tk::RequireModal();
            EXPECT_EQ(ask.Caption(), "Título do relatório");
            EXPECT_EQ(tk::Require<tk::TLabel>(ask, "lblPrompt").Caption(), "Informe o título do relatório:");
            auto& edit = tk::Require<tk::TEdit>(ask, "edtValor");
            // The old title is offered for editing.
            EXPECT_EQ(edit.Text(), "Marcas");
            edit.SetText("Marcas cadastradas");
            tk::PressButton(ask, "OK");
        });
        tk::ClickMenuItem(*form.mnuNovoRelat);
        ASSERT_NE(form.SelectedEntry(), nullptr);
        // Numbers 1 to 3 are taken, so the copy gets the next one. The form also selects it, which
        // the save below relies on.
        EXPECT_EQ(form.SelectedEntry()->name, "GER114_4");
        EXPECT_EQ(form.cbbReportNames->Text(), "Marcas cadastradas");
        // Reads the file back, since the title in the list alone would not show that the copy was
        // written.
        EXPECT_EQ(host::LoadReportDefinition(reports.dir / "GER114_4.rep").title, "Marcas cadastradas");

        platform->Queue([&] {
            tk::TForm& ask = tk::RequireModal();
            tk::Require<tk::TEdit>(ask, "edtValor").SetText(saved.string());
            tk::PressButton(ask, "OK");
        });
        tk::Click(*form.sbtSalvar);
        // The query came along with the copy: the saved PDF lists the brands, "Camil" among them.
        EXPECT_TRUE(ReadPdf(saved).Has("Camil"));
        EXPECT_EQ(form.lblArquivo->Caption(), "Relatório salvo no arquivo '" + saved.string() + "'.");
    });
}

}  // namespace
