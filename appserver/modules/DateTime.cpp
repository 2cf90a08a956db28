#include "modules/DateTime.h"

#include <algorithm>
#include <cstdio>

namespace appserver {
namespace {

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Reads exactly n digits at pos; -1 when they are not there.
int digits(std::string_view s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size()) return -1;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

}  // namespace

std::optional<DateTime> parseDateTime(std::string_view s) {
    DateTime dt;
    dt.year = digits(s, 0, 4);
    dt.month = digits(s, 5, 2);
    dt.day = digits(s, 8, 2);
    // The size test guards s[4] and s[7], and the month range is tested before daysIn, where month
    // 13 would index past the table.
    if (s.size() < 10 || s[4] != '-' || s[7] != '-' || dt.year < 1 || dt.month < 1 || dt.month > 12 || dt.day < 1 ||
        dt.day > daysIn(dt.year, dt.month))
        return std::nullopt;
    if (s.size() == 10) return dt;
    if (s.size() < 19 || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' || s[16] != ':') return std::nullopt;
    dt.hour = digits(s, 11, 2);
    dt.minute = digits(s, 14, 2);
    dt.second = digits(s, 17, 2);
    if (dt.hour < 0 || dt.hour > 23 || dt.minute < 0 || dt.minute > 59 || dt.second < 0 || dt.second > 59)
        return std::nullopt;
    if (s.size() == 19) return dt;
    const std::size_t fraction = s.size() - 20;
    if (s[19] != '.' || fraction < 1 || fraction > 3) return std::nullopt;
    const int ms = digits(s, 20, fraction);
    if (ms < 0) return std::nullopt;
    // Fraction digits count by place: ".5" is 500 ms, ".05" is 50 and ".005" is 5.
    dt.millisecond = fraction == 1 ? ms * 100 : fraction == 2 ? ms * 10 : ms;
    return dt;
}

std::size_t writeCanonical(const DateTime& dt, char (&out)[kCanonicalMax]) {
    const bool plain = dt.year >= 0 && dt.year <= 9999 && dt.month >= 0 && dt.month <= 99 && dt.day >= 0 &&
                       dt.day <= 99 && dt.hour >= 0 && dt.hour <= 99 && dt.minute >= 0 && dt.minute <= 99 &&
                       dt.second >= 0 && dt.second <= 99 && dt.millisecond >= 0 && dt.millisecond <= 999;
    if (!plain) {  // out of the usual ranges: as printf writes it, cut to the room there is
        const int n = dt.millisecond != 0
                          ? std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", dt.year, dt.month,
                                          dt.day, dt.hour, dt.minute, dt.second, dt.millisecond)
                          : std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", dt.year, dt.month, dt.day,
                                          dt.hour, dt.minute, dt.second);
        return std::min(static_cast<std::size_t>(n < 0 ? 0 : n), sizeof out - 1);
    }
    // Written digit by digit: this runs for every date of every row answered.
    char* p = out;
    const auto put = [&p](int v, int width) {
        for (int i = width - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
        p += width;
    };
    put(dt.year, 4);
    *p++ = '-';
    put(dt.month, 2);
    *p++ = '-';
    put(dt.day, 2);
    *p++ = 'T';
    put(dt.hour, 2);
    *p++ = ':';
    put(dt.minute, 2);
    *p++ = ':';
    put(dt.second, 2);
    if (dt.millisecond != 0) {
        *p++ = '.';
        put(dt.millisecond, 3);
    }
    return static_cast<std::size_t>(p - out);
}

std::string canonical(const DateTime& dt) {
    char buf[kCanonicalMax];
    return std::string(buf, writeCanonical(dt, buf));
}

DateTime startOfDay(const DateTime& dt) { return DateTime{dt.year, dt.month, dt.day}; }

DateTime nextDay(const DateTime& dt) {
    DateTime n{dt.year, dt.month, dt.day + 1};
    if (n.day > daysIn(n.year, n.month)) {
        n.day = 1;
        if (++n.month > 12) {
            n.month = 1;
            ++n.year;
        }
    }
    return n;
}

DateTime fromDays(long days) {
    // Civil-from-days (proleptic Gregorian calendar).
    days += 719468;
    // Division truncates toward zero, so negative day counts are shifted by 146096 to round down
    // to their 400-year era.
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = days - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Years here start on 1 March, so January and February belong to the next calendar year. Day 0
    // gives era 4, yoe 369 and month 1: 369 + 1600 + 1 = 1970.
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    return DateTime{y, m, d};
}

}  // namespace appserver
