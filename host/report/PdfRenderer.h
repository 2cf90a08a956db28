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
    std::string issued;  // "dd/mm/yyyy hh:nn"
    std::vector<std::pair<std::string, std::string>> params;  // label, value
};

// Writes the PDF to `file`, which must not exist yet (it is created for its
// owner only, never through a link); returns the number of pages. A failure
// removes the partial file and throws tk::Exception.
int RenderReportPdf(const TReportTable& table, const TReportHeader& header, bool landscape,
                    const std::filesystem::path& file);

}  // namespace host
