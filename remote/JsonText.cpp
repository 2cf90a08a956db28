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

// Room for any double's text: to_chars's shortest form is at most 24
// characters, and ".0" may follow.
constexpr std::size_t kRealMax = 32;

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
// Writes into `p` (room for kRealMax); answers the end, or nullptr with
// nothing written.
char* writeShortDecimal(char* p, double d) {
    constexpr int kPlaces = 4;
    constexpr double kPowers[] = {1, 10, 100, 1000, 10000};
    const double magnitude = std::fabs(d);
    if (d == 0 || !(magnitude < 4503599627370496.0 / kPowers[kPlaces])) return nullptr;  // 2^52
    for (int k = 0; k <= kPlaces; ++k) {
        const double scaled = d * kPowers[k];
        if (scaled != std::trunc(scaled) || scaled / kPowers[k] != d) continue;
        const auto m = static_cast<long long>(std::fabs(scaled));
        if (k > 0 && m % 10 == 0) return nullptr;  // a shorter form exists: leave it to to_chars
        char digits[24];
        const char* const end = std::to_chars(digits, digits + sizeof digits, m).ptr;
        const auto n = static_cast<int>(end - digits);
        int zeros = 0;  // trailing, of a whole number
        while (k == 0 && zeros < n - 1 && end[-1 - zeros] == '0') ++zeros;
        const int significant = n - zeros;
        const int exponentForm = significant + (significant > 1 ? 1 : 0) + 4;  // "d.ddde-XX", exponent below 100
        const int fixedForm = k == 0 ? n : std::max(n, k + 1) + 1;
        if (fixedForm > exponentForm) return nullptr;
        const auto put = [&p](const char* from, int count) {
            std::memcpy(p, from, static_cast<std::size_t>(count));
            p += count;
        };
        if (d < 0) *p++ = '-';
        if (k == 0) {
            put(digits, n);
            put(".0", 2);
        } else if (n > k) {
            put(digits, n - k);
            *p++ = '.';
            put(digits + n - k, k);
        } else {
            put("0.", 2);
            for (int z = n; z < k; ++z) *p++ = '0';
            put(digits, n);
        }
        return p;
    }
    return nullptr;
}

// The text of appendReal, written into `p` (room for kRealMax); its end.
char* writeReal(char* p, double d) {
    if (!std::isfinite(d)) {
        std::memcpy(p, "null", 4);
        return p + 4;
    }
    if (char* const end = writeShortDecimal(p, d)) return end;
    char* const end = std::to_chars(p, p + kRealMax - 2, d).ptr;
    if (std::find_if(p, end, [](char c) { return c == '.' || c == 'e'; }) != end) return end;
    std::memcpy(end, ".0", 2);
    return end + 2;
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
    char buf[kRealMax];
    out.append(buf, static_cast<std::size_t>(writeReal(buf, d) - buf));
}

void appendInteger(std::string& out, long long n) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void RowText::string(std::string_view s) {
    const std::size_t n = s.size();
    if (n > kShortText || !room(n + 2)) {
        flush();
        appendString(out_, s);
        return;
    }
    // Copied a word at a time while every byte goes as it is; a text that
    // needs more than that is written by appendString instead.
    char* const to = buf_ + used_ + 1;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (!plainWord(s.data() + i)) return fallback(s);
        std::memcpy(to + i, s.data() + i, 8);
    }
    if (i < n) {
        if (n >= 8) {  // the last word, overlapping the one before
            if (!plainWord(s.data() + n - 8)) return fallback(s);
            std::memcpy(to + n - 8, s.data() + n - 8, 8);
        } else {
            for (; i < n; ++i) {
                if (!plain(static_cast<unsigned char>(s[i]))) return fallback(s);
                to[i] = s[i];
            }
        }
    }
    to[-1] = '"';
    to[n] = '"';
    used_ += n + 2;
}

void RowText::fallback(std::string_view s) {
    flush();
    appendString(out_, s);
}

void RowText::real(double d) {
    if (!room(kRealMax)) flush();
    used_ = static_cast<std::size_t>(writeReal(buf_ + used_, d) - buf_);
}

void RowText::integer(long long n) {
    if (!room(24)) flush();
    used_ = static_cast<std::size_t>(std::to_chars(buf_ + used_, buf_ + sizeof buf_, n).ptr - buf_);
}

void RowText::rawAfterFlush(std::string_view text) {
    flush();
    if (room(text.size())) raw(text);
    else out_.append(text);
}

void RowText::flush() {
    // A large text grows in steps of four times its size, not two: each step
    // copies what is written into memory touched for the first time, and
    // room reserved but never written is no resident memory.
    constexpr std::size_t kLarge = 64 * 1024;
    if (out_.capacity() - out_.size() < used_ && out_.size() >= kLarge)
        out_.reserve(std::max(out_.capacity() * 4, out_.size() + used_));
    out_.append(buf_, used_);
    used_ = 0;
}

}  // namespace remote::json_text
