#include "data/Packet.h"

#include <cmath>
#include <limits>

#include "data/Errors.h"
#include "data/Utf8.h"

namespace data {

using nlohmann::json;

namespace {

[[noreturn]] void Invalid(const std::string& what, const std::string& kind) {
    throw EDatabaseError(kind + " inválido: " + what + ".");
}

const json& Member(const json& obj, const char* key, const std::string& kind) {
    const auto it = obj.find(key);
    if (it == obj.end()) Invalid(std::string("falta a chave \"") + key + "\"", kind);
    return *it;
}

Row DecodeRow(const json& j, const std::vector<FieldDesc>& fields, const std::string& where, const std::string& kind) {
    if (!j.is_array()) Invalid(where + ": não é uma lista de valores", kind);
    if (j.size() != fields.size())
        Invalid(where + ": esperava " + std::to_string(fields.size()) + " valores, há " + std::to_string(j.size()),
                kind);
    Row row;
    row.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        try {
            row.push_back(DecodeValue(j[i], fields[i]));
        } catch (const EDatabaseError& e) {
            Invalid(where + ", campo '" + fields[i].name + "': " + e.what(), kind);
        }
    }
    return row;
}

json EncodeRow(const Row& row, const std::vector<FieldDesc>& fields) {
    json out = json::array();
    for (std::size_t i = 0; i < fields.size(); ++i) out.push_back(EncodeValue(row.at(i), fields[i].type));
    return out;
}

std::vector<FieldDesc> DecodeFieldsAs(const json& j, const std::string& kind) {
    if (!j.is_array()) Invalid("\"fields\" não é uma lista", kind);
    std::vector<FieldDesc> out;
    out.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        const json& f = j[i];
        const std::string where = "campo " + std::to_string(i + 1);
        if (!f.is_object()) Invalid(where + ": não é um objeto", kind);
        const auto name = f.find("name");
        if (name == f.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
            Invalid(where + ": sem nome", kind);
        FieldDesc d;
        d.name = name->get<std::string>();
        if (!IsValidUtf8(d.name)) Invalid(where + ": nome não é UTF-8 válido", kind);
        const auto type = f.find("type");
        if (type == f.end() || !type->is_string()) Invalid("campo '" + d.name + "': sem tipo", kind);
        const auto t = FieldTypeFromName(type->get_ref<const std::string&>());
        if (!t) Invalid("campo '" + d.name + "': tipo \"" + type->get<std::string>() + "\" desconhecido", kind);
        d.type = *t;
        if (IsStringType(d.type)) {
            const auto size = f.find("size");
            if (size == f.end() || !size->is_number_integer() || size->get<std::int64_t>() <= 0 ||
                size->get<std::int64_t>() > std::numeric_limits<int>::max())
                Invalid("campo '" + d.name + "': tamanho ausente ou inválido", kind);
            d.size = size->get<int>();
        }
        for (const FieldDesc& other : out)
            if (SameName(other.name, d.name)) Invalid("campo '" + d.name + "' repetido", kind);
        out.push_back(std::move(d));
    }
    return out;
}

const std::string kPacket = "Pacote de dados";
const std::string kChangeSet = "Conjunto de alterações";

}  // namespace

const char* ChangeOpName(ChangeOp op) {
    switch (op) {
        case ChangeOp::Insert: return "insert";
        case ChangeOp::Modify: return "modify";
        case ChangeOp::Delete: return "delete";
    }
    return "";
}

json EncodeValue(const Value& v, TFieldType type) {
    if (v.IsNull()) return nullptr;
    switch (type) {
        case ftString:
        case ftFixedChar: return v.Str();
        case ftFloat: {
            const double d = v.Float();
            if (!std::isfinite(d)) throw EDatabaseError("Valor numérico não finito.");
            return d;
        }
        case ftInteger: return v.Int();
        case ftBoolean: return v.Bool();
        case ftDateTime: return v.Date().ToIso();
    }
    return nullptr;
}

Value DecodeValue(const json& j, const FieldDesc& f) {
    if (j.is_null()) return Value();
    switch (f.type) {
        case ftString:
        case ftFixedChar: {
            if (!j.is_string()) throw EDatabaseError("esperava um texto");
            const auto& s = j.get_ref<const std::string&>();
            if (!IsValidUtf8(s)) throw EDatabaseError("texto não é UTF-8 válido");
            if (f.size > 0 && Utf8Length(s) > static_cast<std::size_t>(f.size))
                throw EDatabaseError("texto maior que " + std::to_string(f.size) + " caracteres");
            return Value(s);
        }
        case ftFloat: {
            if (!j.is_number()) throw EDatabaseError("esperava um número");
            const double d = j.get<double>();
            if (!std::isfinite(d)) throw EDatabaseError("número não finito");
            return Value(d);
        }
        case ftInteger: {
            if (j.is_number_unsigned()) {
                if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    throw EDatabaseError("inteiro fora do intervalo");
                return Value(static_cast<long long>(j.get<std::uint64_t>()));
            }
            if (!j.is_number_integer()) throw EDatabaseError("esperava um inteiro");
            return Value(static_cast<long long>(j.get<std::int64_t>()));
        }
        case ftBoolean:
            if (!j.is_boolean()) throw EDatabaseError("esperava true ou false");
            return Value(j.get<bool>());
        case ftDateTime: {
            if (!j.is_string()) throw EDatabaseError("esperava uma data no formato ISO");
            const auto d = DateTime::TryParseIso(j.get_ref<const std::string&>());
            if (!d) throw EDatabaseError("data inválida \"" + j.get<std::string>() + "\"");
            return Value(*d);
        }
    }
    throw EDatabaseError("tipo desconhecido");
}

json EncodeFields(const std::vector<FieldDesc>& fields) {
    json out = json::array();
    for (const FieldDesc& f : fields) {
        json d = {{"name", f.name}, {"type", FieldTypeName(f.type)}};
        if (IsStringType(f.type)) d["size"] = f.size;
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<FieldDesc> DecodeFields(const json& j) { return DecodeFieldsAs(j, kPacket); }

json EncodePacket(const Packet& p) {
    json rows = json::array();
    for (const Row& r : p.rows) rows.push_back(EncodeRow(r, p.fields));
    return {{"fields", EncodeFields(p.fields)}, {"rows", std::move(rows)}};
}

Packet DecodePacket(const json& j) {
    if (!j.is_object()) Invalid("não é um objeto JSON", kPacket);
    Packet p;
    p.fields = DecodeFieldsAs(Member(j, "fields", kPacket), kPacket);
    const json& rows = Member(j, "rows", kPacket);
    if (!rows.is_array()) Invalid("\"rows\" não é uma lista", kPacket);
    p.rows.reserve(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        p.rows.push_back(DecodeRow(rows[r], p.fields, "linha " + std::to_string(r + 1), kPacket));
    return p;
}

json EncodeChangeSet(const ChangeSet& c) {
    json changes = json::array();
    for (const Change& ch : c.changes) {
        json e = {{"id", ch.id}, {"op", ChangeOpName(ch.op)}};
        if (ch.op != ChangeOp::Insert) e["old"] = EncodeRow(ch.oldValues, c.fields);
        if (ch.op != ChangeOp::Delete) e["new"] = EncodeRow(ch.newValues, c.fields);
        changes.push_back(std::move(e));
    }
    return {{"fields", EncodeFields(c.fields)}, {"changes", std::move(changes)}};
}

ChangeSet DecodeChangeSet(const json& j) {
    if (!j.is_object()) Invalid("não é um objeto JSON", kChangeSet);
    ChangeSet c;
    c.fields = DecodeFieldsAs(Member(j, "fields", kChangeSet), kChangeSet);
    const json& changes = Member(j, "changes", kChangeSet);
    if (!changes.is_array()) Invalid("\"changes\" não é uma lista", kChangeSet);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const json& e = changes[i];
        const std::string where = "alteração " + std::to_string(i + 1);
        if (!e.is_object()) Invalid(where + ": não é um objeto", kChangeSet);
        Change ch;
        const auto id = e.find("id");
        if (id == e.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
            Invalid(where + ": sem \"id\"", kChangeSet);
        ch.id = id->get<std::string>();
        const auto op = e.find("op");
        const std::string opName = (op != e.end() && op->is_string()) ? op->get<std::string>() : "";
        if (opName == "insert") ch.op = ChangeOp::Insert;
        else if (opName == "modify") ch.op = ChangeOp::Modify;
        else if (opName == "delete") ch.op = ChangeOp::Delete;
        else Invalid(where + ": operação \"" + opName + "\" desconhecida", kChangeSet);
        if (ch.op != ChangeOp::Insert)
            ch.oldValues = DecodeRow(Member(e, "old", kChangeSet), c.fields, where + " (old)", kChangeSet);
        if (ch.op != ChangeOp::Delete)
            ch.newValues = DecodeRow(Member(e, "new", kChangeSet), c.fields, where + " (new)", kChangeSet);
        c.changes.push_back(std::move(ch));
    }
    return c;
}

}  // namespace data
