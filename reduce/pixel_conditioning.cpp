#include "reduce/pixel_conditioning.h"

#include <math.h>
#include <stdint.h>

#include "reduce/conversion_constants.h"

// Every float below is computed in double from its operands and rounded once
// where it is stored.

namespace {

struct Levels {
    float red, green, blue;
};

Levels ReconstructLevels(const LumaAndDifferences& limited)
{
    Levels levels;
    levels.red = float(limited.luma + kRedFromDifference * limited.redDifference);
    levels.blue = float(limited.luma + kBlueFromDifference * limited.blueDifference);
    levels.green =
        float(double(kGreenFromLuma) * limited.luma - double(kGreenFromRed) * levels.red -
              double(kGreenFromBlue) * levels.blue);
    return levels;
}

// The weighted luma of the dark and light tests; green takes no part.
float WeightedLuma(const ReductionParams& p, float luma, const Levels& levels)
{
    return float((luma + double(p.redWeightFactor) * levels.red +
                  double(p.blueWeightFactor) * levels.blue) /
                 (1.0 + double(p.redWeightFactor) + double(p.blueWeightFactor)));
}

void SetGray(Levels& levels, float gray)
{
    levels.red = levels.green = levels.blue = gray;
}

void ApplyDarkSet(const ReductionParams& p, float luma, Levels& levels)
{
    const float lumaFloor = p.lumaFloor;
    if (double(WeightedLuma(p, luma, levels)) - kSetMargin <= lumaFloor)
        SetGray(levels, float(lumaFloor * kDarkSetFactor));
}

// Tested on the levels the dark set left.
void ApplyLightSet(const ReductionParams& p, float luma, Levels& levels)
{
    const float lumaCeiling = p.lumaCeiling;
    if (double(WeightedLuma(p, luma, levels)) + kSetMargin >= lumaCeiling)
        SetGray(levels, float(lumaCeiling * kLightSetFactor));
}

// The levels are bounded by the limits and the sets (a few hundred at most),
// so the conversion is always defined.
int32_t TruncateLevel(float level)
{
    return static_cast<int32_t>(level);
}

} // namespace

LumaAndDifferences LimitedLumaAndDifferences(const ReductionParams& p, uint8_t red, uint8_t green,
                                             uint8_t blue)
{
    LumaAndDifferences v;
    v.luma = float(kLumaGreen * green + kLumaBlue * blue + kLumaRed * red);
    // Both differences come from the luma before it is limited.
    v.blueDifference = float((blue - double(v.luma)) * kBlueDifferenceScale);
    v.redDifference = float((red - double(v.luma)) * kRedDifferenceScale);

    if (v.luma < p.lumaFloor)
        v.luma = p.lumaFloor;
    if (v.blueDifference < p.blueFloor)
        v.blueDifference = p.blueFloor;
    if (v.redDifference < p.redFloor)
        v.redDifference = p.redFloor;
    if (v.luma > p.lumaCeiling)
        v.luma = p.lumaCeiling;
    if (v.blueDifference > p.blueCeiling)
        v.blueDifference = p.blueCeiling;
    if (v.redDifference > p.redCeiling)
        v.redDifference = p.redCeiling;
    return v;
}

ConditionedLevels ConditionPixel(const ReductionParams& p, uint8_t red, uint8_t green,
                                 uint8_t blue)
{
    const LumaAndDifferences limited = LimitedLumaAndDifferences(p, red, green, blue);
    Levels levels = ReconstructLevels(limited);
    ApplyDarkSet(p, limited.luma, levels);
    ApplyLightSet(p, limited.luma, levels);
    return ConditionedLevels{TruncateLevel(levels.red), TruncateLevel(levels.green),
                             TruncateLevel(levels.blue)};
}

float LinearizeLevel(int32_t level, float effectiveGamma)
{
    // A negative level has no real power for a fractional exponent, and its
    // L*a*b* would be no number at all: it is taken as black.
    const int32_t clamped = level < 0 ? 0 : level;
    return float(pow(clamped * double(kLevelScale), double(effectiveGamma)));
}
