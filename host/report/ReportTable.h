#pragma once
// A report's rows as the page shows them: every value formatted by its
// column, and the totals the definition asks for.
#include "host/report/ReportDefinition.h"

#include "data/DataSet.h"

#include <string>
#include <vector>

namespace host {

struct TReportTable {
    std::vector<std::string> titles;
    std::vector<int> widths;  // millimetres
    std::vector<TReportAlign> aligns;
    std::vector<std::vector<std::string>> rows;
    // One text per column when a column has a total (the others ""; the first
    // column says "Total" when it has none); empty when no column has one.
    std::vector<std::string> totals;
};

// Reads every row of `data` (from the first) through the definition's
// columns. A column whose field the result lacks, or a summed value that is
// not a number, throws tk::Exception naming the column.
TReportTable BuildReportTable(const TReportDefinition& definition, data::TDataSet& data);

}  // namespace host
