#pragma once
// Data packets, change sets and call arguments in the wire format of
// docs/protocol.md, checked against the record set they belong to.
#include "core/Method.h"
#include "modules/DateTime.h"
#include "modules/Sql.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appserver {

enum class FieldType { String, FixedString, Float, DateTime, Integer };

struct FieldDef {
    std::string name;
    FieldType type;
    int size = 0;  // characters, string types only
};

// A packet from rows read with the columns of `fields`, in that order.
nlohmann::json makePacket(const std::vector<FieldDef>& fields, std::vector<sql::Row> rows);
// The packet of a query whose columns are `fields`, in that order, written as
// text row by row from the database cursor (no value tree on the way).
Result selectPacket(soci::session& db, const std::vector<FieldDef>& fields, const std::string& query,
                    sql::Params params);
std::vector<sql::Col> columnsOf(const std::vector<FieldDef>& fields);

// Characters (code points) of a UTF-8 text.
std::size_t charCount(std::string_view utf8);

// ---- call arguments ------------------------------------------------------
// A text argument: a JSON string, or null read as the empty text. Longer than
// `width` characters, or holding a NUL (PostgreSQL would cut the text there),
// is refused, naming the argument.
std::string argText(const Args& args, std::size_t i, std::string_view what, std::size_t width);
// A code argument (branch, delivery, sequence): as argText, and when given,
// exactly `width` digits, as the codes are stored.
std::string argCode(const Args& args, std::size_t i, std::string_view what, std::size_t width);
// True when the text is exactly `width` ASCII digits.
bool isCode(std::string_view text, std::size_t width);
// A date argument: ISO text. null, "" and the zero date-time of the client's
// date edits (any date before 1900-01-01) mean "no date".
std::optional<DateTime> argDate(const Args& args, std::size_t i, std::string_view what);
// An integer argument (a JSON number with no fraction); null reads as `empty`.
long long argInteger(const Args& args, std::size_t i, std::string_view what, long long empty);

// ---- change sets and incoming packets -------------------------------------
// A field of a record set the server accepts: `stored` fields are written,
// the others are shown by the screen only and ignored.
struct ColumnRule {
    std::string name;
    FieldType type;
    int size = 0;
    bool stored = true;
    bool code = false;  // a code: when not empty, exactly `size` digits
};

// Values of one row by rule index; nullopt when the row does not carry the
// field. Strings stay strings, numbers doubles, date-times canonical texts.
using RowValues = std::vector<std::optional<nlohmann::json>>;

struct Change {
    enum class Op { Insert, Modify, Delete } op;
    RowValues oldValues;  // modify, delete
    RowValues newValues;  // insert, modify
    // The client's identifier of the change (see AppliedChanges.h); none when
    // the change set does not carry one.
    std::optional<std::string> id;
};

// Longest change id the server records.
inline constexpr std::size_t kMaxChangeIdLength = 100;

struct RecordSetRules {
    std::vector<ColumnRule> columns;
    // Names the row in refusals ("item 0001 da entrega ... da filial ...").
    std::function<std::string(const RowValues&)> rowName;
    std::size_t index(std::string_view name) const;  // throws std::logic_error if unknown
};

// Reads a change set: its fields must be known to the rules (matched without
// regard to case, each once), every change must have a known operation and
// rows of the right length, and every value its field's type; no text may
// hold a NUL and a code must be digits of its width; new values must fit
// their field's width; an id, when given, must be a text of 1 to
// kMaxChangeIdLength characters without control characters. Throws
// MethodError naming what is wrong.
std::vector<Change> readChangeSet(const nlohmann::json& delta, const RecordSetRules& rules);

// Reads the rows of a data packet sent by a client, with the same checks.
std::vector<RowValues> readPacketRows(const nlohmann::json& packet, const RecordSetRules& rules);

// The change's content in one canonical text (operation, then the values it
// carries by field), the same for the same change however its set was
// ordered; the applied-change digest is taken over it.
std::string changeContent(const Change& change);

// The text of a string value, "" for null or absent.
std::string textValue(const RowValues& row, std::size_t index);

}  // namespace appserver
