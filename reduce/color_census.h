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
// are known before the histogram is asked for.
struct ColorCensusResult {
    CellHistogram histogram;
    bool converted;
    ColorCensusStatistics statistics;
};

// The bytes of the table the census counts the colors of `pixelCount`
// pixels in: a hash table of 8 bytes a slot with a quarter more slots than
// pixels, or the 64 MiB of one count per 24-bit color where that is less
// (from about 6.7 million pixels on).
uint64_t ColorTableBytes(uint32_t pixelCount);

// Which table the census counts in: the one ColorTableBytes names, or one
// of the two whatever the size (for comparing them; a hash table is only
// made for up to about 13 million pixels, the 2^24 table beyond).
enum class ColorTableChoice { kSmaller, kHash, kFull };

// Conditions, converts and bounds every pixel's color, then allocates the
// histogram (AllocCountTable), counts every pixel in its cell and rewrites
// the planes as cell coordinates, on the threads of `team`.  The planes
// keep their colors on failure.  Progress rises over one sweep of
// pixelCount.
ColorCensusResult TakeColorCensus(const ReductionParams& params, const ReductionImage& image,
                                  uint32_t pixelCount, WorkerTeam& team, WorkingMemory& memory,
                                  ProgressSink& progress,
                                  ColorTableChoice choice = ColorTableChoice::kSmaller);
