#pragma once
// The limit of a product and brand of a delivery: what its AFs scheduled (Q)
// plus the product's tolerance percentage (P) taken on Q rounded to 3
// decimals. Worked in exact decimals on the numbers as they were stored
// (the shortest text of each double), so a quantity typed equal to the limit
// as written is within it: 1 + 10 % of 1 is 1.1, and 1.1 delivered is not
// divergent.

namespace ger11400::services {

// Whether `delivered` lies above Q + P x RoundDec(Q, 3) / 100 (strictly).
bool Diverges(double delivered, double scheduled, double tolerance);

}  // namespace ger11400::services
