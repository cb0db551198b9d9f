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
#define OPTION_FIELD(field, flag, help, editId, scrollId, minimum, maximum, decimals, byDefault, \
                     form, follows, how)                                                      \
    options->field = byDefault;
#include "resources/option_fields.def"
#undef OPTION_FIELD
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
    // The set points within the widest ranges the dialogs give them, not
    // within their thresholds: a record with a set point past its threshold
    // is harmless and keeps the result it always had.
    r.darkSetPoint = Clamp(r.darkSetPoint, 0, 64);
    r.lightSetPoint = Clamp(r.lightSetPoint, 192, 255);
    r.redWeight = Clamp(r.redWeight, -10, 30);
    r.blueWeight = Clamp(r.blueWeight, 0, 40);
    r.colorCount = Clamp(r.colorCount, 2, 256);
    return r;
}
