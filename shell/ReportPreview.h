#pragma once
// The report preview window: the pages of a report run drawn by the report
// engine onto images, one page at a time, with zoom; from there the clerk
// saves the PDF (a save dialog that starts in the documents folder) or
// prints it (Qt's print dialog).
#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "host/report/ReportDesignerDialog.h"

class QLabel;
class QPrinter;
class QScrollArea;
class QToolButton;
class QComboBox;

namespace shell {

class ReportPreview : public QDialog {
public:
    ReportPreview(const host::TReportRun& run, QWidget* parent = nullptr);

    int Page() const { return page_; }
    int PageCount() const { return pages_; }
    // Zoom in percent of the page's real size.
    int Zoom() const { return zoom_; }
    void ShowPage(int page);
    void SetZoom(int percent);
    // The page as shown now.
    QImage PageImage() const;

    // Saves a copy of the PDF: `choose` gets the suggested path and answers the
    // chosen one (the desktop's save dialog by default). False when cancelled
    // or when the copy failed (then with a message).
    bool SavePdf();
    // Draws every page on `printer` at its resolution.
    void PrintTo(QPrinter& printer) const;
    // Asks through Qt's print dialog, then prints.
    void Print();

    // The save dialog (replaceable for tests): suggested path in, chosen path out.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> ChooseFile;
    // The message of the last failed save, empty when none.
    const QString& LastError() const { return lastError_; }

    // Installs the preview as the host's report previewer (modal over the active window).
    static void Install();
    static void Uninstall();

private:
    void Refresh();
    std::shared_ptr<const host::TReportDocument> document_;
    std::filesystem::path pdf_;
    std::string name_;
    int pages_ = 1;
    int page_ = 1;
    int zoom_ = 100;
    QScrollArea* scroll_ = nullptr;
    QLabel* image_ = nullptr;
    QLabel* pageText_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QToolButton* prior_ = nullptr;
    QToolButton* next_ = nullptr;
    QString lastError_;
};

}  // namespace shell
