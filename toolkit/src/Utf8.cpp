/*
 * Converts between UTF-8 and code points and offers counting, slicing and simple case mapping on
 * top of that. The string versions decode, work on single code points and encode again, so
 * positions and lengths are never in bytes.
 */
#include "tk/Utf8.h"

#include "base/Utf8.h"

namespace tk::utf8 {

std::u32string Decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = base::utf8::DecodeOne(text, i, cp);
        out.push_back(len == 0 ? base::utf8::kReplacement : cp);
        // An undecodable byte becomes one replacement character and advances by one, so the loop
        // always ends.
        i += len == 0 ? 1 : len;
    }
    return out;
}

std::string Encode(char32_t c) {
    std::string out;
    base::utf8::Append(out, c);
    return out;
}

std::string Encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) out += Encode(c);
    return out;
}

std::size_t Length(std::string_view text) { return Decode(text).size(); }

std::string Sub(std::string_view text, std::size_t start, std::size_t count) {
    const std::u32string all = Decode(text);
    // A start beyond the end gives an empty result, where substr would throw.
    if (start >= all.size()) return {};
    return Encode(std::u32string_view(all).substr(start, count));
}

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool IsLetter(char32_t c) {
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) return true;
    // Covers accented Latin letters; the two exceptions are the multiplication and division signs.
    return c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7;
}

char32_t ToUpper(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 32;
    // Upper and lower case lie 32 apart here, as in 0xE9 to 0xC9. 0xFF is left out because its
    // capital lies elsewhere.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    return c;
}

char32_t ToLower(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

std::string ToUpper(std::string_view text) {
    std::u32string s = Decode(text);
    for (char32_t& c : s) c = ToUpper(c);
    return Encode(s);
}

std::string ToLower(std::string_view text) {
    std::u32string s = Decode(text);
    for (char32_t& c : s) c = ToLower(c);
    return Encode(s);
}

}  // namespace tk::utf8
