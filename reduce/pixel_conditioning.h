// The first step of the reduction for one color: the pixel is conditioned
// in a luma / color-difference space (limits, weights, the dark and light
// sets) and each conditioned level is linearized.  The census
// (color_census.cpp) does this once per distinct color, a batch at a time
// (color_batch.cpp), with exactly these results.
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
