#include "reduce/reduction_params.h"

#include "reduce/lab_conversions.h"

int32_t GridDivisionsFor(int shading, int32_t colorCount)
{
    int32_t divisions = 1 << shading;
    // The initial grid makes up to divisions^3 boxes, and the box table has
    // room for colorCount.  When it does not fit, a fixed step rule applies
    // rather than the largest power whose cube fits.
    if (colorCount < divisions * divisions * divisions) {
        if (colorCount >= 128)
            divisions = 4;
        else if (colorCount >= 16)
            divisions = 2;
        else
            divisions = 1;
    }
    return divisions;
}

// Single-precision constants of the derivation.
static const float kHundredth = 0.01f;
static const float kFiftieth = 0.02f;

float EffectiveGammaFor(int16_t inputGamma, int16_t emphasis)
{
    // A light emphasis doubles the exponent at most, a dark one halves it.
    float e;
    if (emphasis >= 0)
        e = static_cast<float>(emphasis * static_cast<double>(kHundredth));
    else
        e = static_cast<float>(emphasis * static_cast<double>(kHundredth) * 0.5);
    const double scaled = inputGamma * static_cast<double>(kHundredth);
    return static_cast<float>(scaled * (1.0 + static_cast<double>(e)));
}

void DeriveReductionParams(const OptionsRecord& record, ReductionParams& p)
{
    // Read as the dialogs would have left it, so that a damaged record (a
    // color count of 0) cannot size a table of no boxes.
    const OptionsRecord options = OptionsInDialogRanges(record);
    const uint16_t flags = OptionFlagBits(options);

    p.colorCount = options.colorCount;
    p.paletteOrder = PaletteOrderOf(options);
    p.gridDivisions = GridDivisionsFor(ShadingOf(options), p.colorCount);

    p.lumaFloor = options.lumaLow;
    p.blueFloor = static_cast<float>(options.blueLow - 127.5);
    p.redFloor = static_cast<float>(options.redLow - 127.5);
    p.lumaCeiling = options.lumaHigh;
    p.blueCeiling = static_cast<float>(options.blueHigh - 127.5);
    p.redCeiling = static_cast<float>(options.redHigh - 127.5);
    p.darkLevel = options.darkSetPoint;
    p.lightLevel = options.lightSetPoint;
    p.inputGamma = options.inputGamma;
    p.displayGamma = options.displayGamma;

    p.redWeightFactor = static_cast<float>(options.redWeight * static_cast<double>(kFiftieth));
    p.blueWeightFactor = static_cast<float>(options.blueWeight * static_cast<double>(kFiftieth));

    p.effectiveGamma = EffectiveGammaFor(options.inputGamma, options.emphasis);

    p.darkLinearInverse = (flags & kDarkLinearInverseBit) ? 1 : 0;
    p.standardLab = (flags & kStandardLabBit) ? 1 : 0;
    p.colorCompensation = (flags & kColorCompensationBit) ? 1 : 0;
}

void SelectConversionPair(ReductionParams& p)
{
    if (p.standardLab) {
        p.toLab = LabFromRgbStandard;
        p.fromLab = RgbFromLabStandard;
    } else {
        p.toLab = LabFromRgbCubeRoot;
        p.fromLab = p.darkLinearInverse == 1 ? RgbFromLabCubeRootDarkLinear : RgbFromLabCubeRoot;
    }
}

ReductionParams ReductionParamsFor(const OptionsRecord& options, uint32_t pixelCount)
{
    ReductionParams p{};
    DeriveReductionParams(options, p);
    p.pixelWeight = float(1.0 / pixelCount);
    SelectConversionPair(p);
    return p;
}
