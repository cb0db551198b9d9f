#include "reduce/cell_grid.h"

// Every float below is computed in double from its operands and rounded once
// where it is stored.

namespace {

// Adjustments of an axis whose values are all equal.
const float kZeroMaximumStep = 0.00001f;
const float kMaximumFactor = 1.00001f;

} // namespace

// A single-valued axis gets a small extent, so that all its pixels fall into
// cell 0.  The maximum is never negative here (it starts at 0).
void FinishLabBounds(LabBounds& bounds)
{
    for (int k = 0; k < 3; ++k) {
        float& maximum = bounds.maximum[k];
        if (bounds.minimum[k] == maximum) {
            if (maximum == 0.0f)
                maximum = float(double(maximum) + kZeroMaximumStep);
            else
                maximum = float(double(maximum) * kMaximumFactor);
        }
        bounds.range[k] = float(double(maximum) - bounds.minimum[k]);
    }
}
