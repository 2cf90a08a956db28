/*
 * Checks, measures and folds UTF-8 text for the data layer. Validation and FoldCase walk the text
 * one code point at a time through the base decoder, which reports a length of 0 for bytes it
 * cannot read. The name functions work on bytes and change ASCII letters only.
 */
#include "data/Utf8.h"

#include "base/Text.h"
#include "base/Utf8.h"

#include <cstdint>

namespace data {

namespace {

using base::utf8::DecodeOne;

char32_t FoldOne(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;  // À..Þ but ×
    if (cp >= 0x100 && cp <= 0x17F) {                            // Latin Extended-A pairs
        // In this range and the next the capitals are odd, so 0x139 becomes 0x13A; in the other
        // pairs they are even, as 0x100 to 0x101.
        if (cp >= 0x139 && cp <= 0x148) return (cp % 2 == 1) ? cp + 1 : cp;
        if (cp >= 0x179 && cp <= 0x17E) return (cp % 2 == 1) ? cp + 1 : cp;
        // The lower case of Ÿ lies back in Latin-1.
        if (cp == 0x178) return 0xFF;
        if ((cp < 0x138 || (cp >= 0x14A && cp <= 0x177)) && cp % 2 == 0) return cp + 1;
    }
    return cp;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = DecodeOne(text, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::size_t Utf8Length(std::string_view text) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped: "ção" has 5 bytes and counts 3.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string FoldCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : static_cast<char>(b);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = DecodeOne(text, i, cp);
        if (len == 0) {  // keep invalid bytes as they are
            out += text[i];
            ++i;
            continue;
        }
        base::utf8::Append(out, FoldOne(cp));
        i += len;
    }
    return out;
}

bool SameName(std::string_view a, std::string_view b) { return base::EqualsNoCase(a, b); }

// Accented letters stay as they are: "ação" becomes "AçãO".
std::string UpperName(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = AsciiUpper(c);
    return out;
}

}  // namespace data
