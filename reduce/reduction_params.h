// The working parameters of one reduction, derived from the user's options,
// and the statistics the first pixel pass gathers about the image.  Every
// stage takes them as arguments: nothing of a reduction lives in a global.
#pragma once

#include <stdint.h>

#include "options/options.h"

// The two conversion routines a reduction uses between linear RGB and L*a*b*.
// Three single-precision inputs, three outputs by reference.
typedef void (*LabConversion)(float in0, float in1, float in2, float& out0, float& out1,
                              float& out2);

// What a reduction works with: the option-derived fields, the weight of one
// pixel and the selected conversion pair.
struct ReductionParams {
    int32_t colorCount;
    int32_t gridDivisions;
    int32_t paletteOrder;
    int32_t colorCompensation;
    int32_t standardLab;
    int32_t darkLinearInverse;
    float inputGamma;     // unscaled: 100.0 stands for 1.00
    float displayGamma;   // unscaled
    float effectiveGamma; // a plain exponent
    float lumaFloor;
    float lumaCeiling;
    float blueFloor;
    float blueCeiling;
    float redFloor;
    float redCeiling;
    float darkLevel;
    float lightLevel;
    float redWeightFactor;
    float blueWeightFactor;
    float pixelWeight;
    LabConversion toLab;
    LabConversion fromLab;
};

// Extremes and extent of the image's L*, a*, b* values, each indexed 0 L*, 1 a*, 2 b*.
struct LabBounds {
    float maximum[3];
    float minimum[3];
    float range[3];
};

// What the conditioning pass learns of the image: the bounds of its L*a*b*
// values, which the cell grid spans, and its mean conditioned channel levels,
// which the color compensation aims at.
struct ImageStatistics {
    LabBounds labBounds;
    uint32_t meanRed;
    uint32_t meanGreen;
    uint32_t meanBlue;
};

// Initial divisions per axis of the cell grid for a shading and a color count.
int32_t GridDivisionsFor(int shading, int32_t colorCount);

// Input gamma as modified by the emphasis, as an exponent (1.00 -> 1.0).
float EffectiveGammaFor(int16_t inputGamma, int16_t emphasis);

// Recomputes every option-derived field of `p` from `options`; leaves
// pixelWeight and the conversion pair.
void DeriveReductionParams(const OptionsRecord& options, ReductionParams& p);

// The toLab / fromLab pair that `standardLab` and `darkLinearInverse` select.
void SelectConversionPair(ReductionParams& p);

// Everything a reduction of `pixelCount` pixels (at least one) under
// `options` works with: the derived fields, the pixel weight and the pair.
ReductionParams ReductionParamsFor(const OptionsRecord& options, uint32_t pixelCount);
