// UTF-8 helpers: the toolkit keeps text as UTF-8 std::string and counts caret
// positions in code points.
#pragma once

#include <string>
#include <string_view>

namespace tk::utf8 {

// Decodes UTF-8; malformed bytes become U+FFFD, never an error.
std::u32string Decode(std::string_view text);
std::string Encode(std::u32string_view text);
std::string Encode(char32_t c);
// Number of code points.
std::size_t Length(std::string_view text);
// Code points [start, start + count) of text.
std::string Sub(std::string_view text, std::size_t start, std::size_t count = std::u32string::npos);

// Letter test and case mapping for ASCII and Latin-1 letters.
bool IsLetter(char32_t c);
bool IsDigit(char32_t c);
char32_t ToUpper(char32_t c);
char32_t ToLower(char32_t c);
std::string ToUpper(std::string_view text);
std::string ToLower(std::string_view text);

}  // namespace tk::utf8
