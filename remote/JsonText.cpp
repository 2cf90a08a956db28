#include "remote/JsonText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/Utf8.h"

namespace remote::json_text {

namespace {

// The bytes that go into a JSON string as they are.
constexpr auto kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return t;
}();

bool plain(unsigned char c) { return kPlain[c]; }

// Eight bytes at a time while none of them needs a look of its own (a
// control character, a quote, a backslash or a byte of a longer sequence).
bool plainWord(const char* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const auto zeroIn = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    const std::uint64_t below = (w - ones * 0x20) & ~w & highs;
    return ((w & highs) | below | zeroIn(w ^ (ones * '"')) | zeroIn(w ^ (ones * '\\'))) == 0;
}

std::size_t plainRun(std::string_view s, std::size_t from) {
    while (from + 8 <= s.size() && plainWord(s.data() + from)) from += 8;
    while (from < s.size() && plain(static_cast<unsigned char>(s[from]))) ++from;
    return from;
}

// Quantities and prices mostly have a few decimal places: such a value is
// written as std::to_chars writes it without its general (and slow) search
// for the shortest digits. A value d = m / 10^k for a whole m, with k of at
// most kPlaces and |d| < 2^52 / 10^k, has no other decimal of at most k places
// within half a unit of its last place, so m with its point is the shortest
// text that reads back as d. False, with nothing written, for any other value
// and wherever to_chars would choose the exponent form (1e-04).
bool appendShortDecimal(std::string& out, double d) {
    constexpr int kPlaces = 4;
    constexpr double kPowers[] = {1, 10, 100, 1000, 10000};
    const double magnitude = std::fabs(d);
    if (d == 0 || !(magnitude < 4503599627370496.0 / kPowers[kPlaces])) return false;  // 2^52
    for (int k = 0; k <= kPlaces; ++k) {
        const double scaled = d * kPowers[k];
        if (scaled != std::trunc(scaled) || scaled / kPowers[k] != d) continue;
        const auto m = static_cast<long long>(std::fabs(scaled));
        if (k > 0 && m % 10 == 0) return false;  // a shorter form exists: leave it to to_chars
        char digits[24];
        const char* const end = std::to_chars(digits, digits + sizeof digits, m).ptr;
        const auto n = static_cast<int>(end - digits);
        int zeros = 0;  // trailing, of a whole number
        while (k == 0 && zeros < n - 1 && end[-1 - zeros] == '0') ++zeros;
        const int significant = n - zeros;
        const int exponentForm = significant + (significant > 1 ? 1 : 0) + 4;  // "d.ddde-XX", exponent below 100
        const int fixedForm = k == 0 ? n : std::max(n, k + 1) + 1;
        if (fixedForm > exponentForm) return false;
        const std::string_view text(digits, static_cast<std::size_t>(n));
        const auto places = static_cast<std::size_t>(k);
        if (d < 0) out.push_back('-');
        if (k == 0) {
            out.append(text).append(".0");
        } else if (text.size() > places) {
            out.append(text.substr(0, text.size() - places)).push_back('.');
            out.append(text.substr(text.size() - places));
        } else {
            out.append("0.").append(places - text.size(), '0').append(text);
        }
        return true;
    }
    return false;
}

}  // namespace

void appendString(std::string& out, std::string_view s) {
    std::size_t i = plainRun(s, 0);
    if (i == s.size()) {  // most texts: nothing to escape or check
        out.push_back('"');
        out.append(s);
        out.push_back('"');
        return;
    }
    out.push_back('"');
    out.append(s.data(), i);
    while (i < s.size()) {
        const std::size_t run = plainRun(s, i);
        out.append(s.data() + i, run - i);
        i = run;
        if (i == s.size()) break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            char32_t cp = 0;
            const std::size_t n = base::utf8::DecodeOne(s, i, cp);
            if (n == 0) {
                out.append("\xEF\xBF\xBD");
                ++i;
            } else {
                out.append(s.data() + i, n);
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default: {
                static const char* const hex = "0123456789abcdef";
                const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(esc, sizeof esc);
            }
        }
        ++i;
    }
    out.push_back('"');
}

void appendReal(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    if (appendShortDecimal(out, d)) return;
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    out.append(text);
    if (text.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

void appendInteger(std::string& out, long long n) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

}  // namespace remote::json_text
