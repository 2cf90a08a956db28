/*
 * Checks the conversions between date and number values and their text, in ISO or program form and
 * in the Brazilian form with decimal comma and day first. Where there are many inputs, a test runs
 * a local table of cases through one function and prints the failing input. Several tests read the
 * produced text back and expect the same value, so writer and parser have to change together. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "data/Decimal.h"
#include "data/Errors.h"
#include "data/Format.h"
#include "data/Value.h"

using namespace data;

// A fraction of a second comes out with three digits or not at all: ".5" is written ".500",
// ".123456" is written ".123", and a whole second has no fraction. A date alone means midnight.
// Once a time is given its seconds are required, and a zone letter, hour 24 or a bare trailing
// point is refused.
TEST(DateTime, ParsesAndWritesIsoText) {
    struct Case {
        const char* text;
        const char* iso;  // nullptr: refused
    } cases[] = {
        {"2026-12-18T09:30:00", "2026-12-18T09:30:00"},
        {"2026-12-18T09:30:00.250", "2026-12-18T09:30:00.250"},
        {"2026-12-18T09:30:00.5", "2026-12-18T09:30:00.500"},
        {"2026-12-18T09:30:00.123456", "2026-12-18T09:30:00.123"},
        {"2026-12-18 09:30:00", "2026-12-18T09:30:00"},
        {"2026-12-18", "2026-12-18T00:00:00"},
        {"2024-02-29T23:59:59", "2024-02-29T23:59:59"},
        {"2026-02-29", nullptr},
        {"2026-13-01", nullptr},
        {"2026-12-18T24:00:00", nullptr},
        {"2026-12-18T09:30", nullptr},
        {"2026-12-18T09:30:00Z", nullptr},
        {"2026-12-18T09:30:00.", nullptr},
        {"18/12/2026", nullptr},
        {"", nullptr},
        {"0000-01-01", nullptr},
    };
    for (const Case& c : cases) {
        const auto d = DateTime::TryParseIso(c.text);
        if (!c.iso) {
            EXPECT_FALSE(d) << c.text;
        } else {
            // ASSERT rather than EXPECT, because the next lines dereference the optional.
            ASSERT_TRUE(d) << c.text;
            EXPECT_EQ(d->ToIso(), c.iso) << c.text;
            // Holds for the six-digit fraction only if the extra digits are dropped on parsing; if
            // d still carried them, the value read back from ".123" would differ.
            EXPECT_EQ(DateTime::TryParseIso(d->ToIso()), d) << c.text;
        }
    }
}

// The display form leaves the time out at midnight. Parse takes both the Brazilian and the ISO
// order, and the seconds may be absent.
TEST(DateTime, DisplayFormIsBrazilian) {
    EXPECT_EQ(DateTime::FromParts(2026, 12, 18).ToDisplay(), "18/12/2026");
    EXPECT_EQ(DateTime::FromParts(2026, 12, 18, 9, 5, 7).ToDisplay(), "18/12/2026 09:05:07");
    EXPECT_EQ(DateTime::Parse("18/12/2026 09:05"), DateTime::FromParts(2026, 12, 18, 9, 5));
    EXPECT_EQ(DateTime::Parse("2026-12-18"), DateTime::FromParts(2026, 12, 18));
    // A day the month does not have throws instead of rolling over into the next month.
    EXPECT_THROW(DateTime::Parse("31/02/2026"), EDatabaseError);
    EXPECT_THROW(DateTime::FromParts(2026, 4, 31), EDatabaseError);
}

TEST(DateTime, SerialDaysCountFromTheClassicZeroDate) {
    EXPECT_EQ(DateTime(), DateTime::FromParts(1899, 12, 30));
    EXPECT_EQ(DateTime::FromSerial(0), DateTime());
    // Two days after 30 December 1899 is 1 January 1900, and the half day is noon.
    EXPECT_EQ(DateTime::FromSerial(2.5), DateTime::FromParts(1900, 1, 1, 12));
    EXPECT_DOUBLE_EQ(DateTime::FromParts(1900, 1, 1, 6).ToSerial(), 2.25);
    // Before the zero date the time of day still counts forward from midnight. Splitting off the
    // days by cutting toward zero would give 5 March here instead of 4 March.
    const DateTime before = DateTime::FromParts(1800, 3, 4, 5, 6, 7);
    EXPECT_EQ(before.Year(), 1800);
    EXPECT_EQ(before.Day(), 4);
    EXPECT_EQ(before.Hour(), 5);
    EXPECT_EQ(before.Second(), 7);
    EXPECT_EQ(before.DatePart(), DateTime::FromParts(1800, 3, 4));
    EXPECT_LT(before, DateTime());
}

// Rounding follows the decimal text and goes half away from zero: the double 2.675 lies slightly
// below that number, yet gives "2,68", and 2.25 with one decimal gives "2,3". A negative that
// rounds to zero loses its sign. A second section formats negatives without their minus, so -5
// becomes "(5,00)", and a third one serves zero.
TEST(FormatFloat, ShowsBrazilianSeparators) {
    struct Case {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"#####0.000", 12.5, "12,500"},
        {"#####0.000", 0, "0,000"},
        {"#####0.000", -2, "-2,000"},
        {"#####0.000", 0.0005, "0,001"},
        {"#####0.000", 999.9996, "1000,000"},
        {"#####0.000", 1234567.5, "1234567,500"},
        {"#,##0.00", 1234.5, "1.234,50"},
        {"#,##0.00", 1234567.891, "1.234.567,89"},
        {"#,##0.00", 2.675, "2,68"},
        {"#,##0.00", 1.005, "1,01"},
        {"#,##0.00", 0.004, "0,00"},
        {"#,##0.00", -0.004, "0,00"},
        {"#,##0.00", -1234.5, "-1.234,50"},
        {"#,##0.00", 1e15, "1.000.000.000.000.000,00"},
        {"0.##", 1.5, "1,5"},
        {"0.##", 2, "2"},
        {"#", 0, "0"},
        {"000", 7, "007"},
        {"#,##0.00;(#,##0.00)", -5, "(5,00)"},
        {"#,##0.00;(#,##0.00);zero", 0, "zero"},
        {"R$ #,##0.00", 10, "R$ 10,00"},
        {"0.0 'kg'", 2.25, "2,3 kg"},
        {"", 12.5, "12,5"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value), c.text) << c.format << " " << c.value;
}

// Minutes are "nn" because "mm" is the month. The date has a different number in each part, so
// swapped letters show up.
TEST(FormatDateTime, ReplacesPatternLetters) {
    const DateTime d = DateTime::FromParts(2026, 3, 4, 5, 6, 7, 8);
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy", d), "04/03/2026");
    EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", d), "05:06:07.008");
    EXPECT_EQ(FormatDateTime("dd/mm/yy", d), "04/03/26");
}

// Point and comma both work as the decimal sign, and a point before a comma separates thousands.
// Empty text, trailing characters, the words for non-finite values and numbers too large for a
// double give nullopt instead of zero or infinity.
TEST(ParseNumber, ReadsWhatUsersAndProgramsWrite) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"12.5", 12.5},
        {"12,5", 12.5},
        {"1.234,5", 1234.5},
        {" -3 ", -3.0},
        {"+0,001", 0.001},
        {"1e3", 1000.0},
        {"0", 0.0},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"abc", std::nullopt},
        {"1,2,3", std::nullopt},
        {"12.5x", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << "'" << c.text << "'";
    EXPECT_EQ(ParseInteger(" 42 "), 42);
    EXPECT_EQ(ParseInteger("4.2"), std::nullopt);
    // Twenty nines exceed 64 bits; the result is nullopt, not a clamped or wrapped number.
    EXPECT_EQ(ParseInteger("99999999999999999999"), std::nullopt);
}

TEST(FloatToPlain, IsShortestAndReadsBack) {
    EXPECT_EQ(FloatToPlain(0.1), "0.1");
    EXPECT_EQ(FloatToPlain(12.5), "12.5");
    EXPECT_EQ(FloatToPlain(-0.0), "0");
    EXPECT_EQ(FloatToPlain(1e20), "1e+20");
    // Compared exactly, without tolerance: 0.1 + 0.2 has to be written as 0.30000000000000004 to
    // read back as the same double.
    for (const double v : {0.1 + 0.2, 1.0 / 3.0, 123456.789, -2.5e-12})
        EXPECT_EQ(ParseNumber(FloatToPlain(v)), v) << FloatToPlain(v);
    // The display form gives up that exactness for readability.
    EXPECT_EQ(FloatToDisplay(0.1 + 0.2), "0,3");
    EXPECT_EQ(FloatToDisplay(0.001), "0,001");
}

// Stricter than ParseNumber: "1.5" is refused here, since a dot must be followed by groups of
// exactly three digits. misplacedDot tells this mistake from other bad input, so "1,2,3" is
// refused with the flag off.
TEST(ParseTypedNumber, ReadsTheDecimalCommaAndDotsOnlyAsThousands) {
    struct Case {
        const char* text;
        std::optional<double> value;
        bool misplacedDot;
    } cases[] = {
        {"1.000", 1000.0, false},
        {"1.000,5", 1000.5, false},
        {"12,25", 12.25, false},
        {"-1.234.567,5", -1234567.5, false},
        {",5", 0.5, false},
        {" 7 ", 7.0, false},
        {"1.5", std::nullopt, true},
        {"1.00", std::nullopt, true},
        {"12.3456", std::nullopt, true},
        {".5", std::nullopt, true},
        {"1.0000,1", std::nullopt, true},
        {"1,2,3", std::nullopt, false},
        {"1e3", std::nullopt, false},
        {"-", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const TypedNumber n = ParseTypedNumber(c.text);
        EXPECT_EQ(n.value, c.value) << "'" << c.text << "'";
        EXPECT_EQ(n.misplacedDot, c.misplacedDot) << "'" << c.text << "'";
    }
}

TEST(Decimal, DoublesEnterAsTheirShortestTextAndNothingRounds) {
    EXPECT_EQ(Decimal::FromDouble(1.1).ToString(), "1.1");
    EXPECT_EQ(Decimal::FromDouble(-0.001).ToString(), "-0.001");
    EXPECT_EQ(Decimal::FromDouble(1e20).ToString(), "100000000000000000000");
    // 0.1 + 0.2 is 0.3 in decimals, unlike in doubles.
    EXPECT_EQ(Decimal::FromDouble(0.1) + Decimal::FromDouble(0.2), Decimal::FromDouble(0.3));
    EXPECT_EQ((Decimal::FromDouble(1.1) * Decimal(100)).ToString(), "110");
    // Halves move away from zero on both sides, and trailing zeros are dropped, so 10.0004 at
    // three places prints "10".
    EXPECT_EQ(Decimal::FromDouble(10.0005).Rounded(3).ToString(), "10.001");
    EXPECT_EQ(Decimal::FromDouble(-10.0005).Rounded(3).ToString(), "-10.001");
    EXPECT_EQ(Decimal::FromDouble(10.0004).Rounded(3).ToString(), "10");
    // Tiny values keep their order instead of both collapsing to zero.
    EXPECT_LT(Decimal::FromDouble(1e-300), Decimal::FromDouble(1e-299));
    EXPECT_THROW(Decimal::FromDouble(std::nan("")), std::invalid_argument);
}
