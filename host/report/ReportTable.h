#pragma once
// A report's rows as the page shows them: every value formatted by its
// column, and the totals the definition asks for.
#include "host/report/ReportDefinition.h"

#include "data/DataSet.h"

#include <functional>
#include <map>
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

// Columns an application works out from each row of the result itself (its
// data step), by field name in upper case: the text the column shows. A
// computed column needs no field of that name in the result.
using TComputedColumns = std::map<std::string, std::function<std::string(const data::TDataSet& row)>>;

// Reads every row of `data` (from the first) through the definition's
// columns. A column whose field the result lacks (and that is not computed),
// or a summed value that is not a number, throws tk::Exception naming the
// column.
TReportTable BuildReportTable(const TReportDefinition& definition, data::TDataSet& data,
                              const TComputedColumns& computed = {});

}  // namespace host
