// The grid of 128 x 32 x 32 cells that spans the image's own L*a*b* bounds:
// how the bounds are finished once every color is seen, and which cell a
// value falls into on one axis.
#pragma once

#include <stdint.h>

#include "reduce/reduction_params.h"

// The cell of a value on an axis with `lastCell` + 1 cells over
// [minimum, minimum + range]; always within 0..lastCell.  Inline: the
// census asks it three times for every distinct color, and the three
// divisions then overlap.
inline uint8_t CellOf(float value, float minimum, float range, int lastCell)
{
    const double cell = (double(value) - minimum) / range * lastCell;
    // Values lie within the bounds, so this only guards the conversion
    // against a degenerate range or a value that is no number.
    if (!(cell > 0.0))
        return 0;
    if (cell >= lastCell)
        return uint8_t(lastCell);
    return uint8_t(cell);
}

// Finishes bounds gathered from the start values 100 (minimum) and 0
// (maximum): a single-valued axis gets a small extent, and `range` is set.
void FinishLabBounds(LabBounds& bounds);
