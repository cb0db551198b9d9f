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

namespace {

// Exponents k of 2 the fast path takes: t from 2^-32 up to below 4.
constexpr int kLowestExponent = -32;
constexpr int kHighestExponent = 1;
constexpr int kFractionBits = 10;
constexpr double kWidening = 1.0 / (1ll << 44);

struct CubeRootTables {
    double powerOfTwo[kHighestExponent - kLowestExponent + 1]; // 2^(k e)
    double powerOfM0[1 << kFractionBits];                      // m0^e
    double inverseM0[1 << kFractionBits];                      // 1 / m0
    // Series of (1 + u)^e: 1 + c1 u + c2 u^2 + c3 u^3 + c4 u^4.
    double c1, c2, c3, c4;

    CubeRootTables()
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
};

// Made on first use, inside a call of the module (whose floating-point
// environment is the one the check ran under), not while the module loads.
const CubeRootTables& Tables()
{
    static const CubeRootTables tables;
    return tables;
}

} // namespace

bool CubeRootBounds(float t, double* lo, double* hi)
{
    uint32_t bits;
    memcpy(&bits, &t, sizeof bits);
    // Positive, normal, and within the exponents of the table.
    const int k = int(bits >> 23) - 127;
    if ((bits >> 31) != 0 || k < kLowestExponent || k > kHighestExponent)
        return false;
    const CubeRootTables& tables = Tables();
    const uint32_t fraction = bits & 0x7FFFFFu;
    const uint32_t j = fraction >> (23 - kFractionBits);
    const uint32_t rest = fraction & ((1u << (23 - kFractionBits)) - 1);
    const double u = double(rest) * (1.0 / (1 << 23)) * tables.inverseM0[j];
    const double series =
        1.0 + u * (tables.c1 + u * (tables.c2 + u * (tables.c3 + u * tables.c4)));
    const double root = tables.powerOfTwo[k - kLowestExponent] * tables.powerOfM0[j] * series;
    *lo = root * (1.0 - kWidening);
    *hi = root * (1.0 + kWidening);
    return true;
}
