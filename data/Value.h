#pragma once
// Values held by fields: null, boolean, integer, double, string (UTF-8) and
// a local date-time.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace data {

// A local date and time without zone, to the millisecond, years 1 to 9999.
// The default value is the classic zero date 1899-12-30 00:00:00, so that a
// date-time of 0 means the same here as in a serial day number.
class DateTime {
public:
    DateTime() = default;

    // Throws EDatabaseError for a date or time that does not exist.
    static DateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
    // Days since 1899-12-30, the fraction being the time of day.
    static DateTime FromSerial(double days);
    static DateTime FromMillis(std::int64_t millisSinceZero);

    // "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" with an optional fraction of up to
    // six digits (kept to the millisecond); a blank may stand for the "T".
    static std::optional<DateTime> TryParseIso(std::string_view text);
    // "dd/mm/yyyy", optionally followed by " hh:nn" or " hh:nn:ss".
    static std::optional<DateTime> TryParseDisplay(std::string_view text);
    // Either form above; throws EDatabaseError when neither fits.
    static DateTime Parse(std::string_view text);

    // "2026-12-18T09:30:00", with ".250" when there are milliseconds.
    std::string ToIso() const;
    // "18/12/2026", with " 09:30:00" when the time is not midnight.
    std::string ToDisplay() const;

    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const;
    int Minute() const;
    int Second() const;
    int Millisecond() const;
    DateTime DatePart() const;

    double ToSerial() const;
    std::int64_t Millis() const { return ms_; }

    auto operator<=>(const DateTime&) const = default;

private:
    explicit DateTime(std::int64_t ms) : ms_(ms) {}
    std::int64_t ms_ = 0;  // since 1899-12-30T00:00:00
};

class Value {
public:
    enum class Kind { Null, Boolean, Integer, Float, String, DateTime };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : v_(v) {}
    Value(int v) : v_(static_cast<std::int64_t>(v)) {}
    Value(long v) : v_(static_cast<std::int64_t>(v)) {}
    Value(long long v) : v_(static_cast<std::int64_t>(v)) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::in_place_type<std::string>, v) {}
    Value(const char* v) : v_(std::in_place_type<std::string>, v) {}
    Value(data::DateTime v) : v_(v) {}

    Kind GetKind() const { return static_cast<Kind>(v_.index()); }
    bool IsNull() const { return v_.index() == 0; }

    // Raw access; each throws EDatabaseError when the value is of another kind.
    bool Bool() const;
    std::int64_t Int() const;
    double Float() const;
    const std::string& Str() const;
    data::DateTime Date() const;

    // A short text for messages and tests: null, true, 12, 1.5, "abc", ISO date.
    std::string Describe() const;

    bool operator==(const Value&) const = default;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, data::DateTime> v_;
};

// Shortest text that reads back to the same double ("0.1", "12.5", "1e+20").
std::string FloatToPlain(double v);

}  // namespace data
