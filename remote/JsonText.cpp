/*
 * Appends single JSON values to the caller's string without building a tree. Strings go over in
 * runs: the scan stops only at a quote, a backslash, a control byte or a byte outside ASCII, and
 * whatever lies before it is copied in one append. Numbers are formatted in a small stack buffer
 * first.
 */
#include "remote/JsonText.h"

#include <charconv>
#include <cmath>

#include "base/Utf8.h"

namespace remote::json_text {

namespace {

// The cast to unsigned at the caller matters: with a signed char, bytes from 0x80 up would compare
// as negative.
bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

}  // namespace

void appendString(std::string& out, std::string_view s) {
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t run = i;
        while (run < s.size() && plain(static_cast<unsigned char>(s[run]))) ++run;
        out.append(s.data() + i, run - i);
        i = run;
        if (i == s.size()) break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            char32_t cp = 0;
            const std::size_t n = base::utf8::DecodeOne(s, i, cp);
            if (n == 0) {
                out.append("\xEF\xBF\xBD");
                // Skips one byte only, so each bad byte gets its own replacement and a valid
                // character right after it is kept.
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
                // Byte 0x1f gives hex[1] and hex[15], so the escape ends in 001f.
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
    // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
    // room and its error code needs no test.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    out.append(text);
    // 12.0 is written as 12 and gets the suffix, so that it reads back as a real; 1e+30 has its
    // exponent and stays.
    if (text.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

void appendInteger(std::string& out, long long n) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

}  // namespace remote::json_text
