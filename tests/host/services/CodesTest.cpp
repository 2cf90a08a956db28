// Code widths, tax numbers, their masks and decimal rounding.
#include "host/services/Codes.h"

#include "tk/Mask.h"
#include "tk/Utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <ostream>
#include <string>

namespace {

TEST(EmptyString, BlankTextsCountAsEmpty) {
    EXPECT_TRUE(Consiste::EmptyString(""));
    EXPECT_TRUE(Consiste::EmptyString("   "));
    EXPECT_TRUE(Consiste::EmptyString(" \t\r\n"));
    EXPECT_FALSE(Consiste::EmptyString(" 0 "));
    EXPECT_FALSE(Consiste::EmptyString("ção"));
}

struct AjustaCase {
    const char* text;
    int width;
    const char* expected;
};

void PrintTo(const AjustaCase& c, std::ostream* os) { *os << '"' << c.text << "\" width " << c.width; }

class AjustaTest : public testing::TestWithParam<AjustaCase> {};

TEST_P(AjustaTest, BringsCodeToWidth) {
    const auto& c = GetParam();
    EXPECT_EQ(Consiste::Ajusta(c.text, c.width), c.expected) << "\"" << c.text << "\" width " << c.width;
}

INSTANTIATE_TEST_SUITE_P(Codes, AjustaTest,
                         testing::Values(
                             // short numeric codes are zero-padded
                             AjustaCase{"1", 4, "0001"}, AjustaCase{"12", 5, "00012"},
                             AjustaCase{"7", 10, "0000000007"}, AjustaCase{"0001", 4, "0001"},
                             // blanks around the code (a masked edit leaves them) are dropped
                             AjustaCase{" 1  ", 4, "0001"}, AjustaCase{"   ", 4, ""}, AjustaCase{"", 10, ""},
                             // excess leading zeros go, the value stays
                             AjustaCase{"000001", 4, "0001"}, AjustaCase{"00000", 4, "0000"},
                             // too long to fit: unchanged, never truncated into another code
                             AjustaCase{"12345", 4, "12345"}, AjustaCase{"10001", 4, "10001"},
                             AjustaCase{"0012345", 4, "0012345"}, AjustaCase{" 010001 ", 4, "010001"},
                             // not numeric: trimmed only
                             AjustaCase{"AB", 5, "AB"}, AjustaCase{" A1 ", 5, "A1"}, AjustaCase{"1 2", 4, "1 2"},
                             AjustaCase{"-1", 4, "-1"}, AjustaCase{"1.5", 4, "1.5"}));

struct InscricaoCase {
    const char* typed;
    const char* type;
    const char* normalised;
};

void PrintTo(const InscricaoCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class InscricaoTest : public testing::TestWithParam<InscricaoCase> {};

TEST_P(InscricaoTest, NormalisesAndClassifies) {
    const auto& c = GetParam();
    std::string text = c.typed;
    EXPECT_EQ(Consiste::Ajusta_Inscricao(text), c.type) << c.typed;
    EXPECT_EQ(text, c.normalised) << c.typed;
}

INSTANTIATE_TEST_SUITE_P(
    TaxNumbers, InscricaoTest,
    testing::Values(
        // company numbers with right check digits, bare or punctuated
        InscricaoCase{"11222333000181", "J", "11222333000181"},
        InscricaoCase{"11.222.333/0001-81", "J", "11222333000181"},
        InscricaoCase{" 11.222.333/0001-81 ", "J", "11222333000181"},
        InscricaoCase{"45.997.418/0001-53", "J", "45997418000153"},
        // person numbers
        InscricaoCase{"52998224725", "F", "52998224725"}, InscricaoCase{"529.982.247-25", "F", "52998224725"},
        InscricaoCase{"111.444.777-35", "F", "11144477735"},
        // wrong check digits: kept exactly as typed (trimmed), type O
        InscricaoCase{"11.222.333/0001-82", "O", "11.222.333/0001-82"},
        InscricaoCase{"11222333000180", "O", "11222333000180"}, InscricaoCase{"529.982.247-24", "O", "529.982.247-24"},
        // one repeated digit passes the arithmetic but is no number
        InscricaoCase{"000.000.000-00", "O", "000.000.000-00"}, InscricaoCase{"11111111111111", "O", "11111111111111"},
        // other lengths and other codes
        InscricaoCase{"1122233300018", "O", "1122233300018"}, InscricaoCase{"112223330001811", "O", "112223330001811"},
        InscricaoCase{"F-000123", "O", "F-000123"}, InscricaoCase{"  ABC 12  ", "O", "ABC 12"},
        InscricaoCase{"", "O", ""}));

TEST(PictPess, MaskPerPersonType) {
    EXPECT_EQ(Consiste::PictPess("J"), "99.999.999/9999-99;0; ");
    EXPECT_EQ(Consiste::PictPess("F"), "999.999.999-99;0; ");
    for (const char* any : {"I", "O", "", "x"}) EXPECT_EQ(Consiste::PictPess(any), "") << any;
}

// The masks hold what Ajusta_Inscricao gives, and format it for showing.
TEST(PictPess, MasksHoldNormalisedInscriptions) {
    struct Case {
        const char* typed;
        const char* shown;
    };
    for (const Case c : {Case{"11.222.333/0001-81", "11.222.333/0001-81"}, Case{"52998224725", "529.982.247-25"},
                         Case{"F-000123", "F-000123"}, Case{"12345678901234567890", "12345678901234567890"}}) {
        std::string text = c.typed;
        const tk::EditMask mask(Consiste::PictPess(Consiste::Ajusta_Inscricao(text)));
        if (!mask.Empty()) {
            EXPECT_EQ(tk::utf8::Encode(mask.ToText(mask.FromText(tk::utf8::Decode(text)))), text) << c.typed;
        }
        EXPECT_EQ(tk::FormatMaskText(mask.Source(), text), c.shown) << c.typed;
    }
}

struct RoundCase {
    long double value;
    int decimals;
    const char* expected;  // decimal text of the exact result
};

void PrintTo(const RoundCase& c, std::ostream* os) {
    *os << std::setprecision(21) << c.value << " to " << c.decimals << " places";
}

class RoundDecTest : public testing::TestWithParam<RoundCase> {};

TEST_P(RoundDecTest, RoundsTheDecimalValue) {
    const auto& c = GetParam();
    const long double expected = std::strtold(c.expected, nullptr);
    EXPECT_EQ(Consiste::RoundDec(c.value, c.decimals), expected)
        << static_cast<double>(c.value) << " to " << c.decimals << " places";
}

INSTANTIATE_TEST_SUITE_P(Boundaries, RoundDecTest,
                         testing::Values(
                             // the consistency check's example and its neighbours, as doubles from a packet
                             RoundCase{10.0004, 3, "10.000"}, RoundCase{10.0005, 3, "10.001"},
                             RoundCase{10.0006, 3, "10.001"}, RoundCase{10.00049999, 3, "10.000"},
                             RoundCase{100.0, 3, "100"},
                             // halves away from zero, negatives mirrored
                             RoundCase{-10.0004, 3, "-10.000"}, RoundCase{-10.0005, 3, "-10.001"},
                             RoundCase{2.5, 0, "3"}, RoundCase{-2.5, 0, "-3"}, RoundCase{0.125, 2, "0.13"},
                             RoundCase{1.005, 2, "1.01"},
                             // carries through nines
                             RoundCase{9.9995, 3, "10.000"}, RoundCase{-99.9996, 3, "-100.000"},
                             // small values round to zero or to the last place
                             RoundCase{0.0004, 3, "0"}, RoundCase{-0.0004, 3, "0"}, RoundCase{0.0005, 3, "0.001"},
                             // extended-precision inputs are read at their own precision
                             RoundCase{10.0005L, 3, "10.001"}, RoundCase{10.000499999999999999L, 3, "10.000"},
                             RoundCase{1.0000000000000000005L, 18, "1.000000000000000001"},
                             // more places than the value has: the value itself
                             RoundCase{10.0004, 6, "10.0004"}, RoundCase{123456789.0, 3, "123456789"},
                             // negative places round to tens
                             RoundCase{1250.0, -2, "1300"}, RoundCase{1249.0, -2, "1200"}));

TEST(RoundDec, ResultIsTheNearestExtendedValue) {
    // The result equals the extended literal, not the double 10.0 + rounding noise.
    EXPECT_EQ(Consiste::RoundDec(10.1234, 1), 10.1L);
    EXPECT_EQ(Consiste::RoundDec(0.1, 3), 0.1L);
    EXPECT_FALSE(std::signbit(Consiste::RoundDec(-0.0001L, 3)));
}

TEST(RoundDec, NonFiniteValuesPassThrough) {
    EXPECT_TRUE(std::isnan(Consiste::RoundDec(NAN, 3)));
    EXPECT_EQ(Consiste::RoundDec(INFINITY, 3), INFINITY);
    EXPECT_EQ(Consiste::RoundDec(-INFINITY, 3), -INFINITY);
}

// The check's limit Q + P*RoundDec(Q,3)/100 in extended precision.
TEST(RoundDec, ConsistencyLimitExample) {
    const long double q = 10.0004;  // scheduled, as a double from the server
    const long double limit = q + 10.0L * Consiste::RoundDec(q, 3) / 100.0L;
    EXPECT_FALSE(static_cast<long double>(11.0003) > limit);
    EXPECT_TRUE(static_cast<long double>(11.0010) > limit);
}

}  // namespace
