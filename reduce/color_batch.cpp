// Colors converted a batch at a time.
//
// The census converts every distinct color of an image once: conditioning,
// linear light, L*a*b*.  One color at a time this is a long chain of
// dependent double operations, three cube roots with table look-ups and a
// few branches; four colors side by side keep the processor's units busy.
//
// The lanes give exactly the scalar results.  SSE2 and AVX operate on each
// lane as the scalar SSE instructions of the scalar code do (one IEEE
// rounding per operation, no fused operations: the build forbids
// contraction, and no fused intrinsic is used), and color_batch_lanes.h
// performs the scalar expressions' operations in the same order with the
// same conversions between float and double.  Comparisons and clamps keep
// the scalar tests' choice on equality.  Where the scalar code would call
// the library (a cube root outside the table's range or too near a rounding
// boundary, a level past the linear table) the lane is marked and its color
// is done again by the scalar functions themselves.
//
// The AVX2 kernel is compiled for that instruction set alone (with GCC) and
// chosen only when the processor reports it; everything else runs the SSE2
// kernel, which every target of the module has.

#include "reduce/color_batch.h"

#include <stdint.h>
#include <string.h>

#include "reduce/conversion_constants.h"
#include "reduce/cube_root.h"
#include "reduce/lab_conversions.h"

#if defined(__SSE2__)
#include <immintrin.h>
#define LUMBRA_BATCH_SSE2 1
#if defined(__GNUC__) && !defined(__clang__)
#define LUMBRA_BATCH_AVX2 1
#endif
#endif

namespace {

constexpr int32_t kLaneLinearLevels = ColorConverter::kLinearTableLevels;

// What the lanes take of the parameters, with the values the scalar code
// computes from them alone done once.
struct LaneParams {
    float lumaFloor, blueFloor, redFloor;
    float lumaCeiling, blueCeiling, redCeiling;
    double redWeight, blueWeight;
    double weightSum; // (1 + redWeight) + blueWeight
    float darkGray, lightGray;
    const float* linear;
    const CubeRootTables* tables;
    bool standard;
};

LaneParams LaneParamsFor(const ReductionParams& p, const float* linear, bool standard)
{
    LaneParams lanes;
    lanes.lumaFloor = p.lumaFloor;
    lanes.blueFloor = p.blueFloor;
    lanes.redFloor = p.redFloor;
    lanes.lumaCeiling = p.lumaCeiling;
    lanes.blueCeiling = p.blueCeiling;
    lanes.redCeiling = p.redCeiling;
    lanes.redWeight = double(p.redWeightFactor);
    lanes.blueWeight = double(p.blueWeightFactor);
    lanes.weightSum = 1.0 + double(p.redWeightFactor) + double(p.blueWeightFactor);
    lanes.darkGray = float(p.lumaFloor * kDarkSetFactor);
    lanes.lightGray = float(p.lumaCeiling * kLightSetFactor);
    lanes.linear = linear;
    lanes.tables = &CubeRootTablesInUse();
    lanes.standard = standard;
    return lanes;
}

#if defined(LUMBRA_BATCH_SSE2)

namespace sse2 {

// Four doubles in two registers.
struct Doubles {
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
    return Doubles{_mm_max_pd(a.low, b.low), _mm_max_pd(a.high, b.high)};
}
// Two masks of 64 bits as four of 32.
inline __m128i Narrow(__m128d low, __m128d high)
{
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
    return Doubles{_mm_cvtps_pd(f), _mm_cvtps_pd(_mm_movehl_ps(f, f))};
}
inline Doubles FromInts(__m128i i)
{
    return Doubles{_mm_cvtepi32_pd(i), _mm_cvtepi32_pd(_mm_unpackhi_epi64(i, i))};
}
inline Doubles GatherDoubles(const double* table, __m128i index)
{
    int32_t k[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k), index);
    return Doubles{_mm_loadh_pd(_mm_load_sd(table + k[0]), table + k[1]),
                   _mm_loadh_pd(_mm_load_sd(table + k[2]), table + k[3])};
}
inline __m128 GatherFloats(const float* table, __m128i index)
{
    int32_t k[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k), index);
    return _mm_setr_ps(table[k[0]], table[k[1]], table[k[2]], table[k[3]]);
}

#include "reduce/color_batch_lanes.h"

} // namespace sse2

#endif

#if defined(LUMBRA_BATCH_AVX2)

#pragma GCC push_options
#pragma GCC target("avx2")

namespace avx2 {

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
inline __m128 GatherFloats(const float* table, __m128i index)
{
    int32_t k[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k), index);
    return _mm_setr_ps(table[k[0]], table[k[1]], table[k[2]], table[k[3]]);
}

#include "reduce/color_batch_lanes.h"

} // namespace avx2

#pragma GCC pop_options

#endif

} // namespace

bool ColorConverter::Available(ColorBatchKernel kernel)
{
    switch (kernel) {
    case ColorBatchKernel::kScalar:
        return true;
    case ColorBatchKernel::kSse2:
#if defined(LUMBRA_BATCH_SSE2)
        return true;
#else
        return false;
#endif
    case ColorBatchKernel::kAvx2:
#if defined(LUMBRA_BATCH_AVX2)
        return __builtin_cpu_supports("avx2") != 0;
#else
        return false;
#endif
    }
    return false;
}

namespace {

ColorBatchKernel FastestKernel()
{
    if (ColorConverter::Available(ColorBatchKernel::kAvx2))
        return ColorBatchKernel::kAvx2;
    if (ColorConverter::Available(ColorBatchKernel::kSse2))
        return ColorBatchKernel::kSse2;
    return ColorBatchKernel::kScalar;
}

} // namespace

ColorConverter::ColorConverter(const ReductionParams& params)
    : ColorConverter(params, FastestKernel())
{
}

ColorConverter::ColorConverter(const ReductionParams& params, ColorBatchKernel kernel)
    : params_(params), kernel_(Available(kernel) ? kernel : ColorBatchKernel::kScalar)
{
    for (int32_t level = 0; level < kLinearTableLevels; ++level)
        linear_[level] = LinearizeLevel(level, params.effectiveGamma);
    // The lanes know the two pairs of the module; any other conversion is
    // called one color at a time.
    if (params.toLab == LabFromRgbCubeRoot)
        pair_ = 1;
    else if (params.toLab == LabFromRgbStandard)
        pair_ = 2;
    else
        pair_ = 0;
}

void ColorConverter::ConvertOne(uint8_t red, uint8_t green, uint8_t blue,
                                ConditionedLevels* levels, float lab[3]) const
{
    *levels = ConditionPixel(params_, red, green, blue);
    params_.toLab(Linear(levels->red), Linear(levels->green), Linear(levels->blue), lab[0],
                  lab[1], lab[2]);
}

void ColorConverter::ConvertOneInto(ColorBatch& batch, uint32_t i) const
{
    ConditionedLevels levels;
    float lab[3];
    ConvertOne(batch.red[i], batch.green[i], batch.blue[i], &levels, lab);
    batch.level[0][i] = levels.red;
    batch.level[1][i] = levels.green;
    batch.level[2][i] = levels.blue;
    for (int c = 0; c < 3; ++c)
        batch.lab[c][i] = lab[c];
}

void ColorConverter::Convert(ColorBatch& batch) const
{
    uint64_t undecided = 0;
    if (pair_ == 0 || kernel_ == ColorBatchKernel::kScalar) {
        for (uint32_t i = 0; i < batch.size; ++i)
            ConvertOneInto(batch, i);
        return;
    }
    // The lanes past the batch's colors up to the next multiple of four are
    // converted from black.
    for (uint32_t i = batch.size; i % 4 != 0; ++i)
        batch.red[i] = batch.green[i] = batch.blue[i] = 0;
    const LaneParams lanes = LaneParamsFor(params_, linear_, pair_ == 2);
#if defined(LUMBRA_BATCH_AVX2)
    if (kernel_ == ColorBatchKernel::kAvx2)
        undecided = avx2::ConvertLanes(lanes, batch);
    else
#endif
#if defined(LUMBRA_BATCH_SSE2)
        undecided = sse2::ConvertLanes(lanes, batch);
#endif
    if (batch.size < kColorBatchSize)
        undecided &= (uint64_t(1) << batch.size) - 1;
    while (undecided != 0) {
        ConvertOneInto(batch, uint32_t(__builtin_ctzll(undecided)));
        undecided &= undecided - 1;
    }
}
