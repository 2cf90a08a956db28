#pragma once
// Renders a report table to a PDF file (A4, cairo): on every page a header
// with the title, the issue date and the parameters, the column titles, the
// rows that fit and the page number; the totals after the last row.
#include "host/report/ReportTable.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace host {

struct TReportHeader {
    std::string title;
    std::string issued;                                       // "dd/mm/yyyy hh:nn"
    std::vector<std::pair<std::string, std::string>> params;  // label, value
};

// One page drawn on an image: 32-bit ARGB pixels (premultiplied, native
// byte order, as cairo and QImage::Format_ARGB32_Premultiplied lay them out).
struct TReportPageImage {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per line
    std::vector<unsigned char> pixels;
};

// A report ready to be shown: its table, header and orientation. The same
// drawing makes the PDF and the page images.
struct TReportDocument {
    TReportTable table;
    TReportHeader header;
    bool landscape = false;

    int PageCount() const;
    // Page `page` (1-based) at `scale` pixels per point (72 points an inch;
    // 1.0 is a 72-dpi image, 96.0 / 72 a screen at 96 dpi). Throws
    // std::out_of_range for a page that does not exist.
    TReportPageImage RenderPage(int page, double scale) const;
    // The page size in points.
    double PageWidth() const;
    double PageHeight() const;
};

// Writes the PDF to `file`, which must not exist yet (it is created for its
// owner only, never through a link); returns the number of pages. A failure
// removes the partial file and throws tk::Exception.
int RenderReportPdf(const TReportTable& table, const TReportHeader& header, bool landscape,
                    const std::filesystem::path& file);

}  // namespace host
