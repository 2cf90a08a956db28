#pragma once
// JSON text written straight into a growing buffer: strings escaped in one
// pass as nlohmann-json's dump escapes them (invalid UTF-8 replaced by
// U+FFFD), numbers in std::to_chars's shortest form, which may be spelled
// otherwise than the dump's (1e-04 for 0.0001) but reads back to the same
// value.
#include <string>
#include <string_view>

namespace remote::json_text {

// A quoted JSON string; a byte that does not start a well-formed UTF-8
// sequence becomes U+FFFD.
void appendString(std::string& out, std::string_view utf8);
// The shortest text that reads back as the same double, always with a
// fraction or an exponent ("12.0"); NaN and infinities as null.
void appendReal(std::string& out, double d);
void appendInteger(std::string& out, long long n);

}  // namespace remote::json_text
