/*
 * Derives check digits for 14-digit and 11-digit inscriptions, validates whole numbers and
 * punctuates them for display. The validators rebuild the number from its leading digits and
 * compare it with the full text. Formatting tests only type, length and digits, so wrong check
 * digits are still laid out.
 */
#include "modules/Inscricao.h"

#include <algorithm>
#include <stdexcept>

namespace appserver {
namespace {

bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Modulo-11 check digit over the digits with the given weights.
char checkDigit(std::string_view digits, std::string_view weights) {
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) sum += (digits[i] - '0') * (weights[i] - '0');
    const int rest = sum % 11;
    // A rest of 0 or 1 would give 11 or 10, which is not a single digit, so both become '0'.
    return static_cast<char>('0' + (rest < 2 ? 0 : 11 - rest));
}

// Person numbers weigh 10..2 then 11..2: digits as weights would need two
// characters, so those are computed directly.
char personDigit(std::string_view digits) {
    int sum = 0;
    // Starting one above the length serves both calls: 9 digits weigh from 10, 10 digits from 11.
    const int top = static_cast<int>(digits.size()) + 1;
    for (std::size_t i = 0; i < digits.size(); ++i) sum += (digits[i] - '0') * (top - static_cast<int>(i));
    const int rest = sum % 11;
    return static_cast<char>('0' + (rest < 2 ? 0 : 11 - rest));
}

}  // namespace

std::string companyNumber(std::string_view first12) {
    if (first12.size() != 12 || !allDigits(first12))
        throw std::invalid_argument("a company number starts with 12 digits");
    std::string n(first12);
    // The second digit also covers the first: 123456780001 sums to 222, rest 2, digit 9; with the
    // 9 added, 237, rest 6, digit 5.
    n += checkDigit(n, "543298765432");
    n += checkDigit(n, "6543298765432");
    return n;
}

std::string personNumber(std::string_view first9) {
    if (first9.size() != 9 || !allDigits(first9)) throw std::invalid_argument("a person number starts with 9 digits");
    std::string n(first9);
    n += personDigit(n);
    n += personDigit(n);
    return n;
}

bool validCompanyNumber(std::string_view d) {
    // Length and digits are tested first because companyNumber throws on bad input.
    return d.size() == 14 && allDigits(d) && companyNumber(d.substr(0, 12)) == d;
}

bool validPersonNumber(std::string_view d) {
    return d.size() == 11 && allDigits(d) && personNumber(d.substr(0, 9)) == d;
}

std::string formatInscription(std::string_view n, std::string_view type) {
    const std::string s(n);
    if (type == "J" && s.size() == 14 && allDigits(s))
        return s.substr(0, 2) + "." + s.substr(2, 3) + "." + s.substr(5, 3) + "/" + s.substr(8, 4) + "-" +
               s.substr(12, 2);
    if (type == "F" && s.size() == 11 && allDigits(s))
        return s.substr(0, 3) + "." + s.substr(3, 3) + "." + s.substr(6, 3) + "-" + s.substr(9, 2);
    return s;
}

}  // namespace appserver
