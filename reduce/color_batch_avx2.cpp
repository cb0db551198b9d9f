// The batched conversion four lanes at a time with AVX2: doubles four to a
// register.  Compiled for AVX2 alone and called only on a processor that has
// it.  See color_batch.cpp.

#include "reduce/color_batch_kernels.h"

#include <stdint.h>

#include "core/cpu_dispatch.h"
#include "reduce/conversion_constants.h"

#if LUMBRA_SIMD_TARGETS

#include <immintrin.h>

LUMBRA_TARGET_BEGIN("avx2")

namespace {

typedef __m256d Doubles;

inline Doubles Set(double v)
{
    return _mm256_set1_pd(v);
}
inline Doubles Add(Doubles a, Doubles b)
{
    return _mm256_add_pd(a, b);
}
inline Doubles Sub(Doubles a, Doubles b)
{
    return _mm256_sub_pd(a, b);
}
inline Doubles Mul(Doubles a, Doubles b)
{
    return _mm256_mul_pd(a, b);
}
inline Doubles Div(Doubles a, Doubles b)
{
    return _mm256_div_pd(a, b);
}
inline Doubles Max(Doubles a, Doubles b)
{
    return _mm256_max_pd(a, b);
}
// A mask of four 64-bit lanes as four of 32.
inline __m128i Narrow(__m256d mask)
{
    const __m256 m = _mm256_castpd_ps(mask);
    return _mm_castps_si128(_mm_shuffle_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1),
                                           _MM_SHUFFLE(2, 0, 2, 0)));
}
inline __m128i LessEqual(Doubles a, Doubles b)
{
    return Narrow(_mm256_cmp_pd(a, b, _CMP_LE_OS));
}
inline __m128i Greater(Doubles a, Doubles b)
{
    return Narrow(_mm256_cmp_pd(a, b, _CMP_GT_OS));
}
inline __m128i GreaterEqual(Doubles a, Doubles b)
{
    return Narrow(_mm256_cmp_pd(a, b, _CMP_GE_OS));
}
inline __m128 ToFloats(Doubles d)
{
    return _mm256_cvtpd_ps(d);
}
inline Doubles FromFloats(__m128 f)
{
    return _mm256_cvtps_pd(f);
}
inline Doubles FromInts(__m128i i)
{
    return _mm256_cvtepi32_pd(i);
}
// Lane by lane: on the processors measured, faster than the gather
// instructions.
inline Doubles GatherDoubles(const double* table, __m128i index)
{
    int32_t k[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k), index);
    return _mm256_set_m128d(_mm_loadh_pd(_mm_load_sd(table + k[2]), table + k[3]),
                            _mm_loadh_pd(_mm_load_sd(table + k[0]), table + k[1]));
}

#include "reduce/color_batch_lanes.h"

} // namespace

uint64_t ConvertLanesAvx2(const LaneParams& params, ColorBatch& batch)
{
    return ConvertLanes(params, batch);
}

LUMBRA_TARGET_END

#endif
