#include "modules/Packet.h"

#include "remote/JsonText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace appserver {

using nlohmann::json;

namespace {

const char* typeName(FieldType t) {
    switch (t) {
        case FieldType::String: return "string";
        case FieldType::FixedString: return "fixedstring";
        case FieldType::Float: return "float";
        case FieldType::DateTime: return "datetime";
        case FieldType::Integer: return "integer";
    }
    return "string";
}

bool isStringType(FieldType t) { return t == FieldType::String || t == FieldType::FixedString; }

// Ignores case byte by byte. The unsigned char casts are needed because toupper is undefined for
// negative values, which accented UTF-8 bytes can be.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A declared wire type that can carry values of the rule's type.
bool compatible(std::string_view declared, FieldType rule) {
    if (isStringType(rule)) return declared == "string" || declared == "fixedstring";
    // An integer may fill a float column because convertRow widens it to double; the reverse is
    // refused.
    if (rule == FieldType::Float) return declared == "float" || declared == "integer";
    if (rule == FieldType::Integer) return declared == "integer";
    return declared == "datetime";
}

// Wider than compatible: "boolean" is known here but fits no stored column, so it can only be
// declared for one that is not stored.
bool knownTypeName(std::string_view t) {
    return t == "string" || t == "fixedstring" || t == "float" || t == "integer" || t == "boolean" || t == "datetime";
}

[[noreturn]] void refuse(const std::string& message) { throw MethodError(message); }

// A text from the client as a message may repeat it: one printable line.
std::string printable(std::string text) {
    // Bytes from 0x80 up stay as they are, so accented UTF-8 letters survive; a line break becomes
    // '?'.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

// Maps each field of an incoming packet to the rule it names.
std::vector<std::size_t> mapFields(const json& fields, const RecordSetRules& rules, const char* what) {
    if (!fields.is_array()) refuse(std::string("O ") + what + " recebido não tem a lista de campos.");
    std::vector<std::size_t> map;
    std::vector<bool> seen(rules.columns.size(), false);
    for (const json& f : fields) {
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("type") ||
            !f["type"].is_string())
            refuse(std::string("O ") + what + " recebido tem um campo sem nome ou tipo.");
        const std::string& name = f["name"].get_ref<const std::string&>();
        const std::string& type = f["type"].get_ref<const std::string&>();
        std::size_t found = rules.columns.size();
        for (std::size_t r = 0; r < rules.columns.size(); ++r)
            if (sameName(rules.columns[r].name, name)) found = r;
        if (found == rules.columns.size())
            refuse("O campo \"" + printable(name) + "\" não pertence a este conjunto de dados; nada foi gravado.");
        if (seen[found]) refuse("O campo " + rules.columns[found].name + " aparece duas vezes; nada foi gravado.");
        seen[found] = true;
        const ColumnRule& rule = rules.columns[found];
        if (!knownTypeName(type) || (rule.stored && !compatible(type, rule.type)))
            refuse("O campo " + rule.name + " veio com o tipo \"" + printable(type) +
                   "\", que não lhe serve; nada foi gravado.");
        map.push_back(found);
    }
    return map;
}

// Puts the values in rule order through the map. With rules A, B, C, all stored, and packet fields
// C, A, the map is {2, 0}, and values [7, "x"] give "x" for A, nothing for B and 7 for C. A column
// that was not sent or is not stored stays empty, which is different from a null that was sent.
RowValues rawRow(const json& values, const std::vector<std::size_t>& map, const RecordSetRules& rules,
                 const char* what) {
    if (!values.is_array() || values.size() != map.size())
        refuse(std::string("Uma linha do ") + what + " recebido não tem um valor por campo; nada foi gravado.");
    RowValues row(rules.columns.size());
    for (std::size_t j = 0; j < map.size(); ++j)
        if (rules.columns[map[j]].stored) row[map[j]] = values[j];
    return row;
}

// Checks and converts the stored values of a raw row in place.
void convertRow(RowValues& row, const RecordSetRules& rules, bool checkWidth) {
    // A copy of the values as sent, so that an error message names the row by them even after
    // earlier columns have been converted.
    const RowValues raw = row;
    // Does not return, because refuse throws; the code after each call relies on the check having
    // passed.
    auto fail = [&](const ColumnRule& rule, const std::string& problem) {
        refuse("O campo " + rule.name + " " + problem + " (" + printable(rules.rowName(raw)) + "); nada foi gravado.");
    };
    for (std::size_t r = 0; r < rules.columns.size(); ++r) {
        // Absent and null values pass for every column; no rule about required fields is applied
        // here.
        if (!row[r] || row[r]->is_null()) continue;
        const ColumnRule& rule = rules.columns[r];
        json& v = *row[r];
        switch (rule.type) {
            case FieldType::String:
            case FieldType::FixedString: {
                if (!v.is_string()) fail(rule, "deve ser um texto");
                const std::string& text = v.get_ref<const std::string&>();
                if (text.find('\0') != std::string::npos) fail(rule, "não pode conter o caractere nulo");
                // The limit counts characters, not bytes, so accented letters cost one each. It is
                // skipped for the old values of a change.
                if (checkWidth && charCount(text) > static_cast<std::size_t>(rule.size))
                    fail(rule, "aceita no máximo " + std::to_string(rule.size) + " caracteres");
                // A code is either empty or exactly full width; shorter ones are not padded. Old
                // values are held to this too.
                if (rule.code && !text.empty() && !isCode(text, static_cast<std::size_t>(rule.size)))
                    fail(rule, "deve ter " + std::to_string(rule.size) + " dígitos");
                break;
            }
            case FieldType::Float:
                if (!v.is_number() || !std::isfinite(v.get<double>())) fail(rule, "deve ser um número");
                // Stores 5 and 5.0 alike as a double, so both give the same text in changeContent.
                v = v.get<double>();
                break;
            case FieldType::Integer:
                // Goes by the JSON number kind, so 5.0 is refused here, although argInteger would
                // take it.
                if (!v.is_number_integer()) fail(rule, "deve ser um número inteiro");
                break;
            case FieldType::DateTime: {
                if (!v.is_string()) fail(rule, "deve ser uma data");
                const std::string& text = v.get_ref<const std::string&>();
                if (text.empty()) {
                    // An empty date becomes null. The reference text points into v, so it must not
                    // be used after this assignment.
                    v = nullptr;
                    break;
                }
                const auto dt = parseDateTime(text);
                if (!dt) fail(rule, "não contém uma data válida");
                // Replaces the client's spelling with the canonical one, so later comparisons do
                // not depend on how the date was written.
                v = canonical(*dt);
                break;
            }
        }
    }
}

// The change's "id": absent or null is none; anything else must be a usable text.
std::optional<std::string> changeId(const json& change, std::size_t position) {
    const auto id = change.find("id");
    if (id == change.end() || id->is_null()) return std::nullopt;
    const std::string where = "A alteração " + std::to_string(position) + " do conjunto";
    if (!id->is_string()) refuse(where + " tem um \"id\" que não é um texto; nada foi gravado.");
    const std::string& text = id->get_ref<const std::string&>();
    if (text.empty() || charCount(text) > kMaxChangeIdLength)
        refuse(where + " tem um \"id\" vazio ou com mais de " + std::to_string(kMaxChangeIdLength) +
               " caracteres; nada foi gravado.");
    // Control characters are refused here, not replaced as in printable, so an accepted id is kept
    // exactly as sent.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            refuse(where + " tem um \"id\" com caracteres de controle; nada foi gravado.");
    return text;
}

}  // namespace

// Each row must hold its values in the order of the fields; neither order nor count is checked
// here.
nlohmann::json makePacket(const std::vector<FieldDef>& fields, std::vector<sql::Row> rows) {
    json list = json::array();
    for (const FieldDef& f : fields) {
        json field = {{"name", f.name}, {"type", typeName(f.type)}};
        if (isStringType(f.type)) field["size"] = f.size;
        list.push_back(std::move(field));
    }
    json out = json::array();
    // Parentheses matter: with braces, the JSON library may wrap the row in another array.
    for (sql::Row& r : rows) out.push_back(json(std::move(r)));
    return json{{"fields", std::move(list)}, {"rows", std::move(out)}};
}

namespace {
constexpr std::size_t kSmallAnswer = 4096;
}  // namespace

Result selectPacket(soci::session& db, const std::vector<FieldDef>& fields, const std::string& query,
                    sql::Params params) {
    namespace jt = remote::json_text;
    // Room for a small answer from the start, and for the answer's own
    // head that goes before it (Result::takeAfter): it is written without a
    // copy on its way.
    std::string out;
    out.reserve(kSmallAnswer);
    out.append(R"({"fields":[)");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out.push_back(',');
        out.append(R"({"name":)");
        jt::appendString(out, fields[i].name);
        out.append(R"(,"type":")").append(typeName(fields[i].type)).push_back('"');
        if (isStringType(fields[i].type)) {
            out.append(R"(,"size":)");
            jt::appendInteger(out, fields[i].size);
        }
        out.push_back('}');
    }
    out.append(R"(],"rows":[)");
    sql::selectJson(db, query, std::move(params), columnsOf(fields), out);
    out.append("]}");
    return Result::Text(std::move(out));
}

// The result runs parallel to fields, one entry each. A new FieldType needs a case here, or its
// column would be left out and the later ones would shift.
std::vector<sql::Col> columnsOf(const std::vector<FieldDef>& fields) {
    std::vector<sql::Col> cols;
    for (const FieldDef& f : fields) {
        switch (f.type) {
            case FieldType::String:
            case FieldType::FixedString: cols.push_back(sql::Col::Text); break;
            case FieldType::Float: cols.push_back(sql::Col::Real); break;
            case FieldType::DateTime: cols.push_back(sql::Col::DateTime); break;
            case FieldType::Integer: cols.push_back(sql::Col::Integer); break;
        }
    }
    return cols;
}

std::size_t charCount(std::string_view utf8) {
    std::size_t n = 0;
    // Skips UTF-8 continuation bytes (10xxxxxx), so "ção" takes 5 bytes but counts 3.
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// A missing argument throws, while null reads as empty text. A wrong JSON type raises
// ArgumentError; text that breaks a limit raises MethodError.
std::string argText(const Args& args, std::size_t i, std::string_view what, std::size_t width) {
    if (i >= args.size()) throw MethodError("Falta o argumento '" + std::string(what) + "'.");
    const json& v = args[i];
    if (v.is_null()) return {};
    if (!v.is_string()) throw ArgumentError("O argumento '" + std::string(what) + "' deve ser um texto.");
    std::string text = v.get<std::string>();
    if (charCount(text) > width)
        throw MethodError("O argumento '" + std::string(what) + "' aceita no máximo " + std::to_string(width) +
                          " caracteres.");
    if (text.find('\0') != std::string::npos)
        throw MethodError("O argumento '" + std::string(what) + "' não pode conter o caractere nulo.");
    return text;
}

// Comparing bytes with the width is enough, since each accepted digit is one byte.
bool isCode(std::string_view text, std::size_t width) {
    if (text.size() != width) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string argCode(const Args& args, std::size_t i, std::string_view what, std::size_t width) {
    std::string text = argText(args, i, what, width);
    // Empty text passes as "no code". With width 4, "0012" is accepted and "12" is refused.
    if (!text.empty() && !isCode(text, width))
        throw MethodError("O argumento '" + std::string(what) + "' deve ter " + std::to_string(width) + " dígitos.");
    return text;
}

std::optional<DateTime> argDate(const Args& args, std::size_t i, std::string_view what) {
    if (i >= args.size()) throw MethodError("Falta o argumento '" + std::string(what) + "'.");
    const json& v = args[i];
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) throw ArgumentError("O argumento '" + std::string(what) + "' deve ser uma data.");
    const std::string& text = v.get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    const auto dt = parseDateTime(text);
    if (!dt) throw MethodError("O argumento '" + std::string(what) + "' não é uma data válida.");
    // Years before 1900 count as no date, so the caller cannot tell them from null or empty text.
    if (dt->year < 1900) return std::nullopt;
    return dt;
}

// Returns the caller's empty value for null only; an argument missing from the list throws.
long long argInteger(const Args& args, std::size_t i, std::string_view what, long long empty) {
    if (i >= args.size()) throw MethodError("Falta o argumento '" + std::string(what) + "'.");
    const json& v = args[i];
    if (v.is_null()) return empty;
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Takes whole floats such as 3.0 and rejects 3.5. Below 1e15 a double holds every integer
        // exactly and the cast cannot overflow.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return static_cast<long long>(d);
    }
    throw ArgumentError("O argumento '" + std::string(what) + "' deve ser um número inteiro.");
}

// Matches the exact case, unlike mapFields, and reports an unknown name as a logic_error instead
// of a MethodError.
std::size_t RecordSetRules::index(std::string_view name) const {
    for (std::size_t r = 0; r < columns.size(); ++r)
        if (columns[r].name == name) return r;
    throw std::logic_error("no rule for field " + std::string(name));
}

std::vector<Change> readChangeSet(const json& delta, const RecordSetRules& rules) {
    const char* what = "conjunto de alterações";
    if (!delta.is_object() || !delta.contains("fields") || !delta.contains("changes") || !delta["changes"].is_array())
        throw ArgumentError("O conjunto de alterações recebido não é válido; nada foi gravado.");
    const std::vector<std::size_t> map = mapFields(delta["fields"], rules, what);
    std::vector<Change> changes;
    for (const json& c : delta["changes"]) {
        if (!c.is_object() || !c.contains("op") || !c["op"].is_string())
            refuse("Uma alteração recebida não informa a operação; nada foi gravado.");
        const std::string op = c["op"].get<std::string>();
        Change change{};
        // Read before the push, so the position in error messages counts from 1.
        change.id = changeId(c, changes.size() + 1);
        if (op == "insert") change.op = Change::Op::Insert;
        else if (op == "modify") change.op = Change::Op::Modify;
        else if (op == "delete") change.op = Change::Op::Delete;
        else refuse("Operação desconhecida no conjunto de alterações: \"" + printable(op) + "\"; nada foi gravado.");
        // An insert carries only new values, a delete only old ones, a modify both.
        const bool hasOld = change.op != Change::Op::Insert;
        const bool hasNew = change.op != Change::Op::Delete;
        if (hasOld) {
            if (!c.contains("old"))
                refuse("Uma alteração \"" + op + "\" veio sem os valores originais; nada foi gravado.");
            change.oldValues = rawRow(c["old"], map, rules, what);
            // No width check on the originals: a value longer than the rule allows can still be
            // the old side of a modify or delete.
            convertRow(change.oldValues, rules, false);
        }
        if (hasNew) {
            if (!c.contains("new")) refuse("Uma alteração \"" + op + "\" veio sem os valores novos; nada foi gravado.");
            change.newValues = rawRow(c["new"], map, rules, what);
            convertRow(change.newValues, rules, true);
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

// Takes the same steps as readChangeSet with no operation or id, and checks widths on every row.
std::vector<RowValues> readPacketRows(const json& packet, const RecordSetRules& rules) {
    const char* what = "pacote de dados";
    if (!packet.is_object() || !packet.contains("fields") || !packet.contains("rows") || !packet["rows"].is_array())
        throw ArgumentError("O pacote de dados recebido não é válido; nada foi gravado.");
    const std::vector<std::size_t> map = mapFields(packet["fields"], rules, what);
    std::vector<RowValues> rows;
    for (const json& r : packet["rows"]) {
        RowValues row = rawRow(r, map, rules, what);
        convertRow(row, rules, true);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string changeContent(const Change& change) {
    // The text a JSON tree [op, old, new] dumps to, each row an object of its
    // carried values by position with the keys in text order ("0", "1", "10",
    // "11", ..., "2"): one text for one content, as digests already recorded
    // were taken. Written straight from the values, without that tree.
    std::string out = "[";
    out += std::to_string(static_cast<int>(change.op));
    std::vector<std::pair<std::string, std::size_t>> keys;
    const auto carried = [&](const RowValues& row) {
        keys.clear();
        for (std::size_t r = 0; r < row.size(); ++r)
            if (row[r]) keys.emplace_back(std::to_string(r), r);
        std::sort(keys.begin(), keys.end());
        out += ",{";
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (k > 0) out += ',';
            out.append(1, '"').append(keys[k].first).append("\":");
            out += row[keys[k].second]->dump();
        }
        out += '}';
    };
    carried(change.oldValues);
    carried(change.newValues);
    out += ']';
    return out;
}

std::string textValue(const RowValues& row, std::size_t index) {
    // An index past the row throws; an absent, null or non-text value reads as empty.
    const auto& v = row.at(index);
    if (!v || !v->is_string()) return {};
    return v->get<std::string>();
}

}  // namespace appserver
