/*
 * Shows a report's pages in a Qt dialog, with zoom, saving and printing. The current page and zoom
 * are the shared state: ShowPage and SetZoom bring a request into range, store it and call
 * Refresh, which renders the page and updates the controls. SavePdf copies the PDF that the run
 * already produced, while PrintTo renders the pages again at the printer's scale. Install hands
 * the dialog and the save file chooser to the host, and Uninstall takes them back.
 */
#include "shell/ReportPreview.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <system_error>

#include "host/controls/InputDialogs.h"
#include "host/report/ReportPreview.h"

namespace shell {

namespace {

// Must stay in rising order: SetZoom uses the first and last entries as its limits.
constexpr int kZooms[] = {50, 75, 100, 125, 150, 200};
// A page at 100% is its real size on a 96-dpi screen.
constexpr double kScreenScale = 96.0 / 72.0;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The first QImage only points into the page's pixels. copy() gives the result its own memory,
// which it needs because callers pass a temporary page.
QImage ToImage(const host::TReportPageImage& page) {
    const QImage view(page.pixels.data(), page.width, page.height, page.stride, QImage::Format_ARGB32_Premultiplied);
    return view.copy();
}

QToolButton* Button(QWidget* parent, const QString& caption, const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setText(caption);
    button->setToolTip(hint);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// An empty name from the file dialog means that the user cancelled, and becomes nullopt.
std::optional<std::filesystem::path> AskSavePath(QWidget* parent, const QString& title,
                                                 const std::filesystem::path& suggested) {
    const QString chosen =
        QFileDialog::getSaveFileName(parent, title, Q(suggested.string()), QString::fromUtf8("Arquivos PDF (*.pdf)"));
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

}  // namespace

ReportPreview::ReportPreview(const host::TReportRun& run, QWidget* parent)
    : QDialog(parent), document_(run.document), pdf_(run.output), name_(run.name) {
    if (!document_) throw std::invalid_argument("relatório sem páginas para visualizar");
    // At least 1, even for a document that counts no pages, because std::clamp needs a range whose
    // upper end is not below its lower end.
    pages_ = std::max(1, document_->PageCount());
    setWindowTitle(QString::fromUtf8("Visualizar relatório - %1").arg(Q(document_->header.title)));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setObjectName("frmVisualizar");

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    prior_ = Button(this, QString::fromUtf8("&Anterior"), QString::fromUtf8("Página anterior (Page Up)"));
    next_ = Button(this, QString::fromUtf8("&Próxima"), QString::fromUtf8("Próxima página (Page Down)"));
    pageText_ = new QLabel(this);
    auto* zoomLabel = new QLabel(QString::fromUtf8("&Zoom:"), this);
    zoomBox_ = new QComboBox(this);
    // The percentage is also stored as item data; the handler below reads it and Refresh searches
    // by it, so the shown text is never parsed.
    for (int z : kZooms) zoomBox_->addItem(QString("%1%").arg(z), z);
    zoomLabel->setBuddy(zoomBox_);
    auto* save =
        Button(this, QString::fromUtf8("&Salvar PDF..."), QString::fromUtf8("Salvar o PDF numa pasta (Ctrl+S)"));
    auto* print = Button(this, QString::fromUtf8("&Imprimir..."), QString::fromUtf8("Imprimir o relatório (Ctrl+P)"));
    auto* close = Button(this, QString::fromUtf8("&Fechar"), QString::fromUtf8("Fechar a visualização (Esc)"));
    prior_->setObjectName("btnAnterior");
    next_->setObjectName("btnProxima");
    save->setObjectName("btnSalvar");
    print->setObjectName("btnImprimir");
    close->setObjectName("btnFechar");
    zoomBox_->setObjectName("cbbZoom");
    for (QWidget* w : std::initializer_list<QWidget*>{prior_, next_, pageText_, zoomLabel, zoomBox_}) bar->addWidget(w);
    bar->addStretch(1);
    for (QWidget* w : std::initializer_list<QWidget*>{save, print, close}) bar->addWidget(w);
    layout->addLayout(bar);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("scrPagina");
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    image_ = new QLabel(scroll_);
    image_->setObjectName("imgPagina");
    scroll_->setWidget(image_);
    layout->addWidget(scroll_, 1);

    connect(prior_, &QToolButton::clicked, this, [this] { ShowPage(page_ - 1); });
    connect(next_, &QToolButton::clicked, this, [this] { ShowPage(page_ + 1); });
    // activated fires only on a choice by the user, so setCurrentIndex in Refresh does not call
    // back into SetZoom.
    connect(zoomBox_, &QComboBox::activated, this, [this](int index) { SetZoom(zoomBox_->itemData(index).toInt()); });
    connect(save, &QToolButton::clicked, this, [this] { SavePdf(); });
    connect(print, &QToolButton::clicked, this, [this] { Print(); });
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    const auto key = [this](const QKeySequence& sequence, const std::function<void()>& action) {
        connect(new QShortcut(sequence, this), &QShortcut::activated, this, action);
    };
    // These actions need no range check, since ShowPage and SetZoom clamp what they get.
    key(QKeySequence(Qt::Key_PageDown), [this] { ShowPage(page_ + 1); });
    key(QKeySequence(Qt::Key_PageUp), [this] { ShowPage(page_ - 1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { ShowPage(1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_End), [this] { ShowPage(pages_); });
    key(QKeySequence::ZoomIn, [this] { SetZoom(zoom_ + 25); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { SetZoom(zoom_ + 25); });
    key(QKeySequence::ZoomOut, [this] { SetZoom(zoom_ - 25); });
    key(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SavePdf(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_P), [this] { Print(); });

    // SavePdf asks for its target through this function and does not open the file dialog itself.
    ChooseFile = [this](const std::filesystem::path& suggested) {
        return AskSavePath(this, QString::fromUtf8("Salvar relatório"), suggested);
    };

    // Opens as large as the screen allows for a whole page width.
    const QRect area = (parent ? parent->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    // A page width of 595 gives 793 + 80 = 873 pixels, unless the screen less 40 is narrower. The
    // minimum of 480 by 360 applies even on a smaller screen.
    const int width = std::min(area.width() - 40, static_cast<int>(document_->PageWidth() * kScreenScale) + 80);
    resize(std::max(480, width), std::max(360, area.height() - 80));
    // Has to come after the widgets are made, because Refresh writes to the label, the buttons and
    // the zoom box.
    Refresh();
    scroll_->setFocus();
}

void ReportPreview::ShowPage(int page) {
    const int wanted = std::clamp(page, 1, pages_);
    if (wanted == page_) return;
    page_ = wanted;
    Refresh();
}

// At 50, a step down asks for 25, is clamped to 50 and returns without rendering again.
void ReportPreview::SetZoom(int percent) {
    const int wanted = std::clamp(percent, kZooms[0], kZooms[std::size(kZooms) - 1]);
    if (wanted == zoom_) return;
    zoom_ = wanted;
    Refresh();
}

// The page as now displayed, at the current zoom.
QImage ReportPreview::PageImage() const { return image_->pixmap().toImage(); }

void ReportPreview::Refresh() {
    // At a zoom of 150 the scale is 96/72 * 1.5 = 2.
    const QImage page = ToImage(document_->RenderPage(page_, kScreenScale * zoom_ / 100.0));
    image_->setPixmap(QPixmap::fromImage(page));
    // The scroll area does not resize its widget by default, so the label must be given the size
    // of the new page for the scroll bars to fit.
    image_->resize(page.size());
    pageText_->setText(QString::fromUtf8("Página %1 de %2").arg(page_).arg(pages_));
    prior_->setEnabled(page_ > 1);
    next_->setEnabled(page_ < pages_);
    // Steps of 25 can reach a zoom that is not in the list: 175 gives -1 here, and no entry is
    // selected.
    const int index = zoomBox_->findData(zoom_);
    zoomBox_->setCurrentIndex(index);
    if (index < 0) zoomBox_->setEditText(QString("%1%").arg(zoom_));
}

// False means cancelled or failed; lastError_ is empty after a cancel and holds the message after
// a failure.
bool ReportPreview::SavePdf() {
    lastError_.clear();
    const std::string file = pdf_.filename().string();
    const std::optional<std::filesystem::path> chosen = ChooseFile(host::DocumentsFolder() / file);
    if (!chosen || chosen->empty()) return false;
    std::filesystem::path target = *chosen;
    if (!target.has_extension()) target += ".pdf";
    std::error_code ec;
    // When the user picks the source PDF itself, there is nothing to copy, and copy_file would
    // report an error. A target that does not exist yet also sets ec here, but copy_file sets it
    // anew.
    if (std::filesystem::equivalent(target, pdf_, ec)) return true;
    std::filesystem::copy_file(pdf_, target, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        lastError_ = QString::fromUtf8("Não foi possível gravar o arquivo '%1': %2.")
                         .arg(Q(target.string()), QString::fromLocal8Bit(ec.message().c_str()));
        QMessageBox::critical(this, QString::fromUtf8("Erro"), lastError_);
        return false;
    }
    return true;
}

void ReportPreview::PrintTo(QPrinter& printer) const {
    QPainter painter(&printer);
    // Rendering stops at 300 dpi to limit the size of the bitmaps: a 1200 dpi printer gets 300/72,
    // about 4.17, and drawImage enlarges the result to the page.
    const double scale = std::min(printer.resolution(), 300) / 72.0;
    // The range asked in the print dialog; 0 means "every page".
    const int first = printer.fromPage() > 0 ? std::clamp(printer.fromPage(), 1, pages_) : 1;
    // The lower limit is `first`, so a range from 5 to 3 prints page 5 alone.
    const int last = printer.toPage() > 0 ? std::clamp(printer.toPage(), first, pages_) : pages_;
    for (int page = first; page <= last; ++page) {
        // The painter starts on a fresh page, so a new one is asked for only between pages;
        // otherwise the print would begin with a blank sheet.
        if (page > first) printer.newPage();
        const QImage image = ToImage(document_->RenderPage(page, scale));
        const QRect target = painter.viewport();
        // Fits the image into the printable area without distortion; space left over stays at the
        // right or bottom.
        const QSize fitted = image.size().scaled(target.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(target.topLeft(), fitted), image);
    }
}

void ReportPreview::Print() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(document_->landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(Q(document_->header.title));
    // Set before the dialog is created, so that it starts with the full range. PrintTo later reads
    // the range back from the printer.
    printer.setFromTo(1, pages_);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QString::fromUtf8("Imprimir relatório"));
    if (dialog.exec() != QDialog::Accepted) return;
    PrintTo(printer);
}

// exec blocks until the preview is closed, so the local dialog lives long enough. With no active
// window the parent is null, and the constructor then measures the primary screen.
void ReportPreview::Install() {
    host::SetReportPreviewer([](const host::TReportRun& run) {
        ReportPreview preview(run, QApplication::activeWindow());
        preview.exec();
    });
    host::SetSaveFileChooser([](const std::string& title, const std::filesystem::path& suggested, const std::string&) {
        return AskSavePath(QApplication::activeWindow(), Q(title), suggested);
    });
}

// Replaces both handlers with empty functions, undoing Install.
void ReportPreview::Uninstall() {
    host::SetReportPreviewer({});
    host::SetSaveFileChooser({});
}

}  // namespace shell
