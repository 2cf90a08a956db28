#include "data/Decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace data {
namespace {

boost::multiprecision::cpp_int PowerOfTen(long long n) {
    return boost::multiprecision::pow(boost::multiprecision::cpp_int(10), static_cast<unsigned>(n));
}

}  // namespace

// Without a precision, to_chars writes the shortest digits that read back as the same double.
// 12.25 comes as 1.225e+01: digits 1225 and exponent 1 give 1 - 4 + 1 = -2, so 1225 * 10^-2.
Decimal Decimal::FromDouble(double value) {
    if (!std::isfinite(value)) throw std::invalid_argument("não é um número finito");
    std::array<char, 64> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    const std::string_view text(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    const auto e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e))
        if (c >= '0' && c <= '9') digits += c;
    long long exponent = 0;
    const std::string_view power = text.substr(e + 1);
    // from_chars does not take a leading '+', so it is stepped over.
    std::from_chars(power.data() + (power.front() == '+' ? 1 : 0), power.data() + power.size(), exponent);
    Int coefficient(digits);
    if (text.front() == '-') coefficient = -coefficient;
    return {coefficient, exponent - static_cast<long long>(digits.size()) + 1};
}

Decimal Decimal::Rounded(int decimals) const {
    const long long drop = -static_cast<long long>(decimals) - exponent_;
    if (drop <= 0) return *this;
    const Int scale = PowerOfTen(drop);
    const Int magnitude = coefficient_ < 0 ? Int(-coefficient_) : coefficient_;
    Int kept = magnitude / scale;
    // Works on the magnitude so that halves leave zero for both signs: 2.675 to two places is 267
    // remainder 5, which becomes 268.
    if ((magnitude % scale) * 2 >= scale) ++kept;
    return {coefficient_ < 0 ? Int(-kept) : kept, -static_cast<long long>(decimals)};
}

double Decimal::ToDouble() const { return std::stod(ToString()); }

std::string Decimal::ToString() const {
    const bool negative = coefficient_ < 0;
    std::string digits = (negative ? Int(-coefficient_) : coefficient_).str();
    if (exponent_ >= 0) {
        if (digits != "0") digits.append(static_cast<std::size_t>(exponent_), '0');
    } else {
        const auto places = static_cast<std::size_t>(-exponent_);
        // Keeps a digit before the point: 1 * 10^-3 is padded to 0001 and gives 0.001.
        if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
        digits.insert(digits.size() - places, ".");
        while (digits.back() == '0') digits.pop_back();
        if (digits.back() == '.') digits.pop_back();
    }
    return (negative ? "-" : "") + digits;
}

// Only multiplies, so nothing is lost: 1.5 and 0.25 become 150 and 25 at exponent -2.
std::pair<Decimal::Int, Decimal::Int> Decimal::Aligned(const Decimal& a, const Decimal& b) {
    if (a.exponent_ == b.exponent_) return {a.coefficient_, b.coefficient_};
    if (a.exponent_ > b.exponent_) return {a.coefficient_ * PowerOfTen(a.exponent_ - b.exponent_), b.coefficient_};
    return {a.coefficient_, b.coefficient_ * PowerOfTen(b.exponent_ - a.exponent_)};
}

Decimal operator+(const Decimal& a, const Decimal& b) {
    auto [x, y] = Decimal::Aligned(a, b);
    return {x + y, std::min(a.exponent_, b.exponent_)};
}

Decimal operator*(const Decimal& a, const Decimal& b) {
    return {a.coefficient_ * b.coefficient_, a.exponent_ + b.exponent_};
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    const auto [x, y] = Decimal::Aligned(a, b);
    return x < y ? std::strong_ordering::less : (x > y ? std::strong_ordering::greater : std::strong_ordering::equal);
}

}  // namespace data
