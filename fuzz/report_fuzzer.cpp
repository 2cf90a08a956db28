// The report definition reader: a definition file's text as it may lie in
// the report directory, and the copy of a definition under a new title.
//
// The input is the file's text.
//
// Properties: the reader either gives a definition within its limits (a
// title, a generic query, 1 to 50 columns that fit the page) or an
// EReportDefinition whose readable message names a line of the text; the
// copy under a new title either is refused or reads back with that title and
// everything else unchanged.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "host/report/ReportDefinition.h"

namespace {

constexpr data::TDialect kDialects[] = {data::TDialect::Generic, data::TDialect::Oracle, data::TDialect::MSSQL,
                                        data::TDialect::InterBase};

int LineCount(std::string_view text) {
    int lines = 1;
    for (const char c : text) lines += c == '\n';
    return lines;
}

void CheckDefinition(const host::TReportDefinition& d) {
    fuzz::Check(!d.title.empty() && fuzz::ValidUtf8(d.title), "a definition without a readable title", d.title);
    fuzz::Check(!d.sql[0].empty(), "a definition without its generic query");
    fuzz::Check(!d.columns.empty() && d.columns.size() <= host::kMaxReportColumns,
                "a definition with no or too many columns");
    int width = 0;
    for (const host::TReportColumn& c : d.columns) {
        fuzz::Check(!c.field.empty() && !c.title.empty(), "a column without field or title", c.field);
        fuzz::Check(c.width >= 1 && c.width <= 300, "a column width out of range", c.field);
        width += c.width;
    }
    fuzz::Check(width <= d.PrintableWidth(), "columns wider than the page");
    for (const data::TDialect dialect : kDialects) {
        fuzz::Check(!d.SqlFor(dialect).empty(), "a dialect without a query");
        for (const std::string& name : d.ParamNames(dialect)) {
            fuzz::Check(!name.empty(), "an empty parameter name");
            fuzz::Check(!d.LabelOf(name).empty(), "a parameter without a label", name);
        }
    }
}

bool SameButTitle(const host::TReportDefinition& a, const host::TReportDefinition& b) {
    if (a.landscape != b.landscape || a.sql != b.sql || a.params.size() != b.params.size() ||
        a.columns.size() != b.columns.size())
        return false;
    for (std::size_t i = 0; i < a.params.size(); ++i)
        if (a.params[i].name != b.params[i].name || a.params[i].label != b.params[i].label) return false;
    for (std::size_t i = 0; i < a.columns.size(); ++i) {
        const host::TReportColumn& x = a.columns[i];
        const host::TReportColumn& y = b.columns[i];
        if (x.field != y.field || x.title != y.title || x.width != y.width || x.format != y.format ||
            x.align != y.align || x.total != y.total || x.kind != y.kind)
            return false;
    }
    return true;
}

// Titles a user may give a copy, good and bad.
constexpr std::string_view kTitles[] = {
    "Cópia de Consistência", "  Relatório [novo] = 2 ",        "linha um\r\nlinha dois", "",
    "#não é comentário",     std::string_view("com\0nulo", 8),
};

std::string Expected(std::string_view title) {
    std::string clean(title);
    for (char& c : clean)
        if (c == '\n' || c == '\r') c = ' ';
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    while (!clean.empty() && blank(clean.back())) clean.pop_back();
    std::size_t first = 0;
    while (first < clean.size() && blank(clean[first])) ++first;
    return clean.substr(first);
}

void CheckCopy(std::string_view text, const host::TReportDefinition& original, std::string_view title) {
    std::string copy;
    try {
        copy = host::WithTitle(text, title);
    } catch (const host::EReportDefinition& e) {
        fuzz::CheckMessage(e.what(), "WithTitle");
        return;
    }
    host::TReportDefinition again;
    try {
        again = host::ParseReportDefinition(copy);
    } catch (const host::EReportDefinition& e) {
        fuzz::Fail("the copy under a new title does not read back", e.what());
    }
    fuzz::Check(again.title == Expected(title), "the copy does not have the new title", again.title);
    fuzz::Check(SameButTitle(original, again), "the copy under a new title changed more than the title", copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    host::TReportDefinition d;
    try {
        d = host::ParseReportDefinition(text);
    } catch (const host::EReportDefinition& e) {
        fuzz::CheckMessage(e.what(), "ParseReportDefinition");
        fuzz::Check(e.line() >= 0 && e.line() <= LineCount(text), "a fault names a line the text does not have",
                    e.what());
        return 0;
    }
    CheckDefinition(d);
    CheckCopy(text, d, kTitles[size % std::size(kTitles)]);
    return 0;
}
