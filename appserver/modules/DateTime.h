#pragma once
// Date-times as the wire carries them: ISO-8601 text without zone. Every
// date-time the server stores or compares goes through the canonical form
// "YYYY-MM-DDTHH:MM:SS" (with ".mmm" only when the milliseconds are not 0),
// so equal instants are equal texts and texts sort in time order.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace appserver {

struct DateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Accepts "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" and "YYYY-MM-DD HH:MM:SS", each
// optionally with 1 to 3 fraction digits; nullopt for anything else,
// including impossible dates.
std::optional<DateTime> parseDateTime(std::string_view text);

std::string canonical(const DateTime& dt);
// The same text written into `out` (no allocation); its length.
inline constexpr std::size_t kCanonicalMax = 32;
std::size_t writeCanonical(const DateTime& dt, char (&out)[kCanonicalMax]);

// Midnight of the day, and midnight of the following day.
DateTime startOfDay(const DateTime& dt);
DateTime nextDay(const DateTime& dt);

// A date-time from a day number counted from 1970-01-01 (for generated data).
DateTime fromDays(long days);

}  // namespace appserver
