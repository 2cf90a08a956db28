#pragma once
// Report definitions: small UTF-8 text files in the report directory, one per
// report, named after the report code ("GER114.rep", "GER114_2.rep"). The
// format is described in docs/host.md ("Reports"). The reader checks the whole
// file and rejects anything malformed with a message naming the line.
#include "data/Database.h"
#include "tk/Exceptions.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A malformed definition; line() is 0 when the fault is not on one line.
class EReportDefinition : public tk::Exception {
public:
    EReportDefinition(const std::string& message, int line) : tk::Exception(message), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

enum class TReportAlign { Left, Right, Center };
enum class TReportTotal { None, Sum, Count };
// How a column's values are read: from the result's field type (Auto), or as
// text, numbers or dates whatever the database returns (SQLite gives dates
// as text).
enum class TReportKind { Auto, Text, Number, Date };

struct TReportColumn {
    std::string field;
    std::string title;                  // the field name when not given
    int width = 30;                     // millimetres
    std::string format;                 // number or date pattern (data/Format.h)
    std::optional<TReportAlign> align;  // numbers right, the rest left when not given
    TReportTotal total = TReportTotal::None;
    TReportKind kind = TReportKind::Auto;
};

struct TReportParamLabel {
    std::string name;
    std::string label;
};

struct TReportDefinition {
    std::string title;
    bool landscape = false;
    // SQL text per dialect (data::TDialect order); empty: the generic text.
    std::array<std::string, 4> sql;
    std::vector<TReportParamLabel> params;
    std::vector<TReportColumn> columns;

    // The text that runs on a database of `dialect`.
    const std::string& SqlFor(data::TDialect dialect) const;
    // The ":P_NAME" parameters of that text, each once, in order of first use.
    std::vector<std::string> ParamNames(data::TDialect dialect) const;
    // The label of a parameter for the page header (its name when none).
    std::string LabelOf(std::string_view param) const;
    // Width of the printable area, millimetres (A4 with 10 mm margins).
    int PrintableWidth() const { return landscape ? 277 : 190; }
};

inline constexpr std::size_t kMaxReportFileSize = 1 << 20;
inline constexpr std::size_t kMaxReportColumns = 50;

// Reads a definition; throws EReportDefinition naming the line at fault.
TReportDefinition ParseReportDefinition(std::string_view text);
// Reads a definition file (at most kMaxReportFileSize bytes); the message of
// a failure names the file.
TReportDefinition LoadReportDefinition(const std::filesystem::path& file);

// One definition found in the report directory.
struct TReportEntry {
    std::string name;   // the file name without ".rep": how the report is chosen
    std::string title;  // the definition's title, or the name when it cannot be read
    std::filesystem::path file;
    std::string error;  // why the definition cannot be read ("" when it can)
};

// The definitions of report code `code` directly in `dir`: regular files (no
// links, no folders) named CODE.rep or CODE_anything.rep, the code and the
// extension in any letter case; sorted by name. A missing folder gives none.
std::vector<TReportEntry> FindReports(const std::filesystem::path& dir, std::string_view code);

// The definition text with the title of its [report] section replaced
// (line breaks in `title` become blanks). The result is checked by the reader.
std::string WithTitle(std::string_view text, std::string_view title);

// True when `fileName` (a name, not a path) is a definition file of `code`.
bool IsReportFileOf(std::string_view fileName, std::string_view code);

}  // namespace host
