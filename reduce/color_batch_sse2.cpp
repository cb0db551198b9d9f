// The batched conversion four lanes at a time with SSE2, which every target
// of the module has.  See color_batch.cpp.

#include "reduce/color_batch_kernels.h"

#include <stdint.h>

#include "core/cpu_dispatch.h"
#include "reduce/conversion_constants.h"

#if LUMBRA_SIMD_SSE2

#include <immintrin.h>

namespace {

// Four doubles in two registers.
struct Doubles {
    // low holds lanes 0 and 1, high holds lanes 2 and 3; Narrow and the conversions below keep
    // this order.
    __m128d low, high;
};

inline Doubles Set(double v)
{
    const __m128d d = _mm_set1_pd(v);
    return Doubles{d, d};
}
inline Doubles Add(Doubles a, Doubles b)
{
    return Doubles{_mm_add_pd(a.low, b.low), _mm_add_pd(a.high, b.high)};
}
inline Doubles Sub(Doubles a, Doubles b)
{
    return Doubles{_mm_sub_pd(a.low, b.low), _mm_sub_pd(a.high, b.high)};
}
inline Doubles Mul(Doubles a, Doubles b)
{
    return Doubles{_mm_mul_pd(a.low, b.low), _mm_mul_pd(a.high, b.high)};
}
inline Doubles Div(Doubles a, Doubles b)
{
    return Doubles{_mm_div_pd(a.low, b.low), _mm_div_pd(a.high, b.high)};
}
inline Doubles Max(Doubles a, Doubles b)
{
    // _mm_max_pd returns its second operand when either one is not a number, so the order matters:
    // Max(NaN, 0) gives 0, Max(0, NaN) gives NaN.
    return Doubles{_mm_max_pd(a.low, b.low), _mm_max_pd(a.high, b.high)};
}
// Two masks of 64 bits as four of 32.
inline __m128i Narrow(__m128d low, __m128d high)
{
    // Each 64-bit mask is all ones or all zeros, so its lower 32 bits hold the whole answer; the
    // shuffle takes those halves, floats 0 and 2 of each register, in lane order.
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castpd_ps(low), _mm_castpd_ps(high), _MM_SHUFFLE(2, 0, 2, 0)));
}
inline __m128i LessEqual(Doubles a, Doubles b)
{
    return Narrow(_mm_cmple_pd(a.low, b.low), _mm_cmple_pd(a.high, b.high));
}
inline __m128i Greater(Doubles a, Doubles b)
{
    return Narrow(_mm_cmpgt_pd(a.low, b.low), _mm_cmpgt_pd(a.high, b.high));
}
inline __m128i GreaterEqual(Doubles a, Doubles b)
{
    return Narrow(_mm_cmpge_pd(a.low, b.low), _mm_cmpge_pd(a.high, b.high));
}
inline __m128 ToFloats(Doubles d)
{
    return _mm_movelh_ps(_mm_cvtpd_ps(d.low), _mm_cvtpd_ps(d.high));
}
inline Doubles FromFloats(__m128 f)
{
    // _mm_cvtps_pd reads just the two lower floats, so movehl first brings lanes 2 and 3 down.
    return Doubles{_mm_cvtps_pd(f), _mm_cvtps_pd(_mm_movehl_ps(f, f))};
}
inline Doubles FromInts(__m128i i)
{
    return Doubles{_mm_cvtepi32_pd(i), _mm_cvtepi32_pd(_mm_unpackhi_epi64(i, i))};
}
inline Doubles GatherDoubles(const double* table, __m128i index)
{
    int32_t k[4];
    // SSE2 has no gather instruction, so the indices go through memory and each entry is loaded
    // singly. All four must lie within the table, as nothing here checks them.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k), index);
    return Doubles{_mm_loadh_pd(_mm_load_sd(table + k[0]), table + k[1]),
                   _mm_loadh_pd(_mm_load_sd(table + k[2]), table + k[3])};
}

#include "reduce/color_batch_lanes.h"

} // namespace

uint64_t ConvertLanesSse2(const LaneParams& params, ColorBatch& batch)
{
    return ConvertLanes(params, batch);
}

#endif
