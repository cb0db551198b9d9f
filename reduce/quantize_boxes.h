// Cutting the occupied cells into boxes: the initial grid, the split passes
// and the cut search.  QuantizeBoxes itself is declared in reduce_stages.h.
#pragma once

#include <stdint.h>

#include "core/working_memory.h"
#include "reduce/cell_types.h"
#include "reduce/color_box.h"

// Most boxes one split pass may add for a color count.
int32_t SplitsPerPass(int32_t colorCount);

// Fills the boxes of the initial grid (gridDivisions parts per axis) that hold
// pixels, L* outermost, reporting progress per L* row; returns their number.
int32_t BuildInitialGrid(int32_t gridDivisions, uint32_t pixelCount, CellHistogram histogram,
                         ColorBox* boxes, ProgressSink& progress);

// Splits the boxes of positive priority among the first `startCount` (sorted
// by priority), appending at most splitsPerPass new boxes and never more than
// colorCount in all; returns the new number of boxes.
int32_t SplitPass(int32_t colorCount, int32_t startCount, int32_t splitsPerPass,
                  uint32_t pixelCount, float pixelWeight, CellHistogram histogram,
                  ColorBox* boxes);

// The cut along one axis that best separates the box's two parts, weighted by
// the weight of one pixel.
uint8_t FindCutL(const ColorBox& bounds, float pixelWeight, CellHistogram histogram);
uint8_t FindCutA(const ColorBox& bounds, float pixelWeight, CellHistogram histogram);
uint8_t FindCutB(const ColorBox& bounds, float pixelWeight, CellHistogram histogram);

typedef uint8_t (*FindCutProc)(const ColorBox& bounds, float pixelWeight, CellHistogram histogram);

// Indexed by axis.
extern const FindCutProc FindCut[3];
