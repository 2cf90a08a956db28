/*
 * Implements the date-time type and the typed access to field values. A date-time is one signed
 * count of milliseconds from 1899-12-30. Parsers and FromParts check the calendar parts and then
 * build that count, while the getters and formatters split it again with a floor division into
 * days and time of day. Value accessors return the stored kind or throw, without converting.
 */
#include "data/Value.h"

#include "data/Errors.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace data {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// Days from 1970-01-01 to 1899-12-30.
constexpr std::int64_t kZeroFromUnix = -25'569;

// Howard Hinnant's civil-date algorithms (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months 10 and 11 of the previous year, which puts the leap day
    // last. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080
    // - 719468 gives 0.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years, so yoe stays within 0 to
    // 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    int y;
    int m;
    int d;
};

// The inverse of DaysFromCivil, also counted from 1970-01-01; callers holding days since
// 1899-12-30 add kZeroFromUnix first.
Civil CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days met so far in the era before dividing by 365, so the last day of a
    // leap year does not spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Months 1 and 2 belong to the following calendar year, since the count inside starts in
    // March.
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Indexes the table without a check, so m must be 1 to 12.
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool ValidParts(int y, int mo, int d, int h, int mi, int s, int ms) {
    // The month is tested before the day because DaysInMonth needs a valid month.
    return y >= 1 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= DaysInMonth(y, mo) && h >= 0 && h <= 23 &&
           mi >= 0 && mi <= 59 && s >= 0 && s <= 59 && ms >= 0 && ms <= 999;
}

// Expects parts that ValidParts has accepted. Subtracting the negative kZeroFromUnix adds 25,569
// days, so 1970-01-01 at midnight gives 25,569 * 86,400,000.
std::int64_t MillisOf(int y, int mo, int d, int h, int mi, int s, int ms) {
    const std::int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - kZeroFromUnix;
    return days * kMsPerDay + ((static_cast<std::int64_t>(h) * 60 + mi) * 60 + s) * 1000 + ms;
}

// Reads exactly n digits at text[pos].
bool Digits(std::string_view text, std::size_t pos, std::size_t n, int& out) {
    // The bounds test lets parsers call this before they know the length. On failure out keeps its
    // value.
    if (pos + n > text.size()) return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    out = v;
    return true;
}

// Rounds down where C++ division rounds towards zero. One millisecond before the zero date gives
// day -1, not 0, and leaves a time of 23:59:59.999.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

DateTime DateTime::FromParts(int year, int month, int day, int hour, int minute, int second, int msec) {
    if (!ValidParts(year, month, day, hour, minute, second, msec)) throw EDatabaseError("Data ou hora inválida.");
    return DateTime(MillisOf(year, month, day, hour, minute, second, msec));
}

DateTime DateTime::FromSerial(double days) {
    // The limit keeps the product near 2.6e14, well within 64 bits; NaN and infinity are refused
    // before llround, which has no defined result for them.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6) throw EDatabaseError("Data ou hora inválida.");
    return DateTime(static_cast<std::int64_t>(std::llround(days * static_cast<double>(kMsPerDay))));
}

DateTime DateTime::FromMillis(std::int64_t millisSinceZero) { return DateTime(millisSinceZero); }

std::optional<DateTime> DateTime::TryParseIso(std::string_view t) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // The length is tested before t[4] is read, as indexing past the end of a view is undefined.
    if (!Digits(t, 0, 4, y) || t.size() < 10 || t[4] != '-' || !Digits(t, 5, 2, mo) || t[7] != '-' ||
        !Digits(t, 8, 2, d))
        return std::nullopt;
    if (t.size() > 10) {
        // Once anything follows the date, the time is needed down to the seconds; lengths 11 to 18
        // are refused.
        if ((t[10] != 'T' && t[10] != ' ') || t.size() < 19 || !Digits(t, 11, 2, h) || t[13] != ':' ||
            !Digits(t, 14, 2, mi) || t[16] != ':' || !Digits(t, 17, 2, s))
            return std::nullopt;
        if (t.size() > 19) {
            const std::size_t n = t.size() - 20;
            // A point with no digit after it gives n = 0 and is refused.
            if (t[19] != '.' || n < 1 || n > 6) return std::nullopt;
            int frac = 0;
            if (!Digits(t, 20, n, frac)) return std::nullopt;
            // Keep milliseconds: pad or cut the fraction to three digits.
            for (std::size_t k = n; k < 3; ++k) frac *= 10;
            // Cuts, does not round: ".123987" gives 123, while ".5" was padded to 500 above.
            for (std::size_t k = 3; k < n; ++k) frac /= 10;
            ms = frac;
        }
    }
    // Digits alone would let 2023-02-29 through; the calendar check refuses it.
    if (!ValidParts(y, mo, d, h, mi, s, ms)) return std::nullopt;
    return DateTime(MillisOf(y, mo, d, h, mi, s, ms));
}

std::optional<DateTime> DateTime::TryParseDisplay(std::string_view t) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (t.size() < 10 || !Digits(t, 0, 2, d) || t[2] != '/' || !Digits(t, 3, 2, mo) || t[5] != '/' ||
        !Digits(t, 6, 4, y))
        return std::nullopt;
    if (t.size() > 10) {
        if (t[10] != ' ' || t.size() < 16 || !Digits(t, 11, 2, h) || t[13] != ':' || !Digits(t, 14, 2, mi))
            return std::nullopt;
        // After the minutes, only exactly ":ss" may follow, so the full length is 16 or 19.
        if (t.size() > 16 && (t.size() != 19 || t[16] != ':' || !Digits(t, 17, 2, s))) return std::nullopt;
    }
    if (!ValidParts(y, mo, d, h, mi, s, 0)) return std::nullopt;
    return DateTime(MillisOf(y, mo, d, h, mi, s, 0));
}

DateTime DateTime::Parse(std::string_view text) {
    // The order of the two attempts does not matter: the third character is a digit in one form
    // and a slash in the other.
    if (auto v = TryParseIso(text)) return *v;
    if (auto v = TryParseDisplay(text)) return *v;
    throw EDatabaseError("'" + std::string(text) + "' não é uma data válida.");
}

int DateTime::Year() const { return CivilFromDays(FloorDiv(ms_, kMsPerDay) + kZeroFromUnix).y; }
int DateTime::Month() const { return CivilFromDays(FloorDiv(ms_, kMsPerDay) + kZeroFromUnix).m; }
int DateTime::Day() const { return CivilFromDays(FloorDiv(ms_, kMsPerDay) + kZeroFromUnix).d; }
// Subtracting the start of the day leaves 0 to 86,399,999, also for dates before 1899-12-30, where
// a plain remainder would be negative.
int DateTime::Hour() const { return static_cast<int>((ms_ - FloorDiv(ms_, kMsPerDay) * kMsPerDay) / 3'600'000); }
int DateTime::Minute() const { return static_cast<int>((ms_ - FloorDiv(ms_, kMsPerDay) * kMsPerDay) / 60'000 % 60); }
int DateTime::Second() const { return static_cast<int>((ms_ - FloorDiv(ms_, kMsPerDay) * kMsPerDay) / 1000 % 60); }
int DateTime::Millisecond() const { return static_cast<int>((ms_ - FloorDiv(ms_, kMsPerDay) * kMsPerDay) % 1000); }
DateTime DateTime::DatePart() const { return DateTime(FloorDiv(ms_, kMsPerDay) * kMsPerDay); }
// Before the zero date the number simply goes negative: -0.25 is 18:00 on 1899-12-29.
double DateTime::ToSerial() const { return static_cast<double>(ms_) / static_cast<double>(kMsPerDay); }

std::string DateTime::ToIso() const {
    char buf[32];
    const Civil c = CivilFromDays(FloorDiv(ms_, kMsPerDay) + kZeroFromUnix);
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.y, c.m, c.d, Hour(), Minute(), Second());
    std::string out = buf;
    // Milliseconds appear only when present, in a form that TryParseIso reads back without loss.
    if (const int ms = Millisecond(); ms != 0) {
        std::snprintf(buf, sizeof buf, ".%03d", ms);
        out += buf;
    }
    return out;
}

std::string DateTime::ToDisplay() const {
    char buf[32];
    const Civil c = CivilFromDays(FloorDiv(ms_, kMsPerDay) + kZeroFromUnix);
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", c.d, c.m, c.y);
    std::string out = buf;
    // Compares the full count, so one millisecond past midnight still shows " 00:00:00", although
    // milliseconds themselves are not displayed.
    if (ms_ != DatePart().ms_) {
        std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", Hour(), Minute(), Second());
        out += buf;
    }
    return out;
}

namespace {
// Being noreturn, it lets the accessors below end without a return statement.
[[noreturn]] void WrongKind(const Value& v, const char* wanted) {
    throw EDatabaseError("Valor " + v.Describe() + " não é do tipo " + wanted + ".");
}
}  // namespace

bool Value::Bool() const {
    if (const auto* p = std::get_if<bool>(&v_)) return *p;
    WrongKind(*this, "lógico");
}
std::int64_t Value::Int() const {
    if (const auto* p = std::get_if<std::int64_t>(&v_)) return *p;
    WrongKind(*this, "inteiro");
}
double Value::Float() const {
    // An integer is not widened: Float on a value built from 12 throws.
    if (const auto* p = std::get_if<double>(&v_)) return *p;
    WrongKind(*this, "numérico");
}
const std::string& Value::Str() const {
    // The reference points into this value and lasts only until it is changed or destroyed.
    if (const auto* p = std::get_if<std::string>(&v_)) return *p;
    WrongKind(*this, "texto");
}
data::DateTime Value::Date() const {
    if (const auto* p = std::get_if<data::DateTime>(&v_)) return *p;
    WrongKind(*this, "data");
}

std::string Value::Describe() const {
    // GetKind casts the variant's index, so the order of Kind must match the order of the
    // variant's types.
    switch (GetKind()) {
        case Kind::Null: return "null";
        case Kind::Boolean: return std::get<bool>(v_) ? "true" : "false";
        case Kind::Integer: return std::to_string(std::get<std::int64_t>(v_));
        case Kind::Float: return FloatToPlain(std::get<double>(v_));
        case Kind::String: return "\"" + std::get<std::string>(v_) + "\"";
        case Kind::DateTime: return std::get<data::DateTime>(v_).ToIso();
    }
    return {};
}

std::string FloatToPlain(double v) {
    if (v == 0) return "0";  // also for -0
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars ignores the locale, so the separator is always a point, and writes no terminating
    // zero; the end comes from r.ptr.
    return std::string(buf, r.ptr);
}

}  // namespace data
