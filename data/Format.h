#pragma once
// Number and date texts as the Brazilian interface shows them: ',' is the
// decimal separator and '.' groups thousands ("1.234,50"). Format strings
// use the classic pattern characters: '0' a digit always shown, '#' a digit
// shown when significant, '.' the decimal point, ',' anywhere in the integer
// part turns on thousands grouping; "pos;neg;zero" sections; text in quotes
// is copied as it is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/Value.h"

namespace data {

// FormatFloat("#####0.000", 12.5) == "12,500"; FormatFloat("#,##0.00", 1234.5) == "1.234,50".
// Rounds half away from zero on the decimal digits the value shows.
std::string FormatFloat(std::string_view format, double value);

// General form with up to 15 significant digits and ',' ("12,5", "0,001").
std::string FloatToDisplay(double value);

// Date patterns: dd, mm, yyyy (or yy), hh, nn, ss, zzz; anything else copied.
std::string FormatDateTime(std::string_view format, const DateTime& value);

// Reads a number as a user or a program writes it: "12.5", "12,5",
// "1.234,5" (dots group thousands when a comma is present), "-3", "1e3".
// Blanks around are ignored. Empty or malformed text gives nullopt.
std::optional<double> ParseNumber(std::string_view text);
std::optional<std::int64_t> ParseInteger(std::string_view text);

// A number as a clerk types it on a screen: ',' is the decimal separator and
// '.' may only group thousands ("1.000" = 1000, "1.000,5" = 1000.5, "12,25").
// A sign may lead; blanks around are ignored; no exponent.
struct TypedNumber {
    std::optional<double> value;  // set when the text is a number
    bool misplacedDot = false;    // a '.' that cannot group thousands ("1.5", "1.00")
    // The exact value when the text has no decimals and fits 64 bits; a double
    // cannot hold every such integer.
    std::optional<std::int64_t> integer;
};
TypedNumber ParseTypedNumber(std::string_view text);

}  // namespace data
