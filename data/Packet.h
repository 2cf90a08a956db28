#pragma once
// The JSON codec of data packets and change sets (docs/protocol.md). Every
// decoder checks the whole input and throws EDatabaseError, naming the field
// or row at fault, before anything is used.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/Field.h"
#include "data/Value.h"

namespace data {

struct FieldDesc {
    std::string name;
    TFieldType type = ftString;
    int size = 0;  // characters, for text types
    bool operator==(const FieldDesc&) const = default;
};

using Row = std::vector<Value>;

struct Packet {
    std::vector<FieldDesc> fields;
    std::vector<Row> rows;
};

enum class ChangeOp { Insert, Modify, Delete };
const char* ChangeOpName(ChangeOp op);  // "insert", "modify", "delete"

struct Change {
    std::string id;
    ChangeOp op = ChangeOp::Insert;
    Row oldValues;  // modify, delete: the row as the server last gave it
    Row newValues;  // insert, modify: the whole new row
};

struct ChangeSet {
    std::vector<FieldDesc> fields;
    std::vector<Change> changes;
};

// A value of the given field type as JSON; the value must already be of
// that type (or null).
nlohmann::json EncodeValue(const Value& v, TFieldType type);
// Reads one value for a field; throws EDatabaseError with a short reason.
Value DecodeValue(const nlohmann::json& j, const FieldDesc& field);

nlohmann::json EncodeFields(const std::vector<FieldDesc>& fields);
std::vector<FieldDesc> DecodeFields(const nlohmann::json& j);

nlohmann::json EncodePacket(const Packet& p);
Packet DecodePacket(const nlohmann::json& j);
// The same packet read straight from its JSON text, without a tree: the same
// checks and messages as DecodePacket, and text that is not JSON is refused.
// A string whose capacity leaves the parser's padding free is read in place.
Packet DecodePacketText(const std::string& text);
// The bytes after a text that DecodePacketPrefix may read (never uses).
inline constexpr std::size_t kPacketTextPadding = 64;
// A packet at the start of `text`, whose kPacketTextPadding bytes after its
// end must be readable; other text may follow the packet, and `end` is set
// to where the packet ends. The same checks and messages as DecodePacketText.
Packet DecodePacketPrefix(std::string_view text, std::size_t& end);
// DecodePacketPrefix as an answer's packet reader: the packet goes into
// `into` and its end is answered; a text it refuses answers nothing, for the
// caller to read the whole answer again and give the usual message.
std::optional<std::size_t> ReadPacketPrefix(std::string_view text, std::optional<Packet>& into);

nlohmann::json EncodeChangeSet(const ChangeSet& c);
ChangeSet DecodeChangeSet(const nlohmann::json& j);

}  // namespace data
