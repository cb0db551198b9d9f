// The last stage of a reduction: set points, display gamma and color
// compensation applied to the palette in place.  AdjustPalette itself is
// declared in reduce_stages.h; its phases are named here.
#pragma once

#include <stdint.h>

#include "reduce/cell_types.h"
#include "reduce/reduction_params.h"

// Palette-level sums per channel as the pixels see the palette, and which
// entries were moved to a set point.
struct PaletteLevels {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    bool setPoint[256] = {};
};

// The pixels each palette entry holds: the histogram's counts summed over
// the cells the map gives to the entry.
void CountEntryPixels(CellHistogram histogram, CellMap map, uint32_t entryPixels[256]);

// Does what a walk over every pixel does: each pixel adds its entry's levels
// (as they are before that pixel changes them) to the sums, and then an entry
// whose weighted luma lies at or below the lower threshold becomes the dark
// set point, at or above the upper one the light set point.  Each entry is
// visited entryPixels[entry] times; entries never change one another, and
// the sums are integer sums, so the walk's order does not matter and a run
// of visits that repeats is added at once.
void ApplySetPoints(const ReductionParams& params, const uint32_t entryPixels[256],
                    PaletteTable* palette, PaletteLevels* levels);

// Re-encodes every entry with the exponent inputGamma / displayGamma.
void ApplyDisplayGamma(const ReductionParams& params, PaletteTable* palette, int32_t entryCount);

// Scales every entry not moved to a set point toward the image's mean
// channel levels.
void CompensateColors(const ImageStatistics& statistics, const PaletteLevels& levels,
                      uint32_t pixelCount, PaletteTable* palette, int32_t entryCount);
