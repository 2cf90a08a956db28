/*
 * Turns numbers and dates into screen text and typed text back into numbers, with a comma for
 * decimals and a dot for thousands. FormatFloat splits its format with Sections, reads the chosen
 * section with ParsePattern and fills it with digits from RoundDecimal. ParseNumber accepts a
 * comma or a dot as the decimal mark, while ParseTypedNumber lets the dot only group thousands.
 * The functions keep no state between calls, and the parsers report failure through an empty
 * optional instead of throwing.
 */
#include "data/Format.h"

#include "base/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace data {

namespace {

std::string_view Trim(std::string_view t) { return base::Trim(t, " \t"); }

// Splits "pos;neg;zero", honouring quotes.
std::vector<std::string> Sections(std::string_view format) {
    // Starts with one section, so the caller can read the first even when the format has no ';'.
    std::vector<std::string> out(1);
    char quote = 0;
    for (const char c : format) {
        if (quote) {
            // The quotes stay in the section because ParsePattern needs them to tell literal text
            // from placeholders.
            if (c == quote) quote = 0;
            out.back() += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            out.back() += c;
        } else if (c == ';') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// The decimal digits of |value| rounded to `decimals` places, as an integer
// part and a fraction part. Rounding works on the 15 significant digits the
// value is known to, so 2.675 shows as 2,68 and not 2,67.
void RoundDecimal(double value, int decimals, std::string& intPart, std::string& fracPart) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    // buf: d.dddddddddddddde[+-]XX
    std::string digits;
    // Skips the separator at buf[1]. For 1234.5 the digits are 123450000000000 and the exponent 3,
    // which puts the point after four digits.
    digits += buf[0];
    digits.append(buf + 2, 14);
    const int exp = std::atoi(std::strchr(buf, 'e') + 1);
    // Value = 0.digits * 10^(exp+1); position of the decimal point in digits.
    int point = exp + 1;
    // Make sure every wanted digit exists.
    if (point < 0) {
        // A value below 0.1 needs zeros in front: 0.05 has exponent -2, so point is -1, and one
        // zero makes the digits 05... with the point at 0.
        digits.insert(0, static_cast<std::size_t>(-point), '0');
        point = 0;
    }
    const int keep = point + decimals;  // digits to keep
    // One digit more than is kept must exist, since the next lines read it to decide the rounding.
    if (static_cast<int>(digits.size()) < keep + 1)
        digits.append(static_cast<std::size_t>(keep + 1 - static_cast<int>(digits.size())), '0');
    std::string kept = digits.substr(0, static_cast<std::size_t>(std::max(keep, 0)));
    const bool roundUp = keep >= 0 && digits[static_cast<std::size_t>(keep)] >= '5';
    if (roundUp) {
        // Carries through trailing nines. 9.996 to two places keeps 999, which turns to 000 and
        // gains a leading 1; the point moves along, giving 10 and 00. An empty kept part takes the
        // same path, so 0.7 to no places gives 1.
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
        if (i >= 0) {
            ++kept[static_cast<std::size_t>(i)];
        } else {
            kept.insert(kept.begin(), '1');
            ++point;
        }
    }
    if (static_cast<int>(kept.size()) < point + decimals)
        kept.append(static_cast<std::size_t>(point + decimals - static_cast<int>(kept.size())), '0');
    intPart = kept.substr(0, static_cast<std::size_t>(point));
    fracPart = kept.substr(static_cast<std::size_t>(point));
    // Leading zeros go, so 0.5 has an empty integer part and the pattern decides whether a 0 is
    // written.
    const auto nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "" : intPart.substr(nz);
}

// One section of a format: the literal text around the number and the digits it asks for.
struct Pattern {
    std::string prefix;
    std::string suffix;
    int minInt = 0;   // '0's before the point
    int minFrac = 0;  // '0's after the point
    int maxFrac = 0;  // '0's and '#'s after the point
    bool grouping = false;
    bool hasDigits = false;
};

// The first run of placeholders is the number. Literals before it form the prefix; the first
// literal or quote after it ends it, and from then on everything, even a 0 or #, is suffix text.
// "R$ #,##0.00" gives the prefix "R$ ", grouping, one integer digit and two fixed decimals.
Pattern ParsePattern(std::string_view s) {
    Pattern p;
    bool inNumber = false, afterPoint = false, done = false;
    char quote = 0;
    for (const char c : s) {
        if (quote) {
            if (c == quote) quote = 0;
            else (done || inNumber ? p.suffix : p.prefix) += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            if (inNumber) done = true, inNumber = false;
            continue;
        }
        const bool numeric = !done && (c == '0' || c == '#' || c == '.' || c == ',');
        if (!numeric) {
            if (inNumber) done = true, inNumber = false;
            (done ? p.suffix : p.prefix) += c;
            continue;
        }
        inNumber = true;
        p.hasDigits = p.hasDigits || c == '0' || c == '#';
        if (c == '.') {
            afterPoint = true;
        } else if (c == ',') {
            // The comma's position does not matter: one anywhere before the point turns grouping
            // on, and one after it is ignored.
            if (!afterPoint) p.grouping = true;
        } else if (afterPoint) {
            ++p.maxFrac;
            // A '0' makes every place up to it mandatory: "0.0#" gives a minimum of 1 and a
            // maximum of 2.
            if (c == '0') p.minFrac = p.maxFrac;
        } else if (c == '0') {
            ++p.minInt;
        }
    }
    return p;
}

std::string Group(const std::string& digits) {
    std::string out;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        // Counts from the right: in 1234567 a dot falls where 6 and 3 digits remain, giving
        // 1.234.567.
        if (i > 0 && (n - i) % 3 == 0) out += '.';
        out += digits[static_cast<std::size_t>(i)];
    }
    return out;
}

}  // namespace

std::string FormatFloat(std::string_view format, double value) {
    if (!std::isfinite(value)) return FloatToPlain(value);
    if (Trim(format).empty()) return FloatToDisplay(value);
    const std::vector<std::string> sections = Sections(format);
    const Pattern first = ParsePattern(sections[0]);
    std::string intPart, fracPart;
    RoundDecimal(value, first.maxFrac, intPart, fracPart);
    // Zero is judged after rounding, so -0.001 under "0.00" counts as zero and shows no minus
    // sign.
    const bool isZero = intPart.empty() && fracPart.find_first_not_of('0') == std::string::npos;
    const bool negative = value < 0 && !isZero;

    // An empty or absent section falls back to the first. The negative section brings its own
    // sign: -5 under "0.00;(0.00)" shows as (5,00).
    std::size_t which = 0;
    if (isZero && sections.size() >= 3 && !sections[2].empty()) which = 2;
    else if (negative && sections.size() >= 2 && !sections[1].empty()) which = 1;
    const Pattern p = which == 0 ? first : ParsePattern(sections[which]);
    // The chosen section may ask for a different number of decimals, so the original value is
    // rounded again.
    if (which != 0) RoundDecimal(value, p.maxFrac, intPart, fracPart);
    // A section without digit placeholders shows only its literal text, whatever the value.
    if (!p.hasDigits) return p.prefix + p.suffix;

    while (static_cast<int>(intPart.size()) < p.minInt) intPart.insert(intPart.begin(), '0');
    while (static_cast<int>(fracPart.size()) > p.minFrac && fracPart.back() == '0') fracPart.pop_back();
    std::string out = p.grouping ? Group(intPart) : intPart;
    if (!fracPart.empty()) out += ',' + fracPart;
    // "#.##" asks for no mandatory digit, so a zero would otherwise show as nothing.
    if (out.empty()) out.push_back('0');
    const bool sign = negative && which == 0;
    return p.prefix + (sign ? "-" : "") + out + p.suffix;
}

std::string FloatToDisplay(double value) {
    if (!std::isfinite(value)) return FloatToPlain(value);
    // Covers negative zero too, which would print as -0.
    if (value == 0) return "0";
    char buf[64];
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 shows as 0,3.
    std::snprintf(buf, sizeof buf, "%.15g", value);
    std::string out = buf;
    for (char& c : out)
        if (c == '.') c = ',';
    return out;
}

std::string FormatDateTime(std::string_view format, const DateTime& v) {
    std::string out;
    char buf[16];
    const auto put = [&](int n, int width) {
        std::snprintf(buf, sizeof buf, "%0*d", width, n);
        out += buf;
    };
    for (std::size_t i = 0; i < format.size();) {
        const auto starts = [&](std::string_view tok) {
            if (format.size() - i < tok.size()) return false;
            for (std::size_t k = 0; k < tok.size(); ++k) {
                char c = format[i + k];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
                if (c != tok[k]) return false;
            }
            return true;
        };
        // The longer token comes first; otherwise "yyyy" would be read as "yy" twice. "mm" is
        // always the month and "nn" the minute, and characters that start no token are copied as
        // they stand.
        if (starts("yyyy")) put(v.Year(), 4), i += 4;
        else if (starts("yy")) put(v.Year() % 100, 2), i += 2;
        else if (starts("dd")) put(v.Day(), 2), i += 2;
        else if (starts("mm")) put(v.Month(), 2), i += 2;
        else if (starts("hh")) put(v.Hour(), 2), i += 2;
        else if (starts("nn")) put(v.Minute(), 2), i += 2;
        else if (starts("ss")) put(v.Second(), 2), i += 2;
        else if (starts("zzz")) put(v.Millisecond(), 3), i += 3;
        else out += format[i++];
    }
    return out;
}

std::optional<double> ParseNumber(std::string_view text) {
    std::string_view t = Trim(text);
    if (t.empty()) return std::nullopt;
    std::string s;
    const bool hasComma = t.find(',') != std::string_view::npos;
    for (const char c : t) {
        // Dots are dropped only when there is a comma: "1.234,5" reads as 1234.5, but "1.234" as
        // 1.234.
        if (hasComma && c == '.') continue;  // thousands separator
        s += (c == ',') ? '.' : c;
    }
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Requiring the whole text to be consumed refuses "12abc" and "1,2,3"; the finite check
    // refuses "inf" and "nan", which from_chars accepts.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
    std::string_view t = Trim(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::int64_t v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // A number beyond 64 bits sets an error code and gives no value.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

// When no value comes back, misplacedDot tells a wrongly placed dot from other bad input, so
// SetText can explain the convention. "1.5" and "1234.567" set it; "12a" does not.
TypedNumber ParseTypedNumber(std::string_view text) {
    std::string_view t = Trim(text);
    TypedNumber out;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) t.remove_prefix(1);
    const std::size_t comma = t.find(',');
    const std::string_view whole = t.substr(0, comma);
    const std::string_view fraction = comma == std::string_view::npos ? std::string_view() : t.substr(comma + 1);
    // True for empty text as well, so missing parts are tested separately.
    const auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (whole.empty() && fraction.empty()) return out;
    if (!digits(fraction)) {
        out.misplacedDot = fraction.find('.') != std::string_view::npos && digits(whole);
        return out;
    }
    // The whole part: plain digits, or 1 to 3 digits then groups of exactly 3.
    std::string plain;
    std::size_t start = 0;
    for (std::size_t group = 0;; ++group) {
        const std::size_t dot = whole.find('.', start);
        const std::string_view part = whole.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (!digits(part)) return out;
        // A part is grouped when a dot stands on either side of it; without dots, the whole part
        // may have any length.
        const bool grouped = dot != std::string_view::npos || group > 0;
        if (grouped && (part.empty() || part.size() > 3 || (group > 0 && part.size() != 3))) {
            out.misplacedDot = true;
            return out;
        }
        plain += part;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (plain.empty() && fraction.empty()) return out;
    // Rebuilds the text in the form from_chars reads, taking the sign from the input again because
    // it was stripped above: "-1.234,5" becomes -1234.5 and ",5" becomes 0.5.
    std::string number = (Trim(text).front() == '-' ? "-" : "") + (plain.empty() ? "0" : plain);
    if (!fraction.empty()) number += "." + std::string(fraction);
    double v = 0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), v);
    if (r.ec == std::errc() && r.ptr == number.data() + number.size() && std::isfinite(v)) out.value = v;
    // Stays empty when there are decimals or the number exceeds 64 bits; the caller then has only
    // the double.
    if (out.value && fraction.empty()) out.integer = ParseInteger(number);
    return out;
}

}  // namespace data
