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
// Each kernel is a file of its own.  The AVX2 kernel is compiled for that
// instruction set alone and chosen only when the processor reports it
// (core/cpu_dispatch.h); everything else runs the SSE2 kernel, which every
// target of the module has, or with LUMBRA_PLAIN_CPP the scalar code.

#include "reduce/color_batch.h"

#include <stdint.h>
#include <string.h>

#include "core/cpu_dispatch.h"
#include "reduce/color_batch_kernels.h"
#include "reduce/conversion_constants.h"
#include "reduce/cube_root.h"
#include "reduce/lab_conversions.h"

namespace {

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

} // namespace

bool ColorConverter::Available(ColorBatchKernel kernel)
{
    switch (kernel) {
    case ColorBatchKernel::kScalar: return true;
    case ColorBatchKernel::kSse2: return LUMBRA_SIMD_SSE2 != 0;
    case ColorBatchKernel::kAvx2: return CpuHas(CpuFeature::kAvx2);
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
    params_.toLab(Linear(levels->red), Linear(levels->green), Linear(levels->blue), lab[0], lab[1],
                  lab[2]);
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
#if LUMBRA_SIMD_TARGETS
    if (kernel_ == ColorBatchKernel::kAvx2)
        undecided = ConvertLanesAvx2(lanes, batch);
    else
#endif
#if LUMBRA_SIMD_SSE2
        undecided = ConvertLanesSse2(lanes, batch);
#endif
    if (batch.size < kColorBatchSize)
        undecided &= (uint64_t(1) << batch.size) - 1;
    while (undecided != 0) {
        ConvertOneInto(batch, uint32_t(__builtin_ctzll(undecided)));
        undecided &= undecided - 1;
    }
}
