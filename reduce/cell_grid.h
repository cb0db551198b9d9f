// The grid of 128 x 32 x 32 cells that spans the image's own L*a*b* bounds:
// how the bounds are finished once every color is seen, and which cell a
// value falls into on one axis.
#pragma once

#include <stdint.h>

#include "reduce/reduction_params.h"

// The cell of a value on an axis with `lastCell` + 1 cells over
// [minimum, minimum + range]; always within 0..lastCell.
uint8_t CellOf(float value, float minimum, float range, int lastCell);

// Finishes bounds gathered from the start values 100 (minimum) and 0
// (maximum): a single-valued axis gets a small extent, and `range` is set.
void FinishLabBounds(LabBounds& bounds);
