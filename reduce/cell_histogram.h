// The first stage of the reduction: every pixel is conditioned in a
// luma / color-difference space, linearized, converted to L*a*b*, and counted
// in a cell of the grid spanning the image's own L*a*b* bounds.
// BuildCellHistogram (reduce/reduce_stages.h) runs it over the planes; the
// pieces below are its steps.
#pragma once

#include <stdint.h>

#include "reduce/reduction_params.h"

// A pixel's levels after conditioning, truncated toward zero.  As a rule
// 0..272; a low luma ceiling with a weight can leave one of them negative.
struct ConditionedLevels {
    int32_t red;
    int32_t green;
    int32_t blue;
};

// Conditions one pixel with the limits, weights and sets of `params`.
ConditionedLevels ConditionPixel(const ReductionParams& params, uint8_t red, uint8_t green,
                                 uint8_t blue);

// Luma and color differences after the limits, in single precision.
struct LumaAndDifferences {
    float luma;
    float blueDifference;
    float redDifference;
};
LumaAndDifferences LimitedLumaAndDifferences(const ReductionParams& params, uint8_t red,
                                             uint8_t green, uint8_t blue);

// One conditioned level as linear light with the exponent effectiveGamma; a
// negative level counts as 0.
float LinearizeLevel(int32_t level, float effectiveGamma);

// The cell of a value on an axis with `lastCell` + 1 cells over
// [minimum, minimum + range]; always within 0..lastCell.
uint8_t CellOf(float value, float minimum, float range, int lastCell);

// Bytes of the per-pixel L*a*b* buffer (three floats a pixel), or -1 when it
// does not fit the host's signed 32-bit size.
int32_t LabBufferBytes(uint32_t pixelCount);
