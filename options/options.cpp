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
                     form, follows, how) \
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

// Each field within the range its row of option_fields.def gives.  The set
// points are kept within the widest ranges the dialogs give them, not within
// their thresholds: a record with a set point past its threshold is harmless
// and keeps the result it always had.
OptionsRecord OptionsInDialogRanges(const OptionsRecord& options)
{
    OptionsRecord r = options;
#define OPTION_FIELD(field, flag, help, editId, scrollId, minimum, maximum, decimals, byDefault, \
                     form, follows, how) \
    r.field = Clamp(r.field, minimum, maximum);
#include "resources/option_fields.def"
#undef OPTION_FIELD
    return r;
}
