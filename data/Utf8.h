#pragma once
// Small UTF-8 helpers: field sizes count code points, and look-ups compare
// text without regard to letter case (ASCII and the Latin letters that
// Portuguese uses).
#include <cstddef>
#include <string>
#include <string_view>

namespace data {

bool IsValidUtf8(std::string_view text);

// Number of code points; the text must be valid UTF-8.
std::size_t Utf8Length(std::string_view text);

// Lower-case form for comparisons (ASCII, Latin-1 and Latin Extended-A).
std::string FoldCase(std::string_view text);

// ASCII-only case-insensitive equality, for identifiers (field and
// parameter names).
bool SameName(std::string_view a, std::string_view b);
std::string UpperName(std::string_view name);

}  // namespace data
