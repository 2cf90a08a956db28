/*
 * Reads report definitions, a text format of bracketed sections holding "key = value" lines or
 * SQL, into checked TReportDefinition values. Reader takes the text line by line: a header closes
 * and checks the previous section and opens the next, key lines fill the newest parameter or
 * column, and Finish checks what concerns the whole report. Faults are thrown as an internal type
 * carrying a line number, which Parse turns into EReportDefinition. WithTitle,
 * LoadReportDefinition and FindReports all pass through this parser, so they accept the same
 * files.
 */
#include "host/report/ReportDefinition.h"

#include "base/Text.h"

#include "data/SQLQuery.h"
#include "data/Utf8.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace host {
namespace {

constexpr std::size_t kMaxTitle = 200;
constexpr std::size_t kMaxName = 64;
constexpr std::size_t kMaxText = 100;
constexpr int kMaxWidth = 300;

struct Fault {
    int line;
    std::string text;
};

[[noreturn]] void Fail(int line, std::string text) { throw Fault{line, std::move(text)}; }

std::string_view Trim(std::string_view s) { return base::Trim(s, " \t\r\f\v"); }

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast matters: tolower is undefined for negative values, which the bytes of accented
    // letters have where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool IsIdentifier(std::string_view s) {
    if (s.empty() || s.size() > kMaxName) return false;
    if (std::isdigit(static_cast<unsigned char>(s.front()))) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::size_t Chars(std::string_view s) { return data::Utf8Length(s); }

enum class Section { None, Report, Param, Column, Sql };

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// In SQL a header starts the line; elsewhere it may be indented.
bool IsHeaderLine(std::string_view line, bool inSql) {
    // Without this difference an indented bracketed name inside a query would end the SQL section.
    return inSql ? line.starts_with("[") : Trim(line).starts_with("[");
}

// A trimmed "[ Name  x ]" header as its section name: "name x".
std::string SectionName(std::string_view header) {
    // The first and last characters are dropped unchecked, so the caller must have tested for both
    // brackets. Inner runs of blanks shrink to one: "[ SQL   Oracle ]" gives "sql oracle".
    std::string name;
    for (char c : Lower(Trim(header.substr(1, header.size() - 2)))) {
        if (c == ' ' || c == '\t') {
            if (!name.empty() && name.back() != ' ') name += ' ';
        } else {
            name += c;
        }
    }
    return name;
}

// What a dialect's SQL section is called.
constexpr std::array<const char*, 4> kSqlSections = {"sql", "sql oracle", "sql mssql", "sql interbase"};

bool IsSqlSection(std::string_view name) {
    return std::find(kSqlSections.begin(), kSqlSections.end(), name) != kSqlSections.end();
}

// Skips blanks and comments from `i`; false when a comment is not closed.
bool SkipSpace(std::string_view sql, std::size_t& i) {
    // On success `i` is at the first character that is neither blank nor comment, or at the end. A
    // "--" comment stops at its line break, which the next turn skips as a blank.
    while (i < sql.size()) {
        const char c = sql[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            while (i < sql.size() && sql[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const auto end = sql.find("*/", i + 2);
            if (end == std::string_view::npos) return false;
            i = end + 2;
        } else {
            break;
        }
    }
    return true;
}

// A report runs one query that only reads: one SELECT (or WITH ... SELECT)
// statement, with at most a closing semicolon.
std::optional<std::string> CheckQuery(std::string_view sql) {
    // Returns the problem as text, or nullopt when the query passes.
    std::size_t i = 0;
    if (!SkipSpace(sql, i)) return "comentário não fechado";
    std::size_t j = i;
    while (j < sql.size() && std::isalpha(static_cast<unsigned char>(sql[j]))) ++j;
    // The first word ends at the first character that is not a letter, so "SELECT*" gives
    // "select".
    const std::string first = Lower(sql.substr(i, j - i));
    if (first != "select" && first != "with") return "a consulta deve ser uma instrução SELECT";
    for (i = j; i < sql.size();) {
        const char c = sql[i];
        // Quoted text is skipped whole, so a semicolon or "--" inside it has no effect. A doubled
        // quote, as in 'it''s', is read as two quoted pieces side by side and ends at the same
        // place.
        if (c == '\'' || c == '"') {
            const auto end = sql.find(c, i + 1);
            if (end == std::string_view::npos) return "aspas não fechadas na consulta";
            i = end + 1;
        } else if ((c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') ||
                   (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*')) {
            if (!SkipSpace(sql, i)) return "comentário não fechado";
        } else if (c == ';') {
            // Blanks and comments may follow the semicolon: "select 1; -- end" passes, while
            // "select 1; select 2" stops at the second statement.
            ++i;
            if (!SkipSpace(sql, i)) return "comentário não fechado";
            if (i < sql.size()) return "a consulta deve ser uma única instrução";
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

// Holds the state of one parse. Finish moves the result out, so each Reader serves for a single
// Read.
class Reader {
public:
    TReportDefinition Read(std::string_view text) {
        if (text.size() > kMaxReportFileSize) Fail(0, "o arquivo passa de 1 MiB");
        if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
        int number = 0;
        std::size_t pos = 0;
        // With `<=`, an empty text still gives one empty line. The break below ends the loop after
        // the last line, whether or not it has a line break.
        while (pos <= text.size()) {
            const std::size_t end = std::min(text.find('\n', pos), text.size());
            std::string_view line = text.substr(pos, end - pos);
            ++number;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.find('\0') != std::string_view::npos) Fail(number, "caractere nulo no texto");
            if (!data::IsValidUtf8(line)) Fail(number, "o texto não está em UTF-8");
            Line(number, line);
            if (end == text.size()) break;
            pos = end + 1;
        }
        // No header follows the last section, so it is closed and checked here.
        EndSection();
        return Finish();
    }

private:
    void Line(int number, std::string_view line) {
        const std::string_view t = Trim(line);
        // Tested before the SQL branch, since a header is what ends a query.
        if (IsHeaderLine(line, section_ == Section::Sql)) {
            Header(number, t);
            return;
        }
        if (section_ == Section::Sql) {
            // Stored untrimmed, so indentation, blank lines and lines starting with '#' or ';'
            // stay part of the query.
            sqlLines_[dialect_].emplace_back(line);
            return;
        }
        if (t.empty() || t.front() == '#' || t.front() == ';') return;
        if (section_ == Section::None) Fail(number, "texto fora de uma seção");
        // The first '=' splits the line, so a value may contain more of them: "title = a=b" gives
        // "a=b".
        const auto eq = t.find('=');
        if (eq == std::string_view::npos) Fail(number, "esperava 'chave = valor'");
        const std::string key = Lower(Trim(t.substr(0, eq)));
        const std::string value(Trim(t.substr(eq + 1)));
        if (key.empty()) Fail(number, "falta a chave antes de '='");
        // Header empties the set, so the same key may return in another section, such as the next
        // column.
        if (!keys_.insert(key).second) Fail(number, "chave '" + key + "' repetida na seção");
        switch (section_) {
            case Section::Report: ReportKey(number, key, value); break;
            case Section::Param: ParamKey(number, key, value); break;
            case Section::Column: ColumnKey(number, key, value); break;
            default: break;
        }
    }

    void Header(int number, std::string_view header) {
        if (!header.ends_with("]")) Fail(number, "cabeçalho de seção sem ']'");
        const std::string name = SectionName(header);
        // Must run before `sectionLine_` changes: faults found here belong to the section that is
        // ending and are reported at its header.
        EndSection();
        keys_.clear();
        sectionLine_ = number;
        if (name == "report") {
            if (seenReport_) Fail(number, "seção [report] repetida");
            seenReport_ = true;
            section_ = Section::Report;
        } else if (name == "param") {
            def_.params.emplace_back();
            section_ = Section::Param;
        } else if (name == "column") {
            // Compared before adding, so the limit itself is allowed and one more column fails.
            if (def_.columns.size() >= kMaxReportColumns)
                Fail(number, "mais de " + std::to_string(kMaxReportColumns) + " colunas");
            def_.columns.emplace_back();
            // Kept parallel to `def_.columns`, so that Finish can name the line of a column that
            // does not fit.
            columnLines_.push_back(number);
            section_ = Section::Column;
        } else {
            const auto it = std::find(kSqlSections.begin(), kSqlSections.end(), name);
            if (it == kSqlSections.end()) Fail(number, "seção desconhecida '[" + name + "]'");
            // The position in kSqlSections is also the index into the stored queries, and SqlFor
            // indexes those by the dialect's value; the two orders must agree.
            dialect_ = static_cast<std::size_t>(it - kSqlSections.begin());
            // Line numbers start at 1, so 0 stands for a section not seen yet.
            if (sqlLine_[dialect_] != 0) Fail(number, "seção [" + name + "] repetida");
            sqlLine_[dialect_] = number;
            section_ = Section::Sql;
        }
    }

    void EndSection() {
        // Checks that need the complete section wait until here, because its keys may come in any
        // order. Before the first header the section is None and nothing is checked.
        if (section_ == Section::Param) {
            const TReportParamLabel& p = def_.params.back();
            if (p.name.empty()) Fail(sectionLine_, "parâmetro sem 'name'");
            if (p.label.empty()) Fail(sectionLine_, "parâmetro '" + p.name + "' sem 'label'");
            // Stops before the last entry, which is the parameter being checked.
            for (std::size_t i = 0; i + 1 < def_.params.size(); ++i)
                if (data::SameName(def_.params[i].name, p.name))
                    Fail(sectionLine_, "parâmetro '" + p.name + "' repetido");
        } else if (section_ == Section::Column) {
            TReportColumn& c = def_.columns.back();
            if (c.field.empty()) Fail(sectionLine_, "coluna sem 'field'");
            // Covers both a missing title and one given empty.
            if (c.title.empty()) c.title = c.field;
            // Auto is let through because it does not state a type that would rule out a sum.
            if (c.total == TReportTotal::Sum && c.kind != TReportKind::Auto && c.kind != TReportKind::Number)
                Fail(sectionLine_, "só colunas de números têm soma");
        }
        section_ = Section::None;
    }

    void ReportKey(int number, const std::string& key, const std::string& value) {
        if (key == "title") {
            if (value.empty()) Fail(number, "o título está vazio");
            if (Chars(value) > kMaxTitle)
                Fail(number, "o título passa de " + std::to_string(kMaxTitle) + " caracteres");
            def_.title = value;
        } else if (key == "orientation") {
            const std::string v = Lower(value);
            if (v == "portrait") def_.landscape = false;
            else if (v == "landscape") def_.landscape = true;
            else Fail(number, "orientação '" + value + "' desconhecida (portrait ou landscape)");
        } else {
            Fail(number, "chave desconhecida '" + key + "' na seção [report]");
        }
    }

    void ParamKey(int number, const std::string& key, const std::string& value) {
        TReportParamLabel& p = def_.params.back();
        if (key == "name") {
            if (!IsIdentifier(value)) Fail(number, "nome de parâmetro inválido '" + value + "'");
            p.name = value;
        } else if (key == "label") {
            if (value.empty() || Chars(value) > kMaxText) Fail(number, "rótulo de parâmetro vazio ou longo demais");
            p.label = value;
        } else {
            Fail(number, "chave desconhecida '" + key + "' na seção [param]");
        }
    }

    void ColumnKey(int number, const std::string& key, const std::string& value) {
        TReportColumn& c = def_.columns.back();
        // Just the fixed words are compared in lower case; field, title and format keep their
        // spelling.
        const std::string v = Lower(value);
        if (key == "field") {
            if (!IsIdentifier(value)) Fail(number, "nome de campo inválido '" + value + "'");
            c.field = value;
        } else if (key == "title") {
            if (Chars(value) > kMaxText) Fail(number, "título de coluna longo demais");
            c.title = value;
        } else if (key == "width") {
            // At most three digits reach stoi, so it cannot throw. Any other value becomes 0 and
            // fails the range test: "300" passes, while "1000", "-5" and "12mm" do not.
            const bool digits = !value.empty() && value.size() <= 3 &&
                                std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
            const int width = digits ? std::stoi(value) : 0;
            if (width < 1 || width > kMaxWidth)
                Fail(number, "largura '" + value + "' inválida (1 a " + std::to_string(kMaxWidth) + " mm)");
            c.width = width;
        } else if (key == "format") {
            if (Chars(value) > kMaxText) Fail(number, "formato longo demais");
            c.format = value;
        } else if (key == "align") {
            if (v == "left") c.align = TReportAlign::Left;
            else if (v == "right") c.align = TReportAlign::Right;
            else if (v == "center") c.align = TReportAlign::Center;
            else Fail(number, "alinhamento '" + value + "' desconhecido (left, right ou center)");
        } else if (key == "total") {
            if (v == "none") c.total = TReportTotal::None;
            else if (v == "sum") c.total = TReportTotal::Sum;
            else if (v == "count") c.total = TReportTotal::Count;
            else Fail(number, "total '" + value + "' desconhecido (none, sum ou count)");
        } else if (key == "kind") {
            if (v == "auto") c.kind = TReportKind::Auto;
            else if (v == "text") c.kind = TReportKind::Text;
            else if (v == "number") c.kind = TReportKind::Number;
            else if (v == "date") c.kind = TReportKind::Date;
            else Fail(number, "tipo '" + value + "' desconhecido (auto, text, number ou date)");
        } else {
            Fail(number, "chave desconhecida '" + key + "' na seção [column]");
        }
    }

    TReportDefinition Finish() {
        if (!seenReport_) Fail(0, "falta a seção [report]");
        if (def_.title.empty()) Fail(0, "falta o título (title) na seção [report]");
        for (std::size_t d = 0; d < def_.sql.size(); ++d) {
            // A dialect without its own section keeps an empty text, which SqlFor takes as the
            // sign to use the general query.
            if (sqlLine_[d] == 0) continue;
            // Blank lines are removed at both ends and kept in the middle. They are not counted,
            // so query faults are reported at the section's header.
            std::vector<std::string>& lines = sqlLines_[d];
            while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
            std::size_t first = 0;
            while (first < lines.size() && Trim(lines[first]).empty()) ++first;
            std::string text;
            for (std::size_t i = first; i < lines.size(); ++i) {
                if (!text.empty()) text += '\n';
                text += lines[i];
            }
            if (text.empty()) Fail(sqlLine_[d], std::string("a seção [") + kSqlSections[d] + "] está vazia");
            if (const auto problem = CheckQuery(text)) Fail(sqlLine_[d], *problem + " ([" + kSqlSections[d] + "])");
            def_.sql[d] = std::move(text);
        }
        // Required because it is the fallback for each dialect without a query of its own.
        if (sqlLine_[0] == 0) Fail(0, "falta a seção [sql]");
        if (def_.columns.empty()) Fail(0, "o relatório não tem colunas ([column])");
        int width = 0;
        for (std::size_t i = 0; i < def_.columns.size(); ++i) {
            // A running sum, so the fault names the first column that passes the edge. If 190 mm
            // were printable, widths of 100, 60 and 50 would reach 210 and blame the third.
            width += def_.columns[i].width;
            if (width > def_.PrintableWidth())
                Fail(columnLines_[i],
                     "as colunas passam da largura da página (" + std::to_string(def_.PrintableWidth()) + " mm)");
        }
        return std::move(def_);
    }

    TReportDefinition def_;
    Section section_ = Section::None;
    std::size_t dialect_ = 0;
    int sectionLine_ = 0;
    bool seenReport_ = false;
    std::set<std::string> keys_;
    std::array<int, 4> sqlLine_{};
    std::array<std::vector<std::string>, 4> sqlLines_;
    std::vector<int> columnLines_;
};

// Builds, for instance, "Definição de relatório 'x.rep' inválida (linha 7): falta a chave antes de
// '='."
std::string Message(std::string_view what, const Fault& fault) {
    std::string out = "Definição de relatório";
    if (!what.empty()) out += " '" + std::string(what) + "'";
    out += " inválida";
    if (fault.line > 0) out += " (linha " + std::to_string(fault.line) + ")";
    return out + ": " + fault.text + ".";
}

TReportDefinition Parse(std::string_view text, std::string_view what) {
    try {
        return Reader().Read(text);
    } catch (const Fault& fault) {
        throw EReportDefinition(Message(what, fault), fault.line);
    }
}

}  // namespace

const std::string& TReportDefinition::SqlFor(data::TDialect dialect) const {
    const auto& text = sql[static_cast<std::size_t>(dialect)];
    return text.empty() ? sql[0] : text;
}

std::vector<std::string> TReportDefinition::ParamNames(data::TDialect dialect) const {
    std::vector<std::string> names;
    for (const std::string& name : data::ParseSql(SqlFor(dialect)).params) {
        // A parameter used several times in the query is listed once, at its first place; the
        // spelling found first is kept.
        const bool seen =
            std::any_of(names.begin(), names.end(), [&](const std::string& n) { return data::SameName(n, name); });
        if (!seen) names.push_back(name);
    }
    return names;
}

std::string TReportDefinition::LabelOf(std::string_view param) const {
    for (const TReportParamLabel& p : params)
        if (data::SameName(p.name, param)) return p.label;
    // A parameter without a [param] section is shown under its own name.
    return std::string(param);
}

TReportDefinition ParseReportDefinition(std::string_view text) { return Parse(text, {}); }

TReportDefinition LoadReportDefinition(const std::filesystem::path& file) {
    const std::string what = file.filename().string();
    std::error_code ec;
    // The size is asked first, so an oversized file is refused before it is loaded. Reader tests
    // the length again on the text actually read.
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) throw EReportDefinition("Não foi possível ler a definição de relatório '" + what + "'.", 0);
    if (size > kMaxReportFileSize) throw EReportDefinition(Message(what, Fault{0, "o arquivo passa de 1 MiB"}), 0);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw EReportDefinition("Não foi possível ler a definição de relatório '" + what + "'.", 0);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw EReportDefinition("Não foi possível ler a definição de relatório '" + what + "'.", 0);
    return Parse(text, what);
}

// Returns the definition with its title replaced and its other lines unchanged, comments included.
// A leading byte order mark is dropped, and the text has to be a valid definition, since the
// result is parsed again.
std::string WithTitle(std::string_view text, std::string_view title) {
    std::string clean(title);
    // A line break in the title would start a new line in the definition, so it becomes a blank.
    for (char& c : clean)
        if (c == '\n' || c == '\r') c = ' ';
    clean = std::string(Trim(clean));
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    // Sections are told apart as the reader does, so a query line is never taken for a key.
    std::string out;
    Section section = Section::None;
    bool replaced = false;
    std::size_t pos = 0;
    // With `<`, unlike in Reader, a final line break does not lead to an extra empty line.
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        const std::string_view t = Trim(line);
        const auto eq = t.find('=');
        if (IsHeaderLine(line, section == Section::Sql) && t.ends_with("]")) {
            const std::string name = SectionName(t);
            // Other sections only matter as not being these two.
            section = name == "report" ? Section::Report : IsSqlSection(name) ? Section::Sql : Section::None;
            out += line;
        } else if (section == Section::Report && !replaced && eq != std::string_view::npos &&
                   Lower(Trim(t.substr(0, eq))) == "title") {
            out += "title = " + clean;
            // The '\r' is still part of `line` here, so a CRLF file keeps its line endings.
            if (line.ends_with("\r")) out += '\r';
            replaced = true;
        } else {
            out += line;
        }
        if (end < text.size()) out += '\n';
        pos = end + 1;
    }
    // Parsing the result refuses an empty or overlong title and a text without a title key; the
    // comparison confirms that the new title is the one read back.
    if (ParseReportDefinition(out).title != clean)
        throw EReportDefinition("Não foi possível trocar o título da definição de relatório.", 0);
    return out;
}

bool IsReportFileOf(std::string_view fileName, std::string_view code) {
    if (code.empty() || fileName.size() < 4) return false;
    const std::string lower = Lower(fileName);
    if (!lower.ends_with(".rep")) return false;
    const std::string stem = lower.substr(0, lower.size() - 4);
    const std::string c = Lower(code);
    // For the code "EST01", "est01.rep" and "EST01_resumo.rep" match. "est012.rep" does not, and
    // neither does "est01_.rep", since something must follow the underscore.
    return stem == c || (stem.size() > c.size() + 1 && stem.starts_with(c + "_"));
}

std::vector<TReportEntry> FindReports(const std::filesystem::path& dir, std::string_view code) {
    std::vector<TReportEntry> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    // A directory that is missing or unreadable gives an empty list instead of an error.
    if (ec) return out;
    // A failing increment makes the iterator equal to the end, so the reports found so far are
    // returned.
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::filesystem::directory_entry& entry = *it;
        std::error_code sec;
        // Does not follow links, so a symbolic link to a report is passed over.
        const auto status = entry.symlink_status(sec);
        if (sec || !std::filesystem::is_regular_file(status)) continue;
        const std::string fileName = entry.path().filename().string();
        if (!IsReportFileOf(fileName, code)) continue;
        TReportEntry report;
        report.name = fileName.substr(0, fileName.size() - 4);
        report.file = entry.path();
        // A broken definition stays in the list, with its file name as title and the reason in
        // `error`, so one bad file does not hide the others.
        try {
            report.title = LoadReportDefinition(entry.path()).title;
        } catch (const EReportDefinition& e) {
            report.title = report.name;
            report.error = e.what();
        }
        out.push_back(std::move(report));
    }
    // Directory order is unspecified, so sorting gives a stable list. Names compare by bytes,
    // which puts ASCII capitals before small letters.
    std::sort(out.begin(), out.end(), [](const TReportEntry& a, const TReportEntry& b) { return a.name < b.name; });
    return out;
}

}  // namespace host
