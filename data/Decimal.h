#pragma once
// Exact decimal numbers: a coefficient times a power of ten, with sums,
// products and comparisons that never round. A double enters as the decimal
// it was written as: the shortest text that reads back as the same double
// (so the double nearest to 1.1 is 1.1, not the binary value above it).
#include <boost/multiprecision/cpp_int.hpp>

#include <compare>
#include <string>

namespace data {

class Decimal {
public:
    Decimal() = default;
    Decimal(long long integer) : coefficient_(integer) {}
    // Throws std::invalid_argument for a value that is not finite.
    static Decimal FromDouble(double value);

    // Rounded to `decimals` places, halves away from zero.
    Decimal Rounded(int decimals) const;
    // The double nearest to this decimal.
    double ToDouble() const;
    // Plain text with '.' ("12.25", "-0.001", "1000").
    std::string ToString() const;

    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
    friend bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

private:
    using Int = boost::multiprecision::cpp_int;
    Decimal(Int coefficient, long long exponent) : coefficient_(std::move(coefficient)), exponent_(exponent) {}
    // Both coefficients at the smaller exponent.
    static std::pair<Int, Int> Aligned(const Decimal& a, const Decimal& b);

    Int coefficient_ = 0;
    long long exponent_ = 0;  // the value is coefficient_ * 10^exponent_
};

}  // namespace data
