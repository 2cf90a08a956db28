/*
 * Validates and normalises typed codes and Brazilian tax numbers, chooses their edit masks and
 * rounds decimal values, without keeping any state between calls. Ajusta_Inscricao strips
 * punctuation, tries the company check and then the person check, and returns the type letter that
 * PictPess turns into a mask. RoundDec stands apart and rounds on decimal text instead of binary
 * arithmetic.
 */
#include "host/services/Codes.h"

#include "base/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace Consiste {
namespace {

// Blanks and control characters, as a typed code may carry them.
bool isBlank(unsigned char u) { return u <= 0x20 || u == 0x7f; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isDigit); }

std::string_view trim(std::string_view s) { return base::TrimIf(s, isBlank); }

// Needed because repeated digits can pass the modulo-11 test: nine ones with the weights 10 to 2
// sum to 54, rest 10, check digit 1, and the second digit comes out as 1 too.
bool oneRepeatedDigit(std::string_view digits) {
    return std::all_of(digits.begin(), digits.end(), [&](char c) { return c == digits.front(); });
}

// Modulo-11 check digit over `digits` with the given weights.
int checkDigit(std::string_view digits, const int* weights) {
    // Expects digits only and at least as many weights as digits; the callers check length and
    // content first.
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) sum += (digits[i] - '0') * weights[i];
    const int rest = sum % 11;
    // Rests 0 and 1 would give 11 and 10, which are not single digits, so both become 0.
    return rest < 2 ? 0 : 11 - rest;
}

constexpr const char* kMaskJuridica = "99.999.999/9999-99;0; ";
constexpr const char* kMaskFisica = "999.999.999-99;0; ";
constexpr const char* kMaskQualquer = "";  // no mask: any text

}  // namespace

bool EmptyString(std::string_view text) { return trim(text).empty(); }

std::string Ajusta(std::string_view text, int width) {
    auto code = trim(text);
    if (!allDigits(code) || width <= 0) return std::string(code);
    const auto w = static_cast<std::size_t>(width);
    // Zeros are dropped only while the code is too long, so "0000" at width 2 gives "00" and not
    // an empty code.
    auto value = code;
    while (value.size() > w && value.front() == '0') value.remove_prefix(1);
    // A value too long for the width stays as typed, leading zeros included.
    if (value.size() > w) return std::string(code);
    std::string out(w - value.size(), '0');
    out += value;
    return out;
}

bool CnpjValido(std::string_view d) {
    if (d.size() != 14 || !allDigits(d) || oneRepeatedDigit(d)) return false;
    static constexpr int w1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static constexpr int w2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    // The second check digit also covers the first one, hence 13 digits and one more weight.
    return checkDigit(d.substr(0, 12), w1) == d[12] - '0' && checkDigit(d.substr(0, 13), w2) == d[13] - '0';
}

bool CpfValido(std::string_view d) {
    if (d.size() != 11 || !allDigits(d) || oneRepeatedDigit(d)) return false;
    static constexpr int w1[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
    static constexpr int w2[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    return checkDigit(d.substr(0, 9), w1) == d[9] - '0' && checkDigit(d.substr(0, 10), w2) == d[10] - '0';
}

std::string Ajusta_Inscricao(std::string& text) {
    const auto typed = trim(text);
    std::string digits;
    bool onlyNumberChars = true;
    for (const char c : typed) {
        if (isDigit(c)) {
            digits += c;
        } else if (c != '.' && c != '-' && c != '/' && c != ' ') {
            onlyNumberChars = false;
            break;
        }
    }
    // The flag matters because the loop stops at the first foreign character: eleven valid digits
    // followed by a letter would otherwise pass as a person number.
    if (onlyNumberChars && CnpjValido(digits)) {
        text = digits;
        return kPessoaJuridica;
    }
    if (onlyNumberChars && CpfValido(digits)) {
        text = digits;
        return kPessoaFisica;
    }
    // typed is a view into text itself, so its characters are copied to a new string before text
    // is overwritten.
    text = std::string(typed);
    return kOutroCodigo;
}

// The type is trimmed but compared case-sensitively, so "j" gets no mask.
std::string PictPess(std::string_view personType) {
    const auto t = trim(personType);
    if (t == kPessoaJuridica) return kMaskJuridica;
    if (t == kPessoaFisica) return kMaskFisica;
    return kMaskQualquer;
}

long double RoundDec(long double value, int decimals) {
    if (!std::isfinite(value)) return value;

    // Shortest decimal of the value, as d.ddd…e±x.
    std::array<char, 128> buf{};
    std::to_chars_result res{};
    // A value that a double holds exactly is printed at double precision; at extended precision
    // 10.0005 would show the digits of its binary error and round down.
    const auto asDouble = static_cast<double>(value);
    if (std::isfinite(asDouble) && static_cast<long double>(asDouble) == value) {
        res = std::to_chars(buf.data(), buf.data() + buf.size(), asDouble, std::chars_format::scientific);
    } else {
        res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    }
    const std::string_view text(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));

    const bool negative = text.front() == '-';
    const auto ePos = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, ePos)) {
        if (isDigit(c)) digits += c;
    }
    // For 10.0005 and 3 decimals the text is 1.00005e+01: digits "100005", exponent 1, keep 5. The
    // dropped digit is 5, so "10000" becomes "10001", and with scale -3 the result is 10.001.
    long long exponent = std::strtoll(std::string(text.substr(ePos + 1)).c_str(), nullptr, 10);

    // digits[k] weighs 10^(exponent - k); keep those weighing 10^-decimals or more.
    const long long keep = exponent + std::clamp(decimals, -100000, 100000) + 1;
    if (keep < static_cast<long long>(digits.size())) {
        // With keep at 0 the leading digit alone decides: 0.6 to 0 decimals gives 1. A negative
        // keep means the value is below half a unit and ends as zero.
        const bool up = keep >= 0 && digits[static_cast<std::size_t>(keep)] >= '5';
        digits.resize(static_cast<std::size_t>(std::max(keep, 0LL)));
        if (up) {
            auto i = digits.size();
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            // All kept digits were nines, so the number gains a place: 9.99 to 1 decimal turns
            // "99" into "100" with exponent 1, that is 10.0.
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                ++exponent;
            } else {
                ++digits[i - 1];
            }
        }
    }
    if (digits.empty() || std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; })) return 0.0L;

    // The kept digits as an integer times a power of ten.
    const long long scale = exponent - static_cast<long long>(digits.size()) + 1;
    const std::string decimal = (negative ? "-" : "") + digits + "e" + std::to_string(scale);
    return std::strtold(decimal.c_str(), nullptr);
}

}  // namespace Consiste
