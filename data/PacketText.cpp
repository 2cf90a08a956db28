// Data packets read straight from their text with simdjson's On-Demand API:
// one pass in document order, values read in place, no tree.
#include "data/Packet.h"

#include <cmath>
#include <limits>
#include <optional>

#include <simdjson.h>

#include "data/Errors.h"
#include "data/Utf8.h"

namespace data {

namespace od = simdjson::ondemand;

namespace {

const std::string kPacket = "Pacote de dados";

[[noreturn]] void Invalid(const std::string& what) { throw EDatabaseError(kPacket + " inválido: " + what + "."); }

// A malformed document surfaces as an error of whatever is read next.
[[noreturn]] void NotJson() { Invalid("não é JSON"); }

template <class T>
T Take(simdjson::simdjson_result<T> r) {
    T v;
    if (std::move(r).get(v) != simdjson::SUCCESS) NotJson();
    return v;
}

od::json_type TypeOf(od::value& v) {
    od::json_type t;
    if (v.type().get(t) != simdjson::SUCCESS) NotJson();
    return t;
}

// Reads one value for a field onto the end of `row`, built in place; throws
// EDatabaseError with a short reason, as DecodeValue.
void ReadValue(od::value& v, const FieldDesc& f, Row& row) {
    const od::json_type t = TypeOf(v);
    if (t == od::json_type::null) {
        if (!Take(v.is_null())) NotJson();
        row.emplace_back();
        return;
    }
    switch (f.type) {
        case ftString:
        case ftFixedChar: {
            if (t != od::json_type::string) throw EDatabaseError("esperava um texto");
            const std::string_view s = Take(v.get_string());
            // The parser has checked the whole text is UTF-8.
            if (f.size > 0 && s.size() > static_cast<std::size_t>(f.size) &&
                Utf8Length(s) > static_cast<std::size_t>(f.size))
                throw EDatabaseError("texto maior que " + std::to_string(f.size) + " caracteres");
            row.emplace_back(s);
            return;
        }
        case ftFloat: {
            if (t != od::json_type::number) throw EDatabaseError("esperava um número");
            double d = 0;
            if (v.get_double().get(d) != simdjson::SUCCESS || !std::isfinite(d))
                throw EDatabaseError("número não finito");
            row.emplace_back(d);
            return;
        }
        case ftInteger: {
            if (t != od::json_type::number) throw EDatabaseError("esperava um inteiro");
            od::number_type nt;
            if (v.get_number_type().get(nt) != simdjson::SUCCESS) throw EDatabaseError("esperava um inteiro");
            if (nt == od::number_type::unsigned_integer) throw EDatabaseError("inteiro fora do intervalo");
            if (nt != od::number_type::signed_integer) throw EDatabaseError("esperava um inteiro");
            row.emplace_back(static_cast<long long>(Take(v.get_int64())));
            return;
        }
        case ftBoolean: {
            if (t != od::json_type::boolean) throw EDatabaseError("esperava true ou false");
            row.emplace_back(Take(v.get_bool()));
            return;
        }
        case ftDateTime: {
            if (t != od::json_type::string) throw EDatabaseError("esperava uma data no formato ISO");
            const std::string_view s = Take(v.get_string());
            const auto d = DateTime::TryParseIso(s);
            if (!d) throw EDatabaseError("data inválida \"" + std::string(s) + "\"");
            row.emplace_back(*d);
            return;
        }
    }
    throw EDatabaseError("tipo desconhecido");
}

// Names and type names are read as views into the parser's buffer, which
// lasts as long as the document; only a field's own name is copied, and the
// place of a field is only spelled out when something is wrong with it.
std::vector<FieldDesc> ReadFields(od::value list) {
    if (TypeOf(list) != od::json_type::array) Invalid("\"fields\" não é uma lista");
    std::vector<FieldDesc> out;
    out.reserve(32);
    for (auto item : Take(list.get_array())) {
        od::value f = Take(std::move(item));
        const auto where = [&out] { return "campo " + std::to_string(out.size() + 1); };
        if (TypeOf(f) != od::json_type::object) Invalid(where() + ": não é um objeto");
        std::string_view name;  // empty: none
        std::string_view type;
        bool typed = false;
        std::int64_t size = 0;
        bool sizeOk = false;
        for (auto member : Take(f.get_object())) {
            od::field m = Take(std::move(member));
            const std::string_view key = Take(m.unescaped_key());
            od::value v = m.value();
            if (key == "name") {
                name = {};
                if (TypeOf(v) == od::json_type::string) name = Take(v.get_string());
            } else if (key == "type") {
                typed = TypeOf(v) == od::json_type::string;
                type = typed ? Take(v.get_string()) : std::string_view();
            } else if (key == "size") {
                od::number_type nt;
                sizeOk = TypeOf(v) == od::json_type::number && v.get_number_type().get(nt) == simdjson::SUCCESS &&
                         nt == od::number_type::signed_integer && v.get_int64().get(size) == simdjson::SUCCESS;
            }
        }
        if (name.empty()) Invalid(where() + ": sem nome");
        FieldDesc d;
        d.name = std::string(name);
        if (!typed) Invalid("campo '" + d.name + "': sem tipo");
        const auto t = FieldTypeFromName(type);
        if (!t) Invalid("campo '" + d.name + "': tipo \"" + std::string(type) + "\" desconhecido");
        d.type = *t;
        if (IsStringType(d.type)) {
            if (!sizeOk || size <= 0 || size > std::numeric_limits<int>::max())
                Invalid("campo '" + d.name + "': tamanho ausente ou inválido");
            d.size = static_cast<int>(size);
        }
        for (const FieldDesc& other : out)
            if (SameName(other.name, d.name)) Invalid("campo '" + d.name + "' repetido");
        out.push_back(std::move(d));
    }
    return out;
}

Row ReadRow(od::value v, const std::vector<FieldDesc>& fields, std::size_t index) {
    // Named only when something is wrong: most rows are not.
    const auto where = [index] { return "linha " + std::to_string(index); };
    if (TypeOf(v) != od::json_type::array) Invalid(where() + ": não é uma lista de valores");
    Row row;
    row.reserve(fields.size());
    std::size_t i = 0;
    for (auto item : Take(v.get_array())) {
        od::value value = Take(std::move(item));
        if (i < fields.size()) {
            try {
                ReadValue(value, fields[i], row);
            } catch (const EDatabaseError& e) {
                Invalid(where() + ", campo '" + fields[i].name + "': " + e.what());
            }
        }
        ++i;
    }
    if (i != fields.size())
        Invalid(where() + ": esperava " + std::to_string(fields.size()) + " valores, há " + std::to_string(i));
    return row;
}

// A string's spare capacity is the parser's padding when there is enough of it.
simdjson::padded_string_view Padded(const std::string& text, simdjson::padded_string& copy) {
    if (text.capacity() >= text.size() + simdjson::SIMDJSON_PADDING)
        return simdjson::padded_string_view(text.data(), text.size(), text.capacity());
    copy = simdjson::padded_string(text);
    return copy;
}

void ReadRows(od::value rows, Packet& p) {
    if (TypeOf(rows) != od::json_type::array) Invalid("\"rows\" não é uma lista");
    p.rows.clear();
    for (auto item : Take(rows.get_array()))
        p.rows.push_back(ReadRow(Take(std::move(item)), p.fields, p.rows.size() + 1));
}

static_assert(kPacketTextPadding >= simdjson::SIMDJSON_PADDING);

// `end` null: nothing may follow the packet; else the packet's end is put there.
Packet Decode(simdjson::padded_string_view text, std::size_t* end) {
    thread_local od::parser parser;
    od::document doc;
    if (parser.iterate(text).get(doc) != simdjson::SUCCESS) NotJson();
    od::json_type top;
    if (doc.type().get(top) != simdjson::SUCCESS) NotJson();
    if (top != od::json_type::object) Invalid("não é um objeto JSON");
    Packet p;
    // One walk in document order; rows that come before their fields (or a
    // key named twice, the last one counting) take a second walk.
    int fieldsAt = -1;
    int rowsAt = -1;
    int rowsReadAt = -1;
    int at = 0;
    for (auto member : Take(doc.get_object())) {
        od::field m = Take(std::move(member));
        const std::string_view key = Take(m.unescaped_key());
        if (key == "fields") {
            p.fields = ReadFields(m.value());
            fieldsAt = at;
        } else if (key == "rows") {
            rowsAt = at;
            if (fieldsAt >= 0) {
                ReadRows(m.value(), p);
                rowsReadAt = at;
            }
        }
        ++at;
    }
    const char* after = nullptr;
    const simdjson::error_code where = doc.current_location().get(after);
    if (end == nullptr) {
        // Nothing may follow the packet object.
        if (where != simdjson::OUT_OF_BOUNDS) NotJson();
    } else if (where == simdjson::OUT_OF_BOUNDS) {
        *end = text.size();
    } else if (where == simdjson::SUCCESS) {
        *end = static_cast<std::size_t>(after - text.data());
    } else {
        NotJson();
    }
    if (fieldsAt < 0) Invalid("falta a chave \"fields\"");
    if (rowsAt < 0) Invalid("falta a chave \"rows\"");
    if (rowsReadAt != rowsAt || fieldsAt > rowsAt) {
        doc.rewind();
        at = 0;
        for (auto member : Take(doc.get_object())) {
            od::field m = Take(std::move(member));
            if (at++ == rowsAt) ReadRows(m.value(), p);
        }
    }
    return p;
}

}  // namespace

Packet DecodePacketText(const std::string& text) {
    simdjson::padded_string copy;
    return Decode(Padded(text, copy), nullptr);
}

Packet DecodePacketPrefix(std::string_view text, std::size_t& end) {
    return Decode(simdjson::padded_string_view(text.data(), text.size(), text.size() + kPacketTextPadding), &end);
}

std::optional<std::size_t> ReadPacketPrefix(std::string_view text, std::optional<Packet>& into) {
    try {
        std::size_t end = 0;
        into = DecodePacketPrefix(text, end);
        return end;
    } catch (const EDatabaseError&) {
        return std::nullopt;
    }
}

}  // namespace data
