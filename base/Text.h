#pragma once
// Small text helpers every layer shares (std only, header-only): trimming
// and ASCII case-insensitive comparison. Bytes of UTF-8 sequences are never
// blanks and compare as they are.
#include <algorithm>
#include <string>
#include <string_view>

namespace base {

// Blanks as most inputs mean them: space, tab and the line ends.
inline constexpr std::string_view kBlanks = " \t\r\n\f\v";

// `s` without the leading and trailing characters of `blanks`.
constexpr std::string_view Trim(std::string_view s, std::string_view blanks = kBlanks) {
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// `s` without the leading and trailing characters for which `blank(c)` holds.
template <class Pred>
constexpr std::string_view TrimIf(std::string_view s, Pred blank) {
    while (!s.empty() && blank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal but for the case of ASCII letters.
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// ASCII letters in lower case, every other byte as it is.
inline std::string AsciiLowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

}  // namespace base
