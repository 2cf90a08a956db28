#pragma once
// Small rules both ends of the wire share (internal to the remote library).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace remote::wire {

// Deepest array/object nesting accepted in a body. Real packets nest three
// levels; the bound keeps recursive walks of a hostile body off the stack.
inline constexpr std::size_t kMaxNesting = 64;

// True when no array or object in the JSON text nests deeper than maxDepth.
// Looks only at brackets outside strings; the parser judges the rest.
bool nestingWithin(std::string_view text, std::size_t maxDepth = kMaxNesting);

// A module or method name that can travel as one path segment as it is.
bool validName(std::string_view name);

// Text from outside made safe for a one-line log: control characters and
// bytes that are not UTF-8 become '?', and anything past maxChars is cut and
// marked.
std::string cleanForLog(std::string_view text, std::size_t maxChars = 120);

// The answer's "args": an object of the arguments the call changed, by their
// position ({"1": "0000000124"}), {} when it changed none.
void appendChangedArgs(std::string& out, const std::vector<nlohmann::json>& before,
                       const std::vector<nlohmann::json>& after);

inline constexpr const char* kJsonType = "application/json; charset=utf-8";

}  // namespace remote::wire
