// Value controls: a horizontal scroll bar with an edit box beside it, showing
// one option as an integer scaled by 10^decimals (inputGamma 220 is 2.20).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/dialogs.h"

// An edit box's text is read into this many bytes: 7 characters and the
// terminator.
enum { kOptionTextBytes = 8 };

// Clamps `value` into the scroll bar's range, writes it into edit box
// `editId` ("%1.2f" of value / 10^decimals, or the integer without decimals),
// moves the thumb to it and returns it.
int32_t ShowOptionValue(WindowHandle dialog, WindowHandle scrollBar, int editId, int32_t value,
                        int decimals, bool redraw);

// The scaled value of edit box `editId`'s text, not yet clamped.
int32_t ReadOptionValue(WindowHandle dialog, int editId, int decimals);

// The value a scroll-bar request gives, from the bar's current position,
// within minimum..maximum.  `request` is the scroll message's wParam.
int16_t ScrollOptionValue(WindowHandle scrollBar, int16_t maximum, int16_t minimum,
                          uintptr_t request);

// The pieces of the three operations that do not touch a control.
void FormatOptionValue(int32_t value, int decimals, char* text, size_t textSize);
int32_t ParseOptionValue(const char* text, int decimals);
int16_t ScrolledValue(int position, int16_t maximum, int16_t minimum, uintptr_t request);
