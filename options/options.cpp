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
