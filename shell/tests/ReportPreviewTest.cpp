// The report preview: the report engine's pages drawn on screen one at a
// time with zoom, the PDF saved where the clerk chooses (starting in the
// documents folder) and printed through Qt's printer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPrinter>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "host/controls/InputDialogs.h"
#include "host/report/PdfRenderer.h"
#include "shell/ReportPreview.h"
#include "tests/support/TempDir.h"

namespace {

// Reads the bytes unchanged, for comparing PDFs. A file that can't be opened gives an empty
// string, not an error.
std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts dark samples, with a gray value under 128, on every second pixel each way. A page of 794
// x 1123 is judged by 397 x 562 = 223114 samples, so the result is roughly a quarter of the real
// number of dark pixels.
int InkPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) n += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return n;
}

class ReportPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::TReportTable table;
        table.titles = {"Código", "Produto", "Quantidade"};
        table.widths = {30, 100, 30};
        table.aligns = {host::TReportAlign::Left, host::TReportAlign::Left, host::TReportAlign::Right};
        // 120 rows are enough to spill over to a second page, which the paging test relies on.
        // With the decimal comma each quantity is 1, hence the total of "120,000".
        for (int i = 1; i <= 120; ++i)
            table.rows.push_back(
                {"01.01." + std::to_string(100000 + i), "CIMENTO PARALELO " + std::to_string(i), "1,000"});
        table.totals = {"Total", "", "120,000"};
        host::TReportHeader header{"Itens da Entrega", "18/12/2026 10:00", {{"Filial", "0001"}}};
        run.name = "GER114_1";
        run.output = dir / "GER114_1.pdf";
        // The run carries the report twice: as the PDF file, whose page count is returned here,
        // and as the document with the same table and header. The page counts of the preview and
        // of the print are compared with this number.
        run.pages = host::RenderReportPdf(table, header, false, run.output);
        run.document = std::make_shared<const host::TReportDocument>(host::TReportDocument{table, header, false});
    }

    test_support::TempDir dir{"gr-preview"};
    host::TReportRun run;
};

TEST_F(ReportPreviewTest, ShowsThePagesOfTheRunOneAtATimeWithZoom) {
    shell::ReportPreview preview(run);
    preview.show();
    QApplication::setActiveWindow(&preview);
    // The keys below need the preview to be the active window, so the test waits for that first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
    ASSERT_GE(run.pages, 2);
    EXPECT_EQ(preview.PageCount(), run.pages);
    EXPECT_EQ(preview.Page(), 1);
    // A4 is 210 x 297 mm: 210 / 25.4 x 96 = 793.7 and 297 / 25.4 x 96 = 1122.5. Rounding accounts
    // for the tolerance.
    const QImage first = preview.PageImage();
    // A4 at 96 dpi: 794 x 1123 pixels, with text on it.
    EXPECT_NEAR(first.width(), 794, 2);
    EXPECT_NEAR(first.height(), 1123, 2);
    EXPECT_GT(InkPixels(first), 500);

    auto* label = preview.findChild<QLabel*>("imgPagina");
    ASSERT_NE(label, nullptr);
    QTest::keyClick(&preview, Qt::Key_PageDown);
    EXPECT_EQ(preview.Page(), 2);
    EXPECT_NE(preview.PageImage(), first);
    QTest::keyClick(&preview, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(preview.Page(), run.pages);
    // Page down on the last page stays there, and the button for the next page is disabled.
    QTest::keyClick(&preview, Qt::Key_PageDown);
    EXPECT_EQ(preview.Page(), run.pages);
    EXPECT_FALSE(preview.findChild<QToolButton*>("btnProxima")->isEnabled());
    preview.findChild<QToolButton*>("btnAnterior")->click();
    EXPECT_EQ(preview.Page(), run.pages - 1);

    // One step down from 100 is 75, which makes the page 794 x 3 / 4 = 595 pixels wide.
    QTest::keyClick(&preview, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(preview.Zoom(), 75);
    EXPECT_NEAR(preview.PageImage().width(), 794 * 3 / 4, 2);
    preview.SetZoom(200);
    EXPECT_NEAR(preview.PageImage().width(), 794 * 2, 3);
    // The label takes the size of the zoomed image, so the page is neither cut off nor stretched.
    EXPECT_EQ(label->size(), preview.PageImage().size());
    // A zoom above the range is held at its upper end, 200.
    preview.SetZoom(1000);
    EXPECT_EQ(preview.Zoom(), 200);
}

TEST_F(ReportPreviewTest, SavesThePdfWhereTheClerkChoosesStartingInTheDocumentsFolder) {
    test_support::TempDir home("gr-home");
    std::filesystem::create_directories(home / "Documentos");
    // Copied into a string, because the pointer from getenv may no longer hold once setenv has
    // changed the variable.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.path().c_str(), 1);
    // Puts HOME back in the destructor, so that a failed assertion or an exception can't leave the
    // later tests with the temporary folder.
    struct RestoreHome {
        std::string value;
        ~RestoreHome() { setenv("HOME", value.c_str(), 1); }
    } restore{savedHome};

    shell::ReportPreview preview(run);
    std::filesystem::path suggested;
    const auto target = dir / "escolhido" / "entrega.pdf";
    std::filesystem::create_directories(target.parent_path());
    // Takes the place of the file dialog: it records the path that was proposed and answers with
    // another one, so both can be checked.
    preview.ChooseFile = [&](const std::filesystem::path& path) {
        suggested = path;
        return std::optional<std::filesystem::path>(target);
    };
    EXPECT_TRUE(preview.SavePdf());
    EXPECT_EQ(suggested, home / "Documentos" / "GER114_1.pdf");
    EXPECT_EQ(Slurp(target), Slurp(run.output));

    // Cancelled: nothing written. A folder that cannot be written: a message, the PDF kept.
    preview.ChooseFile = [](const std::filesystem::path&) { return std::optional<std::filesystem::path>(); };
    // Giving up is not an error: SavePdf() returns false and LastError() stays empty.
    EXPECT_FALSE(preview.SavePdf());
    EXPECT_TRUE(preview.LastError().isEmpty());
    preview.ChooseFile = [&](const std::filesystem::path&) {
        return std::optional<std::filesystem::path>(dir / "sem-pasta" / "x.pdf");
    };
    // The failed save shows a modal message and waits in it. The timer is set beforehand, so it
    // fires inside the message's own loop and closes it; without it SavePdf() would not return.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    EXPECT_FALSE(preview.SavePdf());
    EXPECT_TRUE(preview.LastError().contains("sem-pasta")) << preview.LastError().toStdString();
    EXPECT_TRUE(std::filesystem::exists(run.output));

    // The host's save dialog starts there too when no folder is set.
    std::filesystem::path asked;
    // The answer has no extension on purpose: "copia" has to come back as "copia.pdf" through the
    // default extension set below.
    host::SetSaveFileChooser([&](const std::string&, const std::filesystem::path& path, const std::string&) {
        asked = path;
        return std::optional<std::filesystem::path>(path.parent_path() / "copia");
    });
    host::TSaveDialog save;
    save.SetFileName("GER114_1.pdf");
    save.SetDefaultExt("pdf");
    EXPECT_TRUE(save.Execute());
    // The chooser is shared by the whole process and refers to the local path above, so it is
    // cleared before the test ends.
    host::SetSaveFileChooser({});
    EXPECT_EQ(asked, home / "Documentos" / "GER114_1.pdf");
    EXPECT_EQ(save.FileName(), home / "Documentos" / "copia.pdf");
}

TEST_F(ReportPreviewTest, PrintsEveryPageOnThePrinter) {
    shell::ReportPreview preview(run);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(150);
    const auto file = dir / "impresso.pdf";
    printer.setOutputFileName(QString::fromStdString(file.string()));
    preview.PrintTo(printer);
    const std::string pdf = Slurp(file);
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
    std::size_t pages = 0;
    // The line break in the pattern keeps out "/Type /Pages", the node that groups the pages.
    for (std::size_t at = pdf.find("/Type /Page\n"); at != std::string::npos; at = pdf.find("/Type /Page\n", at + 1))
        ++pages;
    // For a writer that puts something else after the name, the shorter pattern is used and the 12
    // characters of "/Type /Pages" are compared to drop those nodes.
    if (pages == 0)
        for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
            if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
    EXPECT_EQ(static_cast<int>(pages), run.pages);
}

}  // namespace
