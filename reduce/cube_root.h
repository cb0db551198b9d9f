// The forward conversions' cube root: a float t raised to the
// single-precision 1/3 (0.33333334) by the C library's double power
// function, and what the conversions make of it, fast and with the same
// result.  See cube_root.cpp.
#pragma once

#include <math.h>
#include <stdint.h>
#include <string.h>

// The exponent: 1/3 held in single precision.
constexpr float kCubeRootExponent = 0.33333334f;

// pow(t, 0.33333334) as the C library gives it.
inline double LibraryCubeRoot(float t)
{
    return pow(double(t), double(kCubeRootExponent));
}

// The fast path's tables: t = m x 2^k with m in [1, 2) taken from 2^-32 up
// to below 4; see cube_root.cpp.
struct CubeRootTables {
    static constexpr int kLowestExponent = -32;
    static constexpr int kHighestExponent = 1;
    static constexpr int kFractionBits = 10;
    double powerOfTwo[kHighestExponent - kLowestExponent + 1]; // 2^(k e)
    double powerOfM0[1 << kFractionBits];                      // m0^e
    double inverseM0[1 << kFractionBits];                      // 1 / m0
    // Series of (1 + u)^e: 1 + c1 u + c2 u^2 + c3 u^3 + c4 u^4.
    double c1, c2, c3, c4;
    CubeRootTables();
};

// The tables, made on first use.
const CubeRootTables& CubeRootTablesInUse();

// The relative widening of the bounds around the approximation: far beyond
// its error and the library's own.
constexpr double kCubeRootWidening = 1.0 / (1ll << 44);

// Bounds that hold the C library's pow(t, 0.33333334) for every t the fast
// path takes: lo <= pow <= hi.  False when t is outside that range (zero,
// very small or large, not a number); the caller then uses the library.
inline bool CubeRootBounds(const CubeRootTables& tables, float t, double* lo, double* hi)
{
    uint32_t bits;
    memcpy(&bits, &t, sizeof bits);
    // Positive, normal, and within the exponents of the table.
    const int k = int(bits >> 23) - 127;
    if ((bits >> 31) != 0 || k < CubeRootTables::kLowestExponent ||
        k > CubeRootTables::kHighestExponent)
        return false;
    constexpr int kRestBits = 23 - CubeRootTables::kFractionBits;
    const uint32_t fraction = bits & 0x7FFFFFu;
    const uint32_t j = fraction >> kRestBits;
    const uint32_t rest = fraction & ((1u << kRestBits) - 1);
    const double u = double(rest) * (1.0 / (1 << 23)) * tables.inverseM0[j];
    const double series =
        1.0 + u * (tables.c1 + u * (tables.c2 + u * (tables.c3 + u * tables.c4)));
    const double root =
        tables.powerOfTwo[k - CubeRootTables::kLowestExponent] * tables.powerOfM0[j] * series;
    *lo = root * (1.0 - kCubeRootWidening);
    *hi = root * (1.0 + kCubeRootWidening);
    return true;
}

inline bool CubeRootBounds(float t, double* lo, double* hi)
{
    return CubeRootBounds(CubeRootTablesInUse(), t, lo, hi);
}

// The cube root of one t, from which several functions of it are taken:
// the bounds are found once.
class BoundedCubeRoot {
public:
    BoundedCubeRoot(const CubeRootTables& tables, float t)
        : t_(t), bounded_(CubeRootBounds(tables, t, &lo_, &hi_))
    {
    }
    // f(pow(t, 0.33333334)) for a function f that never decreases: f of
    // both bounds when they agree (every value between them then gives the
    // same), otherwise f of the library's value.
    template <typename Result, typename Function>
    Result Of(Function f) const
    {
        if (bounded_) {
            const Result low = f(lo_), high = f(hi_);
            if (memcmp(&low, &high, sizeof low) == 0)
                return low;
        }
        return f(LibraryCubeRoot(t_));
    }
    // The float nearest the cube root, as float(pow(t, 0.33333334)).
    float Nearest() const
    {
        return Of<float>([](double root) { return float(root); });
    }

private:
    float t_;
    double lo_ = 0.0, hi_ = 0.0;
    bool bounded_;
};

template <typename Result, typename Function>
Result FromCubeRoot(float t, Function f)
{
    return BoundedCubeRoot(CubeRootTablesInUse(), t).Of<Result>(f);
}

inline float CubeRootFloat(float t)
{
    return BoundedCubeRoot(CubeRootTablesInUse(), t).Nearest();
}
