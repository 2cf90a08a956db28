/*
 * Lays out a report table on A4 pages and draws it with cairo, either to a PDF file or to an image
 * of one page. Plan measures the text and fixes the page geometry, the rows per page and the page
 * count; DrawPage then draws one page from that Layout, so both outputs break pages by the same
 * rules. Measuring and drawing both depend on the font currently set in the shared cairo context,
 * so Font must be called before Width, Fit, Cell or Text. OutFile owns the PDF file and deletes it
 * unless Keep succeeds.
 */
#include "host/report/PdfRenderer.h"

#include "tk/Exceptions.h"
#include "tk/Utf8.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace host {
namespace {

// Points per millimetre. All positions below are in points, so the 210 mm side of A4 becomes about
// 595.3 and the 297 mm side about 841.9.
constexpr double kMm = 72.0 / 25.4;
constexpr double kA4Short = 210 * kMm;
constexpr double kA4Long = 297 * kMm;
constexpr double kMargin = 10 * kMm;
constexpr double kTitleSize = 14;
constexpr double kTextSize = 8;
constexpr double kLine = 11;  // header lines
constexpr double kRowH = 12;  // table rows
constexpr double kPad = 2;    // inside a cell
constexpr double kFooterH = 14;
constexpr const char* kFamily = "sans-serif";
const std::string kEllipsis = "\xE2\x80\xA6";

// Valid UTF-8 without control characters: what cairo can show on one line.
std::string Clean(const std::string& text) {
    std::u32string chars = tk::utf8::Decode(text);
    for (char32_t& c : chars)
        if (c < 0x20 || c == 0x7F) c = U' ';
    return tk::utf8::Encode(chars);
}

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// The output file, removed again unless the render completes.
class OutFile {
public:
    explicit OutFile(const std::filesystem::path& path) : path_(path) {
        // If the open fails, the constructor throws and the destructor does not run, so a file
        // that already existed is not unlinked.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0)
            throw tk::Exception("Não foi possível criar o arquivo '" + path.string() + "': " + std::strerror(errno) +
                                ".");
    }
    ~OutFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) ::unlink(path_.c_str());
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    // Called by cairo with each piece of the PDF; `closure` is the OutFile. A write may take fewer
    // bytes than asked, so the loop goes on with the rest, and one interrupted by a signal is
    // repeated. The errno is stored because later calls could change it before the failure is
    // reported.
    static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
        auto* self = static_cast<OutFile*>(closure);
        while (length > 0) {
            const ssize_t n = ::write(self->fd_, data, length);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                self->error_ = errno;
                return CAIRO_STATUS_WRITE_ERROR;
            }
            data += n;
            length -= static_cast<unsigned int>(n);
        }
        return CAIRO_STATUS_SUCCESS;
    }

    void Keep() {
        const int fd = fd_;
        // Cleared before the close so that the destructor does not close the descriptor a second
        // time. `kept_` is set after a successful close, so a failing close still gets the file
        // removed.
        fd_ = -1;
        if (::close(fd) != 0) Fail(errno);
        kept_ = true;
    }
    [[noreturn]] void Fail(int error) const {
        throw tk::Exception("Não foi possível gravar o arquivo '" + path_.string() + "'" +
                            (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) + ".");
    }
    int Error() const { return error_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    int error_ = 0;
    bool kept_ = false;
};

class Painter {
public:
    explicit Painter(cairo_t* cr) : cr_(cr) {}

    void Font(double size, bool bold) {
        cairo_select_font_face(cr_, kFamily, CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, size);
    }
    double Width(const std::string& text) {
        cairo_text_extents_t ext;
        cairo_text_extents(cr_, text.c_str(), &ext);
        // The advance rather than the inked width, so blanks at the ends count too.
        return ext.x_advance;
    }
    // The text cut (with an ellipsis) to fit `width`.
    std::string Fit(const std::string& text, double width) {
        // Measured in the current font. Whole code points are dropped from the end, so a
        // multi-byte character is not split; when not even the ellipsis alone fits, the result is
        // empty.
        if (Width(text) <= width) return text;
        std::u32string chars = tk::utf8::Decode(text);
        while (!chars.empty()) {
            chars.pop_back();
            std::string cut = tk::utf8::Encode(chars) + kEllipsis;
            if (Width(cut) <= width) return cut;
        }
        return "";
    }
    void Text(double x, double baseline, const std::string& text) {
        if (text.empty()) return;
        cairo_move_to(cr_, x, baseline);
        cairo_show_text(cr_, text.c_str());
    }
    // Draws one line of text inside a cell, cut to the width between the paddings. With x = 100, w
    // = 50 and a text 20 wide, it starts at 102 on the left, 128 on the right and 115 in the
    // centre.
    void Cell(double x, double w, double baseline, const std::string& text, TReportAlign align) {
        const std::string shown = Fit(Clean(text), w - 2 * kPad);
        const double tw = Width(shown);
        double at = x + kPad;
        if (align == TReportAlign::Right) at = x + w - kPad - tw;
        else if (align == TReportAlign::Center) at = x + (w - tw) / 2;
        Text(at, baseline, shown);
    }
    void Rule(double x1, double x2, double y, double width, double grey) {
        cairo_set_source_rgb(cr_, grey, grey, grey);
        cairo_set_line_width(cr_, width);
        cairo_move_to(cr_, x1, y);
        cairo_line_to(cr_, x2, y);
        cairo_stroke(cr_);
        // Back to black, because text is drawn with the same source colour.
        Ink();
    }
    void Shade(double x, double y, double w, double h, double grey) {
        cairo_set_source_rgb(cr_, grey, grey, grey);
        cairo_rectangle(cr_, x, y, w, h);
        cairo_fill(cr_);
        Ink();
    }
    void Ink() { cairo_set_source_rgb(cr_, 0, 0, 0); }

private:
    cairo_t* cr_;
};

// Where everything goes on a page.
struct Layout {
    double pageW = 0, pageH = 0;
    double left = kMargin, right = 0;
    std::vector<std::string> paramLines;
    double tableTop = 0;  // top of the column titles
    double bodyBottom = 0;
    int rowsPerPage = 1;
    int pages = 1;
    std::vector<double> xs;  // left edge of each column, then the right edge of the last
};

// Computes the geometry of the whole report without drawing. The vertical steps here must match
// those in PageHeader, PageFooter and DrawPage, or the header and the rows would overlap.
Layout Plan(Painter& p, const TReportTable& table, const TReportHeader& header, bool landscape) {
    Layout l;
    l.pageW = landscape ? kA4Long : kA4Short;
    l.pageH = landscape ? kA4Short : kA4Long;
    l.right = l.pageW - kMargin;

    // Parameters as "Label: value", as many on a line as fit.
    p.Font(kTextSize, false);
    std::string line;
    for (const auto& [label, value] : header.params) {
        const std::string item = Clean(label + ": " + value);
        const std::string joined = line.empty() ? item : line + "     " + item;
        // A single item goes on a line even when it is too wide by itself; PageHeader cuts it when
        // drawing.
        if (!line.empty() && p.Width(joined) > l.right - l.left) {
            l.paramLines.push_back(line);
            line = item;
        } else {
            line = joined;
        }
    }
    if (!line.empty()) l.paramLines.push_back(line);

    const double headerBottom = kMargin + kTitleSize + 6 + kLine * static_cast<double>(l.paramLines.size()) + 4;
    l.tableTop = headerBottom + 4;
    l.bodyBottom = l.pageH - kMargin - kFooterH;
    // Height left for rows under the column titles. In portrait without parameters it is about 729
    // points, and 729 / 12 gives 60 rows; one parameter line takes 11 points and leaves 59.
    const double body = l.bodyBottom - (l.tableTop + kRowH + 2);
    l.rowsPerPage = std::max(1, static_cast<int>(std::floor(body / kRowH)));

    const int rows = static_cast<int>(table.rows.size());
    // Division rounded up, with at least one page for an empty table. At 60 rows per page, 120
    // rows need 2 pages and 121 need 3.
    l.pages = std::max(1, (rows + l.rowsPerPage - 1) / l.rowsPerPage);
    const int onLast = rows - (l.pages - 1) * l.rowsPerPage;
    // With 120 rows the second page holds 60 and is full, so a third page is added that carries
    // the totals alone.
    if (!table.totals.empty() && rows > 0 && onLast >= l.rowsPerPage) ++l.pages;  // totals need a line

    double x = l.left;
    // Column widths are in millimetres. The closing entry pushed after the loop gives column c its
    // right edge at xs[c + 1].
    for (int w : table.widths) {
        l.xs.push_back(x);
        x += w * kMm;
    }
    l.xs.push_back(x);
    return l;
}

void PageHeader(Painter& p, const Layout& l, const TReportTable& table, const TReportHeader& header) {
    double y = kMargin + kTitleSize;
    p.Font(kTextSize, false);
    // The issue date is measured first, since the title is cut to the space it leaves, less a gap
    // of 12 points.
    const std::string issued = header.issued.empty() ? std::string() : "Emitido em " + header.issued;
    const double issuedW = p.Width(issued);
    p.Text(l.right - issuedW, y, issued);
    p.Font(kTitleSize, true);
    p.Text(l.left, y, p.Fit(Clean(header.title), l.right - l.left - issuedW - 12));
    y += 6;
    p.Font(kTextSize, false);
    for (const std::string& line : l.paramLines) {
        y += kLine;
        p.Text(l.left, y, p.Fit(line, l.right - l.left));
    }
    p.Rule(l.left, l.right, l.tableTop - 2, 0.8, 0);

    p.Font(kTextSize, true);
    // The baseline sits 3.5 points above the bottom of the row, leaving room for descenders; Row
    // uses the same offset.
    const double baseline = l.tableTop + kRowH - 3.5;
    for (std::size_t c = 0; c < table.titles.size(); ++c)
        p.Cell(l.xs[c], l.xs[c + 1] - l.xs[c], baseline, table.titles[c], table.aligns[c]);
    p.Rule(l.left, l.xs.back(), l.tableTop + kRowH + 1, 0.5, 0);
}

void PageFooter(Painter& p, const Layout& l, int page) {
    p.Font(kTextSize, false);
    const std::string text = "Página " + std::to_string(page) + " de " + std::to_string(l.pages);
    p.Rule(l.left, l.right, l.bodyBottom + 3, 0.3, 0.5);
    p.Text(l.right - p.Width(text), l.pageH - kMargin, text);
}

void Row(Painter& p, const Layout& l, const TReportTable& table, const std::vector<std::string>& cells, double top) {
    const double baseline = top + kRowH - 3.5;
    // Cells beyond the last column are ignored and missing ones stay blank. `aligns` needs an
    // entry for each cell drawn.
    for (std::size_t c = 0; c < cells.size() && c + 1 < l.xs.size(); ++c)
        p.Cell(l.xs[c], l.xs[c + 1] - l.xs[c], baseline, cells[c], table.aligns[c]);
}

// Draws page `page` (1-based) of the report on `p`.
void DrawPage(Painter& p, const Layout& l, const TReportTable& table, const TReportHeader& header, int page) {
    PageHeader(p, l, table, header);
    const int rows = static_cast<int>(table.rows.size());
    // First row of this page: with 60 rows per page, page 2 starts at index 60. On a page added
    // for the totals this is past the last row, so the loop draws nothing.
    int next = (page - 1) * l.rowsPerPage;
    double top = l.tableTop + kRowH + 2;
    p.Font(kTextSize, false);
    for (int i = 0; i < l.rowsPerPage && next < rows; ++i, ++next) {
        // The stripe follows the row's index in the whole table, so it does not restart on each
        // page. It is filled before the text, which it would otherwise cover.
        if (next % 2 == 1) p.Shade(l.left, top, l.xs.back() - l.left, kRowH, 0.94);
        Row(p, l, table, table.rows[static_cast<std::size_t>(next)], top);
        top += kRowH;
    }
    if (page == l.pages && !table.totals.empty()) {
        p.Rule(l.left, l.xs.back(), top + 1, 0.5, 0);
        p.Font(kTextSize, true);
        Row(p, l, table, table.totals, top + 2);
    }
    PageFooter(p, l, page);
}

// The layout needs a context to measure text: a tiny image will do.
Layout PlanOnly(const TReportTable& table, const TReportHeader& header, bool landscape) {
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    // Declared after the surface, so it is destroyed before it.
    std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
    Painter p(cr.get());
    return Plan(p, table, header, landscape);
}

}  // namespace

double TReportDocument::PageWidth() const { return landscape ? kA4Long : kA4Short; }
double TReportDocument::PageHeight() const { return landscape ? kA4Short : kA4Long; }

int TReportDocument::PageCount() const { return PlanOnly(table, header, landscape).pages; }

TReportPageImage TReportDocument::RenderPage(int page, double scale) const {
    // The negated test also refuses NaN. The upper limit bounds the image: at 20, a portrait page
    // is already 11906 x 16838 pixels.
    if (!(scale > 0) || scale > 20) throw std::out_of_range("escala de página inválida");
    TReportPageImage image;
    image.width = std::max(1, static_cast<int>(std::lround(PageWidth() * scale)));
    image.height = std::max(1, static_cast<int>(std::lround(PageHeight() * scale)));
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw tk::Exception("Não foi possível desenhar a página do relatório.");
    {
        // The context lives in its own scope, so drawing has ended before the pixels are read.
        std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
        // A new ARGB image is fully transparent; this gives the page its white paper.
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        // From here on the drawing code works in points and cairo converts to pixels.
        cairo_scale(cr.get(), scale, scale);
        Painter p(cr.get());
        p.Ink();
        const Layout l = Plan(p, table, header, landscape);
        // Checked after Plan because the page count is unknown until the text has been measured.
        if (page < 1 || page > l.pages) throw std::out_of_range("página " + std::to_string(page) + " inexistente");
        DrawPage(p, l, table, header, page);
    }
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(surface.get());
    image.stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    // Copied because the memory belongs to the surface. Lines are `stride` bytes apart, which can
    // be more than width * 4.
    image.pixels.assign(data, data + static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.height));
    return image;
}

int RenderReportPdf(const TReportTable& table, const TReportHeader& header, bool landscape,
                    const std::filesystem::path& file) {
    // Declared before the surface so that it outlives it: cairo may still call Write while the
    // surface is being finished or destroyed, also when an exception unwinds this function.
    OutFile out(file);
    const double w = landscape ? kA4Long : kA4Short;
    const double h = landscape ? kA4Short : kA4Long;
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_pdf_surface_create_for_stream(&OutFile::Write, &out, w, h));
    // No write error is known at this point, and 0 leaves the system's text out of the message.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) out.Fail(0);
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, Clean(header.title).c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "goods-receipt");

    int pages = 0;
    {
        std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
        Painter p(cr.get());
        const Layout l = Plan(p, table, header, landscape);
        pages = l.pages;
        for (int page = 1; page <= l.pages; ++page) {
            DrawPage(p, l, table, header, page);
            cairo_show_page(cr.get());
        }
        // A failed write is remembered in `out`; for other cairo errors Error() is 0 and the
        // message carries no reason.
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) out.Fail(out.Error());
    }
    // Finishing writes the remaining parts of the PDF, so the status has to be checked again
    // afterwards.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) out.Fail(out.Error());
    // Released before Keep closes the descriptor, so that no write can come after the close.
    surface.reset();
    out.Keep();
    return pages;
}

}  // namespace host
