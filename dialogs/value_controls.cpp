#include "dialogs/value_controls.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

const int32_t kDecimalScale[] = {1, 10, 100, 1000};

int ScaleIndex(int decimals)
{
    return decimals < 0 ? 0 : decimals > 3 ? 3 : decimals;
}

// Truncates toward zero after clamping into the 32-bit range, so that a huge
// or infinite entry (1e38, inf) becomes INT32_MAX or INT32_MIN instead of an
// undefined conversion.  The caller clamps it into the option's range.
int32_t TruncateToInt32(double value)
{
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32_t(value);
}

// The leading integer, as atoi reads it; the text is at most 7 characters,
// so it always fits.
int32_t LeadingInteger(const char* text)
{
    return int32_t(strtol(text, nullptr, 10));
}

// The leading decimal number read as "%f" reads it, into a float, scaled by
// 10^decimals.  Adding 5 / 10^decimals before truncating makes an entry with
// at most that many decimals come out exact although the float holds it
// only approximately (1.8 -> 180, 0.29 -> 29).  A negative entry is rounded
// the same way on its magnitude, so the rule is symmetric about zero:
// -0.55 with one decimal gives -6, -1.00 with two gives -100.  Text that is
// not a number - NaN included - reads as 0.
int32_t LeadingScaledDecimal(const char* text, int decimals)
{
    char* end = nullptr;
    const float f = strtof(text, &end);
    if (end == text || isnan(f))
        return 0;
    const double scale = kDecimalScale[ScaleIndex(decimals)];
    const double magnitude = fabs(double(f)) * scale + 5.0 / scale;
    return f < 0 ? TruncateToInt32(-magnitude) : TruncateToInt32(magnitude);
}

} // namespace

void FormatOptionValue(int32_t value, int decimals, char* text, size_t textSize)
{
    if (decimals > 0)
        snprintf(text, textSize, "%1.2f",
                 double(value) / double(kDecimalScale[ScaleIndex(decimals)]));
    else
        snprintf(text, textSize, "%ld", long(value));
}

int32_t ShowOptionValue(WindowHandle dialog, WindowHandle scrollBar, int editId, int32_t value,
                        int decimals, bool redraw)
{
    int minimum = 0, maximum = 0;
    GetScrollBarRange(scrollBar, &minimum, &maximum);
    if (value < minimum)
        value = minimum;
    else if (value > maximum)
        value = maximum;
    char text[24];
    FormatOptionValue(value, decimals, text, sizeof text);
    SetDialogItemText(dialog, editId, text);
    SetScrollBarPosition(scrollBar, value, redraw);
    return value;
}

int32_t ParseOptionValue(const char* text, int decimals)
{
    if (text[0] == '\0')
        return 0;
    return decimals == 0 ? LeadingInteger(text) : LeadingScaledDecimal(text, decimals);
}

int32_t ReadOptionValue(WindowHandle dialog, int editId, int decimals)
{
    char text[kOptionTextBytes] = "";
    if (GetDialogItemText(dialog, editId, text, sizeof text) <= 0)
        return 0;
    return ParseOptionValue(text, decimals);
}

// Computed in signed 16 bits, as the scroll message carries its thumb
// position: a thumb at -50 arrives as 0xFFCE.
int16_t ScrolledValue(int position, int16_t maximum, int16_t minimum, uintptr_t request)
{
    const int16_t current = int16_t(position);
    int16_t value;
    switch (LowWord(request)) {
    case kSbLineUp: value = int16_t(current - 1); break;
    case kSbLineDown: value = int16_t(current + 1); break;
    case kSbPageUp: value = int16_t(current - 10); break;
    case kSbPageDown: value = int16_t(current + 10); break;
    case kSbThumbPosition:
    case kSbThumbTrack: value = int16_t(HighWord(request)); break;
    case kSbTop: value = minimum; break;
    case kSbBottom: value = maximum; break;
    default: value = current; break;
    }
    if (value < minimum)
        value = minimum;
    if (value > maximum)
        value = maximum;
    return value;
}

int16_t ScrollOptionValue(WindowHandle scrollBar, int16_t maximum, int16_t minimum,
                          uintptr_t request)
{
    return ScrolledValue(GetScrollBarPosition(scrollBar), maximum, minimum, request);
}
