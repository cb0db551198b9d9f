// The cell histogram built once per distinct color instead of once per
// pixel.  See color_census.cpp.
#pragma once

#include <stdint.h>

#include <functional>

#include "reduce/cell_types.h"
#include "reduce/reduce_colors.h"
#include "reduce/reduction_params.h"
#include "reduce/workers.h"
#include "reduce/working_memory.h"

// What the census hands back besides the histogram and the planes: the
// image's L*a*b* bounds (finished) and the channel sums of its conditioned
// levels.
struct ColorCensusStatistics {
    LabBounds bounds;
    int64_t redSum, greenSum, blueSum;
};

// Conditions, converts and bounds every pixel's color, then allocates the
// histogram with `allocateHistogram`, counts every pixel in its cell and
// rewrites the planes as cell coordinates, on the threads of `team`.  Returns the histogram, or none when the color table or the
// histogram cannot be had; the statistics are filled before the histogram is
// asked for, and the planes keep their colors on failure.  Progress rises
// over one sweep of pixelCount.
CellHistogram BuildCellHistogramByColor(const ReductionParams& params, const ReductionImage& image,
                                        uint32_t pixelCount, WorkerTeam& team, WorkingMemory& memory,
                                        ProgressSink& progress,
                                        const std::function<CellHistogram()>& allocateHistogram,
                                        ColorCensusStatistics* statistics);
