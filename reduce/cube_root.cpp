// A fast cube root that gives what the power function gives.
//
// The forward conversions take three cube roots of every distinct color;
// the C library's pow is most of their cost.  What they keep of a root is
// never the double itself but a float made from it (the root rounded, or
// 116 x root - 16 rounded), so a close enough approximation serves as long
// as every value it could stand for gives the same float:
//
// - t = m x 2^k with m in [1, 2): t^e = 2^(k e) x m0^e x (1 + u)^e, where m0
//   is m cut to its top 10 fraction bits (both powers from tables made with
//   the library's pow) and u = (m - m0) / m0 < 2^-10, whose power is a
//   series of five terms (the next is below 2^-53).  The result is within a
//   few units of the last place of the true power.
// - The bounds are that value widened by 2^-44 relative, far beyond the
//   approximation's error and the library's own.  When a function of the
//   root gives the same float at both bounds, it gives that float for the
//   library's value too (rounding never decreases); otherwise, about once in
//   a million, the library is called.
//
// That the bounds hold the library's value is not argued but checked: a test
// runs every float of the range on each target against that target's pow.

#include "reduce/cube_root.h"

CubeRootTables::CubeRootTables()
{
    const double e = kCubeRootExponent;
    for (int k = kLowestExponent; k <= kHighestExponent; ++k)
        powerOfTwo[k - kLowestExponent] = pow(2.0, k * e);
    for (int j = 0; j < (1 << kFractionBits); ++j) {
        const double m0 = 1.0 + double(j) / (1 << kFractionBits);
        powerOfM0[j] = pow(m0, e);
        inverseM0[j] = 1.0 / m0;
    }
    c1 = e;
    c2 = c1 * (e - 1.0) / 2.0;
    c3 = c2 * (e - 2.0) / 3.0;
    c4 = c3 * (e - 3.0) / 4.0;
}

// Made on first use, inside a call of the module (whose floating-point
// environment is the one the check ran under), not while the module loads.
const CubeRootTables& CubeRootTablesInUse()
{
    static const CubeRootTables tables;
    return tables;
}
