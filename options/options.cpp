#include "options/options.h"

#include "host/globals.h"

ReductionParams reductionParams;

uint16_t OptionFlagBits(const OptionsRecord& options)
{
    return static_cast<uint16_t>(options.optionFlags);
}

int ShadingOf(const OptionsRecord& options)
{
    return OptionFlagBits(options) & kShadingMask;
}

int PaletteOrderOf(const OptionsRecord& options)
{
    return (OptionFlagBits(options) & kPaletteOrderMask) >> kPaletteOrderShift;
}

void SetDefaultOptions(OptionsRecord* options)
{
    options->inputGamma = 100;
    options->displayGamma = 100;
    options->emphasis = 0;
    options->lumaLow = 16;
    options->blueLow = 16;
    options->redLow = 16;
    options->lumaHigh = 240;
    options->blueHigh = 240;
    options->redHigh = 240;
    options->darkSetPoint = 8;
    options->lightSetPoint = 247;
    options->redWeight = 0;
    options->blueWeight = 0;
    options->colorCount = 256;
    const uint16_t kept = OptionFlagBits(*options) & static_cast<uint16_t>(~kDefinedFlagsMask);
    options->optionFlags = static_cast<int16_t>(kept | kDefaultFlags);
}

namespace {

int16_t Clamp(int16_t value, int16_t low, int16_t high)
{
    return value < low ? low : value > high ? high : value;
}

} // namespace

OptionsRecord OptionsInDialogRanges(const OptionsRecord& options)
{
    OptionsRecord r = options;
    r.inputGamma = Clamp(r.inputGamma, 75, 300);
    r.displayGamma = Clamp(r.displayGamma, 75, 300);
    r.emphasis = Clamp(r.emphasis, -100, 100);
    r.lumaLow = Clamp(r.lumaLow, 1, 64);
    r.blueLow = Clamp(r.blueLow, 1, 32);
    r.redLow = Clamp(r.redLow, 1, 32);
    r.lumaHigh = Clamp(r.lumaHigh, 192, 255);
    r.blueHigh = Clamp(r.blueHigh, 224, 255);
    r.redHigh = Clamp(r.redHigh, 224, 255);
    r.darkSetPoint = Clamp(r.darkSetPoint, 0, r.lumaLow);
    r.lightSetPoint = Clamp(r.lightSetPoint, r.lumaHigh, 255);
    r.redWeight = Clamp(r.redWeight, -10, 30);
    r.blueWeight = Clamp(r.blueWeight, 0, 40);
    r.colorCount = Clamp(r.colorCount, 2, 256);
    return r;
}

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

void DeriveReductionParams(const ExportGlobals* globals)
{
    const OptionsRecord options = OptionsInDialogRanges(globals->options);
    const uint16_t flags = OptionFlagBits(options);
    ReductionParams& p = reductionParams;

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
