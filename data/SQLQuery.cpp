/*
 * Runs a SQL text with named parameters and loads the whole result into memory. Setting a text
 * rescans the texts of every dialect for parameter names. Open then picks the text for the
 * connected database, turns each parameter into a numbered placeholder, copies the values into a
 * prepared statement and fetches its rows as Value objects. Replace is called only after all rows
 * have been read and converted, so a failure before that never reaches it. Driver errors go to a
 * replaceable log, and the caller gets a fixed sentence.
 */
#include "data/SQLQuery.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <soci/soci.h>

#include "data/Errors.h"
#include "data/PreparedStatement.h"
#include "data/Utf8.h"

namespace data {

namespace {

// Plain ASCII ranges, independent of the locale. A byte of an accented letter ends a name, so
// ":P_AÇO" yields the parameter P_A.
bool IdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IdentChar(char c) { return IdentStart(c) || (c >= '0' && c <= '9'); }

// The line break matters to the SQL: a "--" comment ends there, and joining with a blank would
// pull the next line into the comment.
std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// A result value as it came from the database.
Value ColumnValue(const soci::row& r, std::size_t i) {
    // Nulls go first because SOCI's get refuses a null for these types.
    if (r.get_indicator(i) == soci::i_null) return Value();
    switch (r.get_properties(i).get_data_type()) {
        case soci::dt_string:
        case soci::dt_xml: return Value(r.get<std::string>(i));
        case soci::dt_double: return Value(r.get<double>(i));
        case soci::dt_integer: return Value(r.get<int>(i));
        case soci::dt_long_long: return Value(r.get<long long>(i));
        case soci::dt_unsigned_long_long: {
            const unsigned long long u = r.get<unsigned long long>(i);
            // Value has no unsigned kind. What exceeds the signed 64-bit range becomes a double,
            // which keeps only about 16 significant digits.
            if (u > static_cast<unsigned long long>(INT64_MAX)) return Value(static_cast<double>(u));
            return Value(static_cast<long long>(u));
        }
        case soci::dt_date: {
            const std::tm t = r.get<std::tm>(i);
            // std::tm counts years from 1900 and months from 0, so December 2026 arrives as 126
            // and 11. A leap second of 60 is lowered to 59, since FromParts refuses it.
            return Value(DateTime::FromParts(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                             std::min(t.tm_sec, 59)));
        }
        default: break;
    }
    throw EDatabaseError("A coluna '" + r.get_properties(i).get_name() + "' tem um tipo não suportado.");
}

// The default also takes the types that ColumnValue refuses. Such a column opens as text while it
// holds only nulls or there are no rows; its first non-null value throws.
TFieldType TypeOfColumn(soci::data_type t) {
    switch (t) {
        case soci::dt_double: return ftFloat;
        case soci::dt_integer:
        case soci::dt_long_long:
        case soci::dt_unsigned_long_long: return ftInteger;
        case soci::dt_date: return ftDateTime;
        default: return ftString;
    }
}

// A local static is built on first use, so logging works even during static initialisation. The
// reference lets SetDatabaseLog replace the function in place.
std::function<void(const std::string&)>& DatabaseLog() {
    static std::function<void(const std::string&)> log = [](const std::string& text) {
        std::fprintf(stderr, "banco de dados: %s\n", text.c_str());
    };
    return log;
}

}  // namespace

// An empty function turns logging off, because LogDatabaseFailure tests it before calling.
void SetDatabaseLog(std::function<void(const std::string&)> log) { DatabaseLog() = std::move(log); }

// Writes the text as it comes; callers strip bound values first with WithoutBoundValues.
void LogDatabaseFailure(const std::string& text) {
    if (DatabaseLog()) DatabaseLog()(text);
}

std::string WithoutBoundValues(std::string_view message) {
    // The driver adds the bound values last: `while executing "SQL" with :a=...`.
    const std::size_t with = message.rfind("\" with :");
    // The +1 keeps the quote that closes the SQL: `executing "SELECT 1" with :p1="x"` becomes
    // `executing "SELECT 1".`
    if (with != std::string_view::npos) return std::string(message.substr(0, with + 1)) + ".";
    const std::size_t bare = message.rfind(" with :");
    if (bare != std::string_view::npos) return std::string(message.substr(0, bare)) + ".";
    return std::string(message);
}

// One pass from left to right, with i at the next unread character. "a = :P_X or b = :P_X" gives
// the text "a = :p1 or b = :p2" and the names P_X, P_X: a repeated name gets a placeholder and an
// entry for each occurrence, as binding goes by position.
ParsedSql ParseSql(std::string_view sql) {
    ParsedSql out;
    out.text.reserve(sql.size() + 16);
    std::size_t i = 0;
    const std::size_t n = sql.size();
    // Copies from i through the end marker and moves i past it. Without a marker, the comment runs
    // to the end of the text.
    const auto copyUntil = [&](std::string_view end) {
        const std::size_t stop = sql.find(end, i);
        const std::size_t to = stop == std::string_view::npos ? n : stop + end.size();
        out.text.append(sql.substr(i, to - i));
        i = to;
    };
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // Quoted text or name; a doubled quote stays inside.
            std::size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // j stands on the closing quote, or at n when the quote is never closed; min keeps the
            // range inside the text.
            const std::size_t to = std::min(j + 1, n);
            out.text.append(sql.substr(i, to - i));
            i = to;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            copyUntil("\n");
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            copyUntil("*/");
        } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
            // Both colons are consumed together, otherwise the second one in "a::text" would start
            // a parameter called text.
            out.text += "::";
            i += 2;
        } else if (c == ':' && i + 1 < n && IdentStart(sql[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && IdentChar(sql[j])) ++j;
            out.params.emplace_back(sql.substr(i + 1, j - i - 1));
            out.text += ":p" + std::to_string(out.params.size());
            i = j;
        } else {
            out.text += c;
            ++i;
        }
    }
    return out;
}

void TSQLQuery::SetSQL(TDialect dialect, std::vector<std::string> lines) {
    sql_[static_cast<int>(dialect)] = std::move(lines);
    RebuildParams();
}

const std::vector<std::string>& TSQLQuery::SQL(TDialect dialect) const { return sql_[static_cast<int>(dialect)]; }

std::string TSQLQuery::ActiveSQL() const {
    const TDialect d = db_ ? db_->Dialect() : TDialect::Generic;
    // Empty means no lines at all; a single blank line counts as a text and blocks the fallback.
    // Slot 0 must stay the generic dialect's.
    const auto& lines = sql_[static_cast<int>(d)].empty() ? sql_[0] : sql_[static_cast<int>(d)];
    return Join(lines);
}

// Collects names from all dialects, so a parameter can be set before the database is known. Kept
// parameters move as pointers, which leaves references from ParamByName valid; those no longer
// named are destroyed.
void TSQLQuery::RebuildParams() {
    std::vector<std::unique_ptr<TParam>> next;
    for (const auto& lines : sql_) {
        for (const std::string& name : ParseSql(Join(lines)).params) {
            if (std::any_of(next.begin(), next.end(), [&](const auto& p) { return SameName(p->Name(), name); }))
                continue;
            // Keep the object (and its value) of a parameter that stays.
            auto it = std::find_if(params_.begin(), params_.end(),
                                   [&](const auto& p) { return p && SameName(p->Name(), name); });
            // Moving leaves a null pointer in params_, hence the null test in the search above. A
            // kept parameter also keeps its earlier spelling.
            next.push_back(it != params_.end() ? std::move(*it) : std::make_unique<TParam>(name));
        }
    }
    params_ = std::move(next);
}

TParam& TSQLQuery::ParamByName(std::string_view name) {
    for (const auto& p : params_)
        if (SameName(p->Name(), name)) return *p;
    throw EDatabaseError("Parâmetro '" + std::string(name) + "' não encontrado.");
}

// Does nothing while active, so new values or texts take effect only when the query is opened
// again after closing.
void TSQLQuery::Open() {
    if (Active()) return;
    if (!db_) throw EDatabaseError("A consulta não tem banco de dados.");
    const ParsedSql parsed = ParseSql(ActiveSQL());
    if (parsed.text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw EDatabaseError("A consulta não tem texto SQL.");

    std::vector<std::string> values(parsed.params.size());
    std::vector<soci::indicator> nulls(parsed.params.size(), soci::i_ok);
    for (std::size_t i = 0; i < parsed.params.size(); ++i) {
        const TParam& p = ParamByName(parsed.params[i]);
        values[i] = p.AsString();
        // The indicator alone tells null from an empty text, since AsString is empty in both
        // cases.
        nulls[i] = p.IsNull() ? soci::i_null : soci::i_ok;
    }

    std::vector<FieldDesc> columns;
    std::vector<Row> rows;
    std::vector<int> map;  // persistent field -> result column
    TPreparedStatement* kept = nullptr;
    try {
        // The rewritten text identifies the statement here and in Forget below, so both calls must
        // pass the same string.
        TPreparedStatement& ps = db_->Prepared(parsed.text, parsed.params.size());
        kept = &ps;
        // Into the statement's own binds, element by element: they hold
        // the addresses of these strings.
        for (std::size_t i = 0; i < values.size(); ++i) {
            ps.values[i] = std::move(values[i]);
            ps.nulls[i] = nulls[i];
        }
        const soci::row& r = ps.row;
        // execute(true) also fetches the first row. The loop below therefore reads before it calls
        // fetch, or that row would be lost.
        ps.statement.execute(true);
        for (std::size_t c = 0; c < r.size(); ++c) {
            const auto& props = r.get_properties(c);
            columns.push_back({props.get_name(), TypeOfColumn(props.get_data_type()), 0});
        }
        if (ps.statement.got_data()) {
            do {
                Row row;
                row.reserve(r.size());
                for (std::size_t c = 0; c < r.size(); ++c) row.push_back(ColumnValue(r, c));
                rows.push_back(std::move(row));
            } while (ps.statement.fetch());
        }
    } catch (const EDatabaseError&) {
        // Errors worded by the data layer pass unchanged, while the next handler replaces the
        // message. Both drop a statement that may have stopped halfway through its result.
        if (kept) db_->Forget(parsed.text);
        throw;
    } catch (const std::exception& e) {
        if (kept) db_->Forget(parsed.text);
        // The clerk gets a sentence; the driver's text (SQL and message) goes
        // to the log, without the values bound, which may be anyone's data.
        LogDatabaseFailure(WithoutBoundValues(e.what()));
        throw EDatabaseError(kQueryFailed);
    }

    // Outside the try block: a field that does not fit the result is no reason to drop a statement
    // that ran well.
    if (HasPersistentFields()) {
        std::vector<Row> converted;
        {
            for (const TField* f : Fields()) {
                const auto it = std::find_if(columns.begin(), columns.end(),
                                             [&](const FieldDesc& d) { return SameName(d.name, f->FieldName()); });
                if (it == columns.end())
                    throw EDatabaseError("Campo '" + f->FieldName() + "' não encontrado no resultado da consulta.");
                // map[k] is the result column of field k: fields B, A over columns A, B give 1, 0.
                // With repeated column names the first one wins.
                map.push_back(static_cast<int>(it - columns.begin()));
            }
            converted.reserve(rows.size());
            for (std::size_t r = 0; r < rows.size(); ++r) {
                Row out;
                out.reserve(map.size());
                for (std::size_t k = 0; k < map.size(); ++k) {
                    try {
                        out.push_back(Fields()[k]->Coerce(rows[r][static_cast<std::size_t>(map[k])]));
                    } catch (const EDatabaseError& e) {
                        throw EDatabaseError("Linha " + std::to_string(r + 1) + ": " + e.what());
                    }
                }
                converted.push_back(std::move(out));
            }
        }
        Replace(Prepare(FieldDescs(), std::move(converted)));
        return;
    }
    // Fields from the result: text fields as wide as their longest value.
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // Text columns hold only strings or nulls here, because ColumnValue has already refused
        // the unsupported types; Str below relies on that.
        if (!IsStringType(columns[c].type)) continue;
        // Twenty is the least width: a longest value of 7 code points gives 20, one of 35 gives
        // 35.
        std::size_t widest = 20;
        for (const Row& r : rows)
            if (!r[c].IsNull()) widest = std::max(widest, Utf8Length(r[c].Str()));
        columns[c].size = static_cast<int>(widest);
    }
    Replace(Prepare(std::move(columns), std::move(rows)));
}

}  // namespace data
