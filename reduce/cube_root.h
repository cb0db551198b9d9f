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

// Bounds that hold the C library's pow(t, 0.33333334) for every t the fast
// path takes: lo <= pow <= hi.  False when t is outside that range (zero,
// very small or large, not a number); the caller then uses the library.
bool CubeRootBounds(float t, double* lo, double* hi);

// f(pow(t, 0.33333334)) for a function f that never decreases: f of both
// bounds when they agree (every value between them then gives the same),
// otherwise f of the library's value.
template <typename Result, typename Function>
Result FromCubeRoot(float t, Function f)
{
    double lo, hi;
    if (CubeRootBounds(t, &lo, &hi)) {
        const Result low = f(lo), high = f(hi);
        if (memcmp(&low, &high, sizeof low) == 0)
            return low;
    }
    return f(LibraryCubeRoot(t));
}

// The float nearest the cube root, as float(pow(t, 0.33333334)).
inline float CubeRootFloat(float t)
{
    return FromCubeRoot<float>(t, [](double root) { return float(root); });
}
