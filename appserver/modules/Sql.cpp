#include "modules/Sql.h"

#include "modules/DateTime.h"

#include "remote/JsonText.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <libpq-fe.h>

#include <charconv>
#include <memory>
#include <system_error>

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace appserver::sql {

namespace {

// A double as every path gives it as text: all its digits.
std::string doubleText(double d) {
    // Seventeen significant digits are enough to read the same double back, at the price of texts
    // such as 0.10000000000000001 for 0.1. The longest result, like -1.7976931348623157e+308, has
    // 24 characters, so the buffer is ample.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

// A number the database answered as text. Locale-free, and a subnormal value
// (which strtod reports as a range error) is read as it is.
double realText(const std::string& text) {
    double d = 0;
    // from_chars stops at the first character that does not belong to the number, so the end
    // pointer must be compared too: "1.5x" yields 1.5 but stops before the x and is refused. Empty
    // text, leading blanks and a leading plus sign are refused as well.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        throw std::runtime_error("a stored number is not valid: " + text);
    return d;
}

// A stored date-time in its canonical form; a text that is none is refused.
std::string canonicalDateTime(const std::string& text) {
    const auto dt = parseDateTime(text);
    if (!dt) throw std::runtime_error("a stored date-time is not valid: " + text);
    return canonical(*dt);
}

// A logic_error, because a wrong count means the statement and its column list disagree in the
// code, whatever the stored data is.
void checkColumns(std::size_t got, std::size_t expected) {
    if (got != expected)
        throw std::logic_error("query answers " + std::to_string(got) + " columns, expected " +
                               std::to_string(expected));
}

}  // namespace

// Kind and indicator stay at the slot's defaults, which bindTo and texts therefore have to read as
// a text that is not null.
Params& Params::text(std::string v) {
    slots_.push_back(Slot{});
    slots_.back().s = std::move(v);
    return *this;
}

Params& Params::optText(const std::optional<std::string>& v) { return v ? text(*v) : null(); }

Params& Params::real(double v) {
    slots_.push_back(Slot{});
    slots_.back().d = v;
    slots_.back().kind = Slot::Kind::Real;
    return *this;
}

Params& Params::integer(long long v) {
    slots_.push_back(Slot{});
    slots_.back().i = v;
    slots_.back().kind = Slot::Kind::Integer;
    return *this;
}

// The kind stays at its default: the indicator alone makes the value null, and the SQLite and
// PostgreSQL paths test it before they look at the kind.
Params& Params::null() {
    slots_.push_back(Slot{});
    slots_.back().ind = soci::i_null;
    return *this;
}

// SOCI keeps references to the slot's value and indicator and reads them when the statement
// executes. This object must therefore outlive the statement and take no further values after
// binding; select and exec ensure it by holding their own Params until they return. Order of
// addition is order of placeholders.
void Params::bindTo(soci::details::prepare_temp_type& pt) {
    for (Slot& slot : slots_) {
        switch (slot.kind) {
            case Slot::Kind::Text: pt, soci::use(slot.s, slot.ind); break;
            case Slot::Kind::Real: pt, soci::use(slot.d, slot.ind); break;
            case Slot::Kind::Integer: pt, soci::use(slot.i, slot.ind); break;
        }
    }
}

void Params::bindTo(sqlite_api::sqlite3_stmt* statement) const {
    using namespace sqlite_api;
    // SQLite treats a placeholder without a value as NULL and reports nothing, so a missing value
    // would go unnoticed without this check.
    if (sqlite3_bind_parameter_count(statement) != static_cast<int>(slots_.size()))
        throw std::logic_error("a statement has another number of placeholders than values");
    int i = 0;
    for (const Slot& slot : slots_) {
        // SQLite counts placeholders from 1, hence the increment before the first bind.
        ++i;
        int rc = SQLITE_OK;
        if (slot.ind == soci::i_null) rc = sqlite3_bind_null(statement, i);
        else if (slot.kind == Slot::Kind::Text)
            rc = sqlite3_bind_text(statement, i, slot.s.data(), static_cast<int>(slot.s.size()), SQLITE_STATIC);
        else if (slot.kind == Slot::Kind::Real) rc = sqlite3_bind_double(statement, i, slot.d);
        else rc = sqlite3_bind_int64(statement, i, slot.i);
        if (rc != SQLITE_OK) throw soci::sqlite3_soci_error("sqlite3: a value cannot be bound", rc);
    }
}

std::vector<const char*> Params::texts(std::vector<std::string>& storage) const {
    storage.reserve(storage.size() + slots_.size());  // no move of a text a pointer points into
    std::vector<const char*> out;
    out.reserve(slots_.size());
    for (const Slot& slot : slots_) {
        if (slot.ind == soci::i_null) {
            out.push_back(nullptr);
            continue;
        }
        if (slot.kind == Slot::Kind::Text) {
            out.push_back(slot.s.c_str());
            continue;
        }
        storage.push_back(slot.kind == Slot::Kind::Real ? doubleText(slot.d) : std::to_string(slot.i));
        out.push_back(storage.back().c_str());
    }
    return out;
}

namespace {

std::string textOf(const soci::row& r, std::size_t i) {
    switch (r.get_properties(i).get_data_type()) {
        case soci::dt_string: return r.get<std::string>(i);
        case soci::dt_integer: return std::to_string(r.get<int>(i));
        case soci::dt_long_long: return std::to_string(r.get<long long>(i));
        case soci::dt_unsigned_long_long: return std::to_string(r.get<unsigned long long>(i));
        case soci::dt_double: return doubleText(r.get<double>(i));
        case soci::dt_date: {
            const std::tm t = r.get<std::tm>(i);
            // Six ints of up to 11 characters, five separators and the closing NUL need 72 bytes
            // at most, so no date is cut.
            char buf[80];
            // std::tm counts years from 1900 and months from 0: tm_year 124 and tm_mon 0 give
            // 2024-01. It has no fraction of a second, so this form ends at the seconds.
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                          t.tm_hour, t.tm_min, t.tm_sec);
            return buf;
        }
        default: throw std::runtime_error("unsupported column type in a result");
    }
}

double realOf(const soci::row& r, std::size_t i) {
    switch (r.get_properties(i).get_data_type()) {
        case soci::dt_double: return r.get<double>(i);
        case soci::dt_integer: return r.get<int>(i);
        // A double holds whole numbers exactly up to 2^53; larger ones are rounded to the nearest
        // double.
        case soci::dt_long_long: return static_cast<double>(r.get<long long>(i));
        case soci::dt_unsigned_long_long: return static_cast<double>(r.get<unsigned long long>(i));
        case soci::dt_string: return realText(r.get<std::string>(i));
        default: throw std::runtime_error("a numeric column has an unexpected type");
    }
}

long long integerOf(const soci::row& r, std::size_t i) {
    switch (r.get_properties(i).get_data_type()) {
        case soci::dt_integer: return r.get<int>(i);
        case soci::dt_long_long: return r.get<long long>(i);
        case soci::dt_unsigned_long_long: return static_cast<long long>(r.get<unsigned long long>(i));
        // The cast drops the fraction towards zero: 2.9 reads as 2 and -2.9 as -2.
        case soci::dt_double: return static_cast<long long>(r.get<double>(i));
        // std::stoll takes the leading number and ignores what follows, so "12.7" reads as 12; a
        // text that starts with no number throws. realText is stricter and refuses any rest.
        case soci::dt_string: return std::stoll(r.get<std::string>(i));
        default: throw std::runtime_error("an integer column has an unexpected type");
    }
}

nlohmann::json valueOf(const soci::row& r, std::size_t i, Col col) {
    // Null has to be settled first, since row::get without a default throws on a null column.
    if (r.get_indicator(i) == soci::i_null) return nullptr;
    switch (col) {
        case Col::Text: return textOf(r, i);
        case Col::Real: return realOf(r, i);
        case Col::Integer: return integerOf(r, i);
        case Col::DateTime: return canonicalDateTime(textOf(r, i));
    }
    return nullptr;
}

// ---- kept statements on SQLite: the same values as the SOCI path above ----

using namespace sqlite_api;

// Resets a kept statement when its use ends, however it ends, so that it
// holds no lock and no bound value past the call's statement.
class Running {
public:
    // Takes the cached statement for the duration of one use. The read-only check comes before any
    // value is bound or any step is made, so a refused statement has had no effect and leaves
    // nothing to reset, which matters because the destructor does not run when the constructor
    // throws.
    Running(StatementCache& cache, const std::string& sql) : statement_(cache.get(sql)) {
        if (cache.readOnly() && !sqlite3_stmt_readonly(statement_))
            throw soci::sqlite3_soci_error("sqlite3: a call that only reads may not write", SQLITE_READONLY);
    }
    ~Running() {
        sqlite3_reset(statement_);
        // A reset keeps the bindings, and text bindings point into the caller's Params, so they
        // are cleared before that memory goes away.
        sqlite3_clear_bindings(statement_);
    }
    // A copy would reset the same statement a second time, possibly in the middle of another use.
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    sqlite3_stmt* get() const noexcept { return statement_; }

    // Steps once; true for a row, false when done; throws on an error.
    bool step() {
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // The result code travels in the exception because isLockConflict reads it to tell a busy
        // database from other errors.
        throw soci::sqlite3_soci_error(std::string("sqlite3: ") + sqlite3_errmsg(sqlite3_db_handle(statement_)), rc);
    }

private:
    sqlite3_stmt* statement_;
};

std::string columnText(sqlite3_stmt* st, int i) {
    // The text is asked for before its length: the first call may convert the value, and the byte
    // count then refers to the converted form. The explicit length also keeps a text with an
    // embedded NUL whole.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string();
}

nlohmann::json columnValue(sqlite3_stmt* st, int i, Col col) {
    // SQLite types belong to the single value, not to the column, so every cell is asked. This
    // must come before any read of the cell, since a conversion makes the reported type
    // unreliable.
    const int type = sqlite3_column_type(st, i);
    if (type == SQLITE_NULL) return nullptr;
    switch (col) {
        case Col::Text:
            if (type == SQLITE_INTEGER) return std::to_string(sqlite3_column_int64(st, i));
            // doubleText gives all 17 digits, where SQLite's own conversion to text would give
            // fewer and so differ from the SOCI path.
            if (type == SQLITE_FLOAT) return doubleText(sqlite3_column_double(st, i));
            return columnText(st, i);
        case Col::Real:
            // For a text that is no number sqlite3_column_double would answer 0; realText throws
            // instead.
            if (type == SQLITE_TEXT) return realText(columnText(st, i));
            return sqlite3_column_double(st, i);
        case Col::Integer:
            if (type == SQLITE_FLOAT) return static_cast<long long>(sqlite3_column_double(st, i));
            if (type == SQLITE_TEXT) return std::stoll(columnText(st, i));
            return static_cast<long long>(sqlite3_column_int64(st, i));
        case Col::DateTime: return canonicalDateTime(columnText(st, i));
    }
    return nullptr;
}

namespace jt = remote::json_text;

// A number stored as text reads as the tree path reads it (realText, std::stoll).
double realFromText(std::string_view t) { return realText(std::string(t)); }
long long integerFromText(std::string_view t) { return std::stoll(std::string(t)); }

// The view points into memory owned by SQLite and lasts until the next step, reset or conversion
// of this column, so it has to be used at once. writeColumn copies from it straight into the
// output.
std::string_view columnView(sqlite3_stmt* st, int i) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string_view();
}

// A stored date-time in its canonical form, as canonicalDateTime gives it.
void appendDateTime(std::string& out, std::string_view text) {
    const auto dt = parseDateTime(text);
    if (!dt) throw std::runtime_error("a stored date-time is not valid: " + std::string(text));
    char buf[kCanonicalMax];
    jt::appendString(out, std::string_view(buf, writeCanonical(*dt, buf)));
}

// A large answer grows in steps of four times its size, not two: each step
// copies what is written into memory touched for the first time, and room
// reserved but never written is no resident memory.
void roomForRow(std::string& out) {
    constexpr std::size_t kRow = 4096;
    if (out.capacity() - out.size() < kRow && out.size() >= 16 * kRow) out.reserve(out.capacity() * 4);
}

// The same value as columnValue, written as JSON text.
void writeColumn(std::string& out, sqlite3_stmt* st, int i, Col col) {
    const int type = sqlite3_column_type(st, i);
    if (type == SQLITE_NULL) {
        out.append("null");
        return;
    }
    switch (col) {
        case Col::Text:
            if (type == SQLITE_INTEGER) {
                out.push_back('"');
                jt::appendInteger(out, sqlite3_column_int64(st, i));
                out.push_back('"');
            } else if (type == SQLITE_FLOAT) {
                jt::appendString(out, doubleText(sqlite3_column_double(st, i)));
            } else {
                jt::appendString(out, columnView(st, i));
            }
            return;
        case Col::Real:
            jt::appendReal(out, type == SQLITE_TEXT ? realFromText(columnView(st, i)) : sqlite3_column_double(st, i));
            return;
        case Col::Integer:
            if (type == SQLITE_FLOAT) jt::appendInteger(out, static_cast<long long>(sqlite3_column_double(st, i)));
            else if (type == SQLITE_TEXT) jt::appendInteger(out, integerFromText(columnView(st, i)));
            else jt::appendInteger(out, sqlite3_column_int64(st, i));
            return;
        case Col::DateTime: appendDateTime(out, columnView(st, i)); return;
    }
}

// A value of the SOCI path, as JSON text.
void writeValue(std::string& out, const nlohmann::json& v) {
    // valueOf yields null, strings, long long or double, so whatever passes the first three tests
    // is a double. The integer test must precede the last branch, or an Integer column would be
    // written as a real.
    if (v.is_null()) out.append("null");
    else if (v.is_string()) jt::appendString(out, v.get_ref<const std::string&>());
    else if (v.is_number_integer()) jt::appendInteger(out, v.get<long long>());
    else jt::appendReal(out, v.get<double>());
}

// ---- kept statements on PostgreSQL: the same values as the SOCI path ----

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// SOCI's error takes five characters of SQLSTATE; a failure without one (a
// broken connection) gets blanks, which match no lock conflict.
soci::postgresql_soci_error pgError(const std::string& message, const char* state) {
    std::string code = state ? state : "";
    code.resize(5, ' ');
    return soci::postgresql_soci_error("postgresql: " + message, code.c_str());
}

// Runs a kept statement once: one round trip. Throws as SOCI does, with the
// SQLSTATE that tells a lock conflict from a fault.
Result runPg(StatementCache& cache, const std::string& sql, const Params& params, ExecStatusType expected) {
    const StatementCache::PgStatement& st = cache.prepared(sql);
    std::vector<std::string> storage;
    const std::vector<const char*> values = params.texts(storage);
    if (static_cast<int>(values.size()) != st.params)
        throw std::logic_error("a statement has another number of placeholders than values");
    PGconn* conn = cache.pgConnection();
    Result result(PQexecPrepared(conn, st.name.c_str(), st.params, values.data(), nullptr, nullptr, 0), &PQclear);
    if (PQresultStatus(result.get()) != expected)
        throw pgError(PQerrorMessage(conn), PQresultErrorField(result.get(), PG_DIAG_SQLSTATE));
    return result;
}

enum class PgKind { Text, Integer, Real, Date };

// How SOCI's PostgreSQL backend reads a column of this type.
PgKind pgKind(Oid type) {
    // These numbers are the fixed object ids of PostgreSQL's built-in types; a type not listed is
    // read as text.
    switch (type) {
        case 20:
        case 21:
        case 23:
        case 26: return PgKind::Integer;  // int8, int2, int4, oid
        case 700:
        case 701:
        case 1700: return PgKind::Real;  // float4, float8, numeric
        case 1082:
        case 1083:
        case 1114:
        case 1184: return PgKind::Date;  // date, time, timestamp(tz)
        default: return PgKind::Text;
    }
}

// A date or timestamp as SOCI hands it on: to the second, "T" between.
std::string pgDateText(const std::string& text) {
    // "2024-05-01" becomes "2024-05-01T00:00:00", and "2024-05-01 13:45:10.123+00" becomes
    // "2024-05-01T13:45:10", without fraction and zone. A shorter text, such as the time
    // "13:45:10", is returned unchanged.
    if (text.size() == 10) return text + "T00:00:00";
    if (text.size() >= 19) return text.substr(0, 10) + "T" + text.substr(11, 8);
    return text;
}

nlohmann::json pgValue(const PGresult* r, int row, int col, Col want) {
    if (PQgetisnull(r, row, col)) return nullptr;
    const std::string text(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
    const PgKind kind = pgKind(PQftype(r, col));
    switch (want) {
        case Col::Text:
            // Numbers are parsed and written again rather than passed through, so that they look
            // as on the SOCI path: a numeric "1.50" is answered as "1.5".
            if (kind == PgKind::Integer) return std::to_string(std::stoll(text));
            if (kind == PgKind::Real) return doubleText(realText(text));
            if (kind == PgKind::Date) return pgDateText(text);
            return text;
        case Col::Real: return realText(text);
        case Col::Integer:
            // A numeric "3.7" is read as a double and cut to 3.
            if (kind == PgKind::Real) return static_cast<long long>(realText(text));
            return std::stoll(text);
        // Only a real date column goes through pgDateText, which drops the fraction. A text made
        // by dateCol reaches canonicalDateTime with its milliseconds.
        case Col::DateTime: return canonicalDateTime(kind == PgKind::Date ? pgDateText(text) : text);
    }
    return nullptr;
}

// The same value as pgValue, written as JSON text.
void writePg(std::string& out, const PGresult* r, int row, int col, Col want, PgKind kind) {
    if (PQgetisnull(r, row, col)) {
        out.append("null");
        return;
    }
    // The view points into the result, which the caller keeps until all rows are written.
    const std::string_view text(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
    switch (want) {
        case Col::Text:
            if (kind == PgKind::Integer) {
                out.push_back('"');
                jt::appendInteger(out, integerFromText(text));
                out.push_back('"');
            } else if (kind == PgKind::Real) {
                jt::appendString(out, doubleText(realFromText(text)));
            } else if (kind == PgKind::Date) {
                jt::appendString(out, pgDateText(std::string(text)));
            } else {
                jt::appendString(out, text);
            }
            return;
        case Col::Real: jt::appendReal(out, realFromText(text)); return;
        case Col::Integer:
            jt::appendInteger(
                out, kind == PgKind::Real ? static_cast<long long>(realFromText(text)) : integerFromText(text));
            return;
        case Col::DateTime:
            jt::appendString(
                out, canonicalDateTime(kind == PgKind::Date ? pgDateText(std::string(text)) : std::string(text)));
            return;
    }
}

// A reading call on PostgreSQL runs outside a transaction block: only a
// query may run in it, so that nothing is written that could not be undone.
void checkPgRead(const StatementCache& cache, const std::string& sql) {
    if (!cache.readOnly()) return;
    // Blanks and opening parentheses are skipped, then six letters are compared without regard to
    // case: " (select 1" passes, while UPDATE is refused, and so is a query that starts with WITH.
    // The size test keeps the comparison inside the text.
    std::size_t i = sql.find_first_not_of(" \t\n(");
    const bool select = i != std::string::npos && sql.size() - i >= 6 &&
                        std::equal(sql.begin() + static_cast<long>(i), sql.begin() + static_cast<long>(i) + 6, "SELECT",
                                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
    if (!select) throw soci::postgresql_soci_error("postgresql: a call that only reads may not write", "25006");
}

std::vector<Row> selectPg(StatementCache& cache, const std::string& sql, const Params& params,
                          const std::vector<Col>& cols) {
    // The check has to precede runPg: outside a transaction block a statement takes effect as soon
    // as it has run.
    checkPgRead(cache, sql);
    const Result r = runPg(cache, sql, params, PGRES_TUPLES_OK);
    checkColumns(static_cast<std::size_t>(PQnfields(r.get())), cols.size());
    std::vector<Row> rows;
    const int n = PQntuples(r.get());
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Row row;
        row.reserve(cols.size());
        for (std::size_t c = 0; c < cols.size(); ++c) row.push_back(pgValue(r.get(), i, static_cast<int>(c), cols[c]));
        rows.push_back(std::move(row));
    }
    return rows;
}

long long execPg(StatementCache& cache, const std::string& sql, const Params& params) {
    checkPgRead(cache, sql);
    const Result r = runPg(cache, sql, params, PGRES_COMMAND_OK);
    const char* affected = PQcmdTuples(r.get());
    // PQcmdTuples gives an empty text for statements that count no rows, such as CREATE TABLE;
    // that reads as 0.
    return affected && *affected ? std::stoll(affected) : 0;
}

// The kept statements of the call running on this session, if any.
StatementCache* keptFor(soci::session& db) {
    StatementCache* cache = StatementCache::current();
    // Comparing addresses ensures that the cache belongs to this very session: a statement
    // prepared on one connection does not exist on another. Null sends the caller down the SOCI
    // path.
    return cache && &cache->session() == &db ? cache : nullptr;
}

std::vector<Row> selectKept(StatementCache& cache, const std::string& sql, const Params& params,
                            const std::vector<Col>& cols) {
    Running run(cache, sql);
    sqlite3_stmt* st = run.get();
    params.bindTo(st);
    // The column count is known before the first step, so a wrong column list is caught even when
    // no row matches.
    checkColumns(static_cast<std::size_t>(sqlite3_column_count(st)), cols.size());
    std::vector<Row> rows;
    while (run.step()) {
        Row row;
        row.reserve(cols.size());
        for (std::size_t i = 0; i < cols.size(); ++i) row.push_back(columnValue(st, static_cast<int>(i), cols[i]));
        rows.push_back(std::move(row));
    }
    return rows;
}

// A query sent with its rows handed over one at a time (libpq's single-row
// mode), so that a large answer is written as it arrives instead of after the
// whole result sits in memory beside it. Whatever ends the reading, the rest
// of the results is taken off the connection, which stays usable.
class PgRowStream {
public:
    PgRowStream(StatementCache& cache, const std::string& sql, const Params& params) : conn_(cache.pgConnection()) {
        const StatementCache::PgStatement& st = cache.prepared(sql);
        std::vector<std::string> storage;
        const std::vector<const char*> values = params.texts(storage);
        if (static_cast<int>(values.size()) != st.params)
            throw std::logic_error("a statement has another number of placeholders than values");
        if (!PQsendQueryPrepared(conn_, st.name.c_str(), st.params, values.data(), nullptr, nullptr, 0))
            throw pgError(PQerrorMessage(conn_), nullptr);
        sent_ = true;
        PQsetSingleRowMode(conn_);  // refused only when nothing was sent: then the whole result comes at once
    }
    ~PgRowStream() { drain(); }
    PgRowStream(const PgRowStream&) = delete;
    PgRowStream& operator=(const PgRowStream&) = delete;

    // The next result holding rows (one row, or the remainder in one result
    // when single-row mode did not take); nullptr when the rows are done.
    // Throws as SOCI does, with the SQLSTATE, when the query fails.
    const PGresult* next() {
        while (sent_) {
            current_.reset(PQgetResult(conn_));
            if (!current_) {
                sent_ = false;
                break;
            }
            const ExecStatusType status = PQresultStatus(current_.get());
            if (status == PGRES_SINGLE_TUPLE ||
                (status == PGRES_TUPLES_OK && (PQntuples(current_.get()) > 0 || !described_))) {
                described_ = true;
                return current_.get();
            }
            if (status == PGRES_TUPLES_OK) continue;
            const char* state = PQresultErrorField(current_.get(), PG_DIAG_SQLSTATE);
            const soci::postgresql_soci_error error = pgError(PQresultErrorMessage(current_.get()), state);
            drain();
            throw error;
        }
        return nullptr;
    }

private:
    void drain() noexcept {
        current_.reset();
        while (sent_) {
            PGresult* r = PQgetResult(conn_);
            if (!r) sent_ = false;
            PQclear(r);
        }
    }

    PGconn* conn_;
    Result current_{nullptr, &PQclear};
    bool sent_ = false;
    bool described_ = false;  // a query of no rows still answers its columns once
};

std::size_t selectJsonPg(StatementCache& cache, const std::string& sql, const Params& params,
                         const std::vector<Col>& cols, std::string& out) {
    checkPgRead(cache, sql);
    PgRowStream rows(cache, sql, params);
    std::vector<PgKind> kinds;
    std::size_t n = 0;
    while (const PGresult* r = rows.next()) {
        if (kinds.empty()) {
            checkColumns(static_cast<std::size_t>(PQnfields(r)), cols.size());
            for (std::size_t c = 0; c < cols.size(); ++c) kinds.push_back(pgKind(PQftype(r, static_cast<int>(c))));
        }
        const int count = PQntuples(r);
        for (int i = 0; i < count; ++i) {
            if (n++ > 0) out.push_back(',');
            out.push_back('[');
            for (std::size_t c = 0; c < cols.size(); ++c) {
                if (c > 0) out.push_back(',');
                writePg(out, r, i, static_cast<int>(c), cols[c], kinds[c]);
            }
            out.push_back(']');
        }
    }
    return n;
}

std::size_t selectJsonKept(StatementCache& cache, const std::string& sql, const Params& params,
                           const std::vector<Col>& cols, std::string& out) {
    Running run(cache, sql);
    sqlite3_stmt* st = run.get();
    params.bindTo(st);
    checkColumns(static_cast<std::size_t>(sqlite3_column_count(st)), cols.size());
    std::size_t n = 0;
    while (run.step()) {
        roomForRow(out);
        if (n++ > 0) out.push_back(',');
        out.push_back('[');
        for (std::size_t i = 0; i < cols.size(); ++i) {
            if (i > 0) out.push_back(',');
            writeColumn(out, st, static_cast<int>(i), cols[i]);
        }
        out.push_back(']');
    }
    return n;
}

long long execKept(StatementCache& cache, const std::string& sql, const Params& params) {
    Running run(cache, sql);
    params.bindTo(run.get());
    // Stepping to the end completes the statement; rows it may return are passed over.
    while (run.step()) {}
    // SQLite keeps this count per connection for the latest INSERT, UPDATE or DELETE, so it is
    // read before anything else runs, and it says nothing about other kinds of statement.
    return sqlite3_changes(sqlite3_db_handle(run.get()));
}

}  // namespace

std::vector<Row> select(soci::session& db, const std::string& sql, Params params, const std::vector<Col>& cols) {
    if (StatementCache* kept = keptFor(db))
        return kept->dialect() == Dialect::SQLite ? selectKept(*kept, sql, params, cols)
                                                  : selectPg(*kept, sql, params, cols);
    soci::details::prepare_temp_type pt = (db.prepare << sql);
    params.bindTo(pt);
    soci::rowset<soci::row> rs(pt);
    std::vector<Row> rows;
    for (const soci::row& r : rs) {
        // SOCI's column count is compared row by row, so unlike on the kept paths a result without
        // rows is not checked.
        checkColumns(r.size(), cols.size());
        Row row;
        row.reserve(cols.size());
        for (std::size_t i = 0; i < cols.size(); ++i) row.push_back(valueOf(r, i, cols[i]));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::size_t selectJson(soci::session& db, const std::string& sql, Params params, const std::vector<Col>& cols,
                       std::string& out) {
    if (StatementCache* kept = keptFor(db))
        return kept->dialect() == Dialect::SQLite ? selectJsonKept(*kept, sql, params, cols, out)
                                                  : selectJsonPg(*kept, sql, params, cols, out);
    // With no kept statements select takes the SOCI path. All rows are read and converted before
    // `out` is touched, so a failing query leaves it as it was.
    const std::vector<Row> rows = select(db, sql, std::move(params), cols);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) out.push_back(',');
        out.push_back('[');
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (c > 0) out.push_back(',');
            writeValue(out, rows[r][c]);
        }
        out.push_back(']');
    }
    return rows.size();
}

long long exec(soci::session& db, const std::string& sql, Params params) {
    if (StatementCache* kept = keptFor(db))
        return kept->dialect() == Dialect::SQLite ? execKept(*kept, sql, params) : execPg(*kept, sql, params);
    soci::details::prepare_temp_type pt = (db.prepare << sql);
    params.bindTo(pt);
    soci::statement st(pt);
    st.execute(true);
    return st.get_affected_rows();
}

std::string dateCol(Dialect d, std::string_view column) {
    // As text the column keeps its milliseconds, for example 2024-05-01T13:45:10.250; read as a
    // timestamp it would be cut to the second. SQLite's column is used as it stands.
    if (d == Dialect::PostgreSQL) return "TO_CHAR(" + std::string(column) + ", 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')";
    return std::string(column);
}

// SQLite has no row locks and would reject the clause; there beginWrite locks the whole database
// for the writer. The leading blank lets the text be appended directly to a query.
std::string forUpdate(Dialect d) { return d == Dialect::PostgreSQL ? " FOR UPDATE" : ""; }
std::string forShare(Dialect d) { return d == Dialect::PostgreSQL ? " FOR SHARE" : ""; }

bool mayWrite(soci::session& db) {
    const StatementCache* kept = keptFor(db);
    // A session without kept statements counts as writable, since the read-only mark belongs to
    // the cache.
    return !kept || !kept->readOnly();
}

void beginWrite(soci::session& db) {
    // PostgreSQL needs no lock up front: its writers lock the rows they read through forUpdate and
    // forShare.
    if (dialectOf(db) != Dialect::SQLite) return;
    if (const StatementCache* kept = keptFor(db)) {
        // A writer's server call began with BEGIN IMMEDIATE and holds the lock
        // already; in a reading call the write is refused, as it must be.
        if (kept->readOnly()) exec(db, "UPDATE SEQENTREGA SET NRULTENTREGA = NRULTENTREGA WHERE 1 = 0");
        return;
    }
    int timeout = 0;
    db << "PRAGMA busy_timeout", soci::into(timeout);
    // With a timeout of 0 a busy database fails at once, so 30 seconds are set. A timeout already
    // in place is left alone.
    if (timeout == 0) db << "PRAGMA busy_timeout = 30000";
    // A write statement takes the write lock when it starts, even when it
    // matches no row; the busy timeout makes it wait for the current writer.
    db << "UPDATE SEQENTREGA SET NRULTENTREGA = NRULTENTREGA WHERE 1 = 0";
}

bool isLockConflict(const soci::soci_error& e) {
    if (const auto* pg = dynamic_cast<const soci::postgresql_soci_error*>(&e)) {
        const std::string state = pg->sqlstate();
        // Deadlock, serialization failure and lock not available, in that order.
        return state == "40P01" || state == "40001" || state == "55P03";
    }
    if (const auto* lite = dynamic_cast<const soci::sqlite3_soci_error*>(&e)) {
        // Extended result codes carry the primary code in their low byte: 517, a busy snapshot,
        // gives 5.
        const int code = lite->result() & 0xff;
        return code == 5 || code == 6;  // SQLITE_BUSY, SQLITE_LOCKED
    }
    return false;
}

}  // namespace appserver::sql
