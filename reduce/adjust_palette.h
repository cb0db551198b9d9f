// The last stage of a reduction: set points, display gamma and color
// compensation applied to the palette in place.  AdjustPalette itself is
// declared in reduce_stages.h; its phases are named here.
#pragma once

#include <stdint.h>

#include "reduce/cell_types.h"
#include "reduce/reduce_colors.h"
#include "reduce/reduction_params.h"

// Palette-level sums per channel as the pixels see the palette, and which
// entries were moved to a set point.
struct PaletteLevels {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    bool setPoint[256] = {};
};

// Walks every pixel: entries whose weighted luma lies at or below the lower
// threshold become the dark set point, at or above the upper one the light
// set point; adds each pixel's entry levels (as they were before any change
// for that pixel) to the sums.
void ApplySetPoints(const ReductionParams& params, const ReductionImage& image,
                    uint32_t pixelCount, CellMap cellMap, PaletteTable* palette,
                    PaletteLevels* levels);

// Re-encodes every entry with the exponent inputGamma / displayGamma.
void ApplyDisplayGamma(const ReductionParams& params, PaletteTable* palette,
                       int32_t entryCount);

// Scales every entry not moved to a set point toward the image's mean
// channel levels.
void CompensateColors(const ImageStatistics& statistics, const PaletteLevels& levels,
                      uint32_t pixelCount, PaletteTable* palette, int32_t entryCount);
