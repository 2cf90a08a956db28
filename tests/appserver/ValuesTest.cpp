// Date-times and tax numbers, the two value rules the server applies itself.
#include "modules/DateTime.h"
#include "modules/Inscricao.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using appserver::canonical;
using appserver::parseDateTime;

// Each case pairs an input with its expected text, or with nullopt where parsing must refuse it.
// Refusals include a day the calendar lacks (2026-02-29), hour 24, a time without seconds and a
// fourth fraction digit.
TEST(DateTime, ParsesTheWireFormsIntoOneCanonicalText) {
    const struct {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {
        {"2026-12-18T09:30:00", "2026-12-18T09:30:00"},
        {"2026-12-18 09:30:00", "2026-12-18T09:30:00"},
        {"2026-12-18", "2026-12-18T00:00:00"},
        {"2026-12-18T09:30:00.000", "2026-12-18T09:30:00"},
        {"2026-12-18T09:30:00.25", "2026-12-18T09:30:00.250"},
        {"2024-02-29T00:00:00", "2024-02-29T00:00:00"},
        {"2026-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-12-18T24:00:00", std::nullopt},
        {"2026-12-18T09:30", std::nullopt},
        {"2026-12-18T09:30:00.1234", std::nullopt},
        {"2026-12-18Z", std::nullopt},
        {"18/12/2026", std::nullopt},
        {"", std::nullopt},
        {"2026-12-18T09:30:00'; DROP TABLE X", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto dt = parseDateTime(c.in);
        // Both sides must agree on success first: this ASSERT guarantees that c.out holds a value
        // whenever dt does, so *c.out below is not read from an empty optional.
        ASSERT_EQ(dt.has_value(), c.out.has_value()) << c.in;
        if (dt) {
            // Milliseconds are shown only when they are not zero: .000 disappears, while .25 is
            // padded to .250.
            EXPECT_EQ(canonical(*dt), *c.out) << c.in;
        }
    }
}

TEST(DateTime, DayBoundsCrossMonthsAndYears) {
    // nextDay drops the time of day as well, so 15:00 on 31 December gives midnight on 1 January.
    EXPECT_EQ(canonical(appserver::nextDay(*parseDateTime("2026-12-31T15:00:00"))), "2027-01-01T00:00:00");
    EXPECT_EQ(canonical(appserver::nextDay(*parseDateTime("2024-02-28"))), "2024-02-29T00:00:00");
    EXPECT_EQ(canonical(appserver::startOfDay(*parseDateTime("2026-03-02T23:59:59.999"))), "2026-03-02T00:00:00");
    EXPECT_EQ(canonical(appserver::fromDays(0)), "1970-01-01T00:00:00");
    // Day 0 is 1970-01-01; 20454 days lead to 2026-01-01 and 32 more to 2 February.
    EXPECT_EQ(canonical(appserver::fromDays(20486)), "2026-02-02T00:00:00");
}

TEST(DateTime, CanonicalTextPadsEveryPartAndKeepsYearsBeyondFourDigits) {
    using appserver::DateTime;
    const struct {
        DateTime dt;
        const char* text;
    } cases[] = {
        {{1, 1, 1}, "0001-01-01T00:00:00"},
        {{9999, 12, 31, 23, 59, 59, 999}, "9999-12-31T23:59:59.999"},
        {{2026, 3, 2, 7, 5, 9, 7}, "2026-03-02T07:05:09.007"},
        {{2026, 3, 2, 7, 5, 9, 40}, "2026-03-02T07:05:09.040"},
        {appserver::fromDays(2932897), "10000-01-01T00:00:00"},  // a day number past year 9999
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonical(c.dt), c.text);
        char buf[appserver::kCanonicalMax];
        EXPECT_EQ(std::string(buf, appserver::writeCanonical(c.dt, buf)), c.text);
    }
}

TEST(Inscricao, CheckDigitsOfCompanyAndPersonNumbers) {
    EXPECT_EQ(appserver::companyNumber("112223330001"), "11222333000181");
    EXPECT_EQ(appserver::personNumber("529982247"), "52998224725");
    EXPECT_TRUE(appserver::validCompanyNumber("11222333000181"));
    EXPECT_FALSE(appserver::validCompanyNumber("11222333000182"));
    EXPECT_TRUE(appserver::validPersonNumber("52998224725"));
    EXPECT_FALSE(appserver::validPersonNumber("52998224724"));
    // Ten digits, one short: a wrong length is refused as well as a wrong check digit.
    EXPECT_FALSE(appserver::validPersonNumber("5299822472"));
}

TEST(Inscricao, ShownFormFollowsThePersonType) {
    EXPECT_EQ(appserver::formatInscription("11222333000181", "J"), "11.222.333/0001-81");
    EXPECT_EQ(appserver::formatInscription("52998224725", "F"), "529.982.247-25");
    // Eleven digits do not fit the J mask, so the text comes back unchanged.
    EXPECT_EQ(appserver::formatInscription("52998224725", "J"), "52998224725");
    EXPECT_EQ(appserver::formatInscription("X-1", "O"), "X-1");
}

}  // namespace
