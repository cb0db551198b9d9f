// What the four-lane kernels of the batched conversion share: the parameters
// they take, and one entry a kernel.  Each kernel is a file of its own
// (color_batch_sse2.cpp, color_batch_avx2.cpp) that defines its lane
// operations and then the conversion of color_batch_lanes.h over them.
#pragma once

#include <stdint.h>

#include "reduce/color_batch.h"
#include "reduce/cube_root.h"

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

// Conditions and converts the batch's colors four at a time (the lanes past
// `size` up to the next multiple of four included); returns one bit a color
// for the colors the lanes could not decide, which the caller converts one
// at a time.  The SSE2 kernel exists where LUMBRA_SIMD_SSE2 is 1, the AVX2
// kernel where LUMBRA_SIMD_TARGETS is 1, to be called only when
// CpuHas(CpuFeature::kAvx2).
uint64_t ConvertLanesSse2(const LaneParams& params, ColorBatch& batch);
uint64_t ConvertLanesAvx2(const LaneParams& params, ColorBatch& batch);
