// Numbers written into answers: the same text whichever way the writer takes.
#include "remote/JsonText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

std::string written(double d) {
    std::string out;
    remote::json_text::appendReal(out, d);
    return out;
}

// The documented form: std::to_chars's shortest text, ".0" after a whole number.
std::string shortest(double d) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    std::string text(buf, r.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

TEST(JsonTextReal, DecimalsWholeNumbersAndTheirEdges) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {0.1, "0.1"},
        {0.001, "0.001"},
        {0.0015, "0.0015"},
        {0.0001, "1e-04"},  // the exponent form is shorter
        {1234.5678, "1234.5678"},
        {12.0, "12.0"},
        {10000.0, "10000.0"},
        {100000.0, "1e+05"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {450359962737.0496, "450359962737.0496"},  // at the edge of four places being exact
        {9007199254740993.0, "9007199254740992.0"},
        {1e22, "1e+22"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.value), c.text) << c.value;
}

TEST(JsonTextReal, EveryValueAsToCharsWritesIt) {
    std::mt19937_64 random(20270103);
    std::uniform_real_distribution<double> spread(-1e7, 1e7);
    const double scales[] = {1, 10, 100, 1000, 10000, 100000};
    for (long long i = -200000; i <= 200000; i += 7)
        for (const double s : scales) {
            const double d = static_cast<double>(i) / s;
            ASSERT_EQ(written(d), shortest(d)) << d;
            ASSERT_EQ(written(d * 0.5), shortest(d * 0.5)) << d * 0.5;
        }
    for (int i = 0; i < 200000; ++i) {
        const double d = spread(random);
        ASSERT_EQ(written(d), shortest(d)) << d;
        const auto bits = random();
        const double any = static_cast<double>(bits >> (bits % 64)) / scales[bits % 6];
        ASSERT_EQ(written(any), shortest(any)) << any;
    }
    for (int k = 0; k < 64; ++k) {
        const double p = std::ldexp(1.0, k);
        for (const double d : {p, p - 1, p + 1, -p, p / 3, p / 10000, p / 1000 + 0.25})
            ASSERT_EQ(written(d), shortest(d)) << d;
    }
}

}  // namespace
