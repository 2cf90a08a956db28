#pragma once
// The protocol's JSON bodies read with simdjson's On-Demand API, in one pass
// in document order, without a tree of the whole body (internal to the
// remote library).
#include "remote/Client.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace remote::json_read {

// A call's answer as it came.
struct Answer {
    std::optional<bool> ok;
    std::optional<std::string> error;
    std::optional<std::string> change;  // a refusal's change id, when it names one
    std::optional<nlohmann::json> result;
    std::string resultText;    // packetAsText: an object or array result as its text, padded for a parser
    bool packetRead = false;   // packetAnswer: the packet went to the reader
    bool okNamed = false;      // "ok" came, whatever its value
    bool resultNamed = false;  // "result" came, whatever its value
    std::optional<std::vector<nlohmann::json>> args;                             // every argument, in order
    std::optional<std::vector<std::pair<std::size_t, nlohmann::json>>> changed;  // only those changed
};

// The spare room after a body that lets the reader parse it in place.
inline constexpr std::size_t kPadding = kPacketReaderPadding;

// nullopt when the body is not one JSON object. A body whose capacity leaves
// kPadding bytes free after it is read in place, any other from a copy.
// A packet result becomes the body itself, cut to the packet's text.
std::optional<Answer> answer(std::string body, bool packetAsText);

// An answer of the shape our server writes, {"ok":true,"result":{...},...},
// whose packet `reader` reads and validates; the rest after it is read alone.
// So the packet is scanned once, not once here and again by its reader.
// nullopt for a body of any other shape, or when the reader or the rest
// refuses it: the caller then reads the body with answer(), as if there
// were no reader, and gets the same outcome and messages.
std::optional<Answer> packetAnswer(const std::string& body, const PacketReader& reader);

// The arguments of a well-formed call body, {"args": [...]} and nothing
// else; nullopt for any other body, which the caller then judges in full.
// Plain values are read in place; an argument that is an object or array
// (a packet, a change set) becomes a tree of its own.
std::optional<std::vector<nlohmann::json>> callArgs(const std::string& body);

}  // namespace remote::json_read
