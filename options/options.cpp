#include "options/options.h"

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
