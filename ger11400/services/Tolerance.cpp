#include "ger11400/services/Tolerance.h"

#include "data/Decimal.h"

namespace ger11400::services {

bool Diverges(double delivered, double scheduled, double tolerance) {
    using data::Decimal;
    const Decimal q = Decimal::FromDouble(scheduled);
    // D > Q + P x R / 100, both sides times 100: no division, nothing rounded.
    return Decimal(100) * Decimal::FromDouble(delivered) >
           Decimal(100) * q + Decimal::FromDouble(tolerance) * q.Rounded(3);
}

}  // namespace ger11400::services
