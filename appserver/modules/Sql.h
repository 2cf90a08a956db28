#pragma once
// Small helpers over SOCI for the modules: every value is bound, never spliced
// into the SQL text; result rows are read into JSON values by the column kind
// the caller expects, whatever type the backend reports.
#include "db/Schema.h"

#include <soci/soci.h>
#include <nlohmann/json.hpp>

#include "core/Statements.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appserver::sql {

// Bound values, in the order of the placeholders. Each placeholder of a
// statement must have its own name (":a", ":b", ...), used once.
class Params {
public:
    Params& text(std::string v);
    Params& optText(const std::optional<std::string>& v);
    Params& real(double v);
    Params& integer(long long v);
    Params& null();
    void bindTo(soci::details::prepare_temp_type& pt);
    void bindTo(sqlite_api::sqlite3_stmt* statement) const;  // a kept statement (core/Statements.h)
    // As texts for a kept PostgreSQL statement: nullptr for NULL; `storage`
    // holds the texts the pointers point into (and is not to grow while
    // they are used).
    std::vector<const char*> texts(std::vector<std::string>& storage) const;

private:
    struct Slot {
        std::string s;
        double d = 0;
        long long i = 0;
        soci::indicator ind = soci::i_ok;
        enum class Kind { Text, Real, Integer } kind = Kind::Text;
    };
    // Bound by reference (bindTo) only once the last value is in; a vector
    // moves with its owner at no cost, as Params are handed down.
    std::vector<Slot> slots_;
};

enum class Col { Text, Real, DateTime, Integer };
using Row = std::vector<nlohmann::json>;

// Runs a query; each row holds one JSON value per column (null for NULL):
// Text as a string, Real as a number, DateTime as canonical ISO text,
// Integer as an integer.
std::vector<Row> select(soci::session& db, const std::string& sql, Params params, const std::vector<Col>& cols);

// Runs a query and writes its rows straight into `out` as JSON text, each an
// array of the values select would give, separated by commas: on a kept
// statement from the cursor itself, without a value tree. Answers the number
// of rows.
std::size_t selectJson(soci::session& db, const std::string& sql, Params params, const std::vector<Col>& cols,
                       std::string& out);

// Runs a statement and answers the number of rows it changed.
long long exec(soci::session& db, const std::string& sql, Params params = {});

// The expression that reads a date-time column as ISO text in this dialect.
std::string dateCol(Dialect d, std::string_view column);

// Row-lock clause for a SELECT on PostgreSQL; SQLite locks the whole database
// for writing instead (see beginWrite).
std::string forUpdate(Dialect d);
std::string forShare(Dialect d);

// False while the call may only read (a reading call of the server); true
// otherwise, also outside a server call.
bool mayWrite(soci::session& db);

// Called first by every method that writes: on SQLite it takes the database's
// write lock at once (waiting for other writers), so that what the method
// reads stays true until it commits and two writers never deadlock on a lock
// upgrade. PostgreSQL uses row locks and needs nothing here.
void beginWrite(soci::session& db);

// True when the statement failed only because another transaction held what
// it needed (a deadlock, a lock wait given up, a busy database): nothing is
// wrong with the call itself, and trying again may succeed.
bool isLockConflict(const soci::soci_error& e);

}  // namespace appserver::sql
