// The cell histogram built once per distinct color instead of once per
// pixel.  See color_census.cpp.
#pragma once

#include <stdint.h>

#include "core/working_memory.h"
#include "reduce/cell_types.h"
#include "reduce/reduction_image.h"
#include "reduce/reduction_params.h"

class WorkerTeam; // core/workers.h

// The image's L*a*b* bounds (finished) and the channel sums of its
// conditioned levels.
struct ColorCensusStatistics {
    LabBounds bounds;
    int64_t redSum, greenSum, blueSum;
};

// What a census gives: the histogram (none when the color table or the
// histogram could not be had) and, when `converted`, the statistics, which
// are known before the histogram is asked for.  `colorCells` holds the
// census's 2^24 table when it was asked to keep it (see TakeColorCensus).
struct ColorCensusResult {
    CellHistogram histogram;
    bool converted;
    ColorCensusStatistics statistics;
    ColorCellTable colorCells;
};

// The most bytes the table the census counts the colors of `pixelCount`
// pixels in can take: up to about 1.6 million pixels a hash table of 8
// bytes a slot with a quarter more slots than pixels; from there a presence
// bitmap of the 2^24 colors with its ranks (3 MiB), each pixel's color's
// number (4 bytes a pixel) and 4 bytes for each color present (at most one
// a pixel); from about 6.7 million pixels on, where a hash table would take
// more, the 64 MiB of one count per 24-bit color.
uint64_t ColorTableBytes(uint32_t pixelCount);

// Which table the census counts in: the one ColorTableBytes names, or one
// of the three whatever the size (for comparing them; a hash table is only
// made for up to about 13 million pixels, the 2^24 table beyond).
enum class ColorTableChoice { kSmaller, kHash, kBitmap, kFull };

// What the planes become when the census is done.
//   kRewrite     - each pixel's cell coordinates (ReductionImage);
//   kKeepColors  - the planes keep their colors and the census's table, which
//                  then names every present color's cell, is handed over in
//                  `colorCells` for looking pixels up later: one pass over
//                  the pixels fewer.
enum class CensusPlanes { kRewrite, kKeepColors };

// Conditions, converts and bounds every pixel's color, then allocates the
// histogram (AllocCountTable), counts every pixel in its cell and rewrites
// the planes as cell coordinates (or keeps the table, as `planes` says), on
// the threads of `team`.  The planes keep their colors on failure, and no
// table is kept then.  Progress rises over one sweep of pixelCount.
ColorCensusResult TakeColorCensus(const ReductionParams& params, const ReductionImage& image,
                                  uint32_t pixelCount, WorkerTeam& team, WorkingMemory& memory,
                                  ProgressSink& progress,
                                  ColorTableChoice choice = ColorTableChoice::kSmaller,
                                  CensusPlanes planes = CensusPlanes::kRewrite);
