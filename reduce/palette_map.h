// Turning the ordered boxes into palette colors and the cell map.
#pragma once

#include <stdint.h>

#include "core/working_memory.h"
#include "reduce/cell_types.h"
#include "reduce/color_box.h"
#include "reduce/reduction_params.h"

// Box k becomes palette entry k and every cell of box k maps to k; cells in
// no box map to 0 and entries past the last box stay black.  Uses
// colorCount, effectiveGamma and fromLab of `params` and the image's L*a*b*
// bounds.  None when working memory runs out; the palette then holds no
// arrays and nothing is left behind.
CellMap BuildPaletteAndMap(const ReductionParams& params, const LabBounds& bounds,
                           int32_t boxCount, const ColorBox* boxes, WorkingMemory& memory,
                           PaletteTable* palette);

// A scaled level in single precision: above 254.0 it is full scale, otherwise
// it is truncated.
uint8_t LevelFromScaled(float scaled);

// One linear component re-encoded with `exponent`: negative values count as
// 0; the power, the scaling to 255 and the threshold are each rounded to
// single precision.
uint8_t PaletteLevel(float component, float exponent);

// A level computed in double, truncated toward zero into 0..255; not a number
// gives 0.
inline uint8_t TruncatedLevel(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 255.0)
        return 255;
    return static_cast<uint8_t>(value);
}
