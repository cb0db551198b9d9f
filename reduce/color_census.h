// The cell histogram built once per distinct color instead of once per
// pixel.  See color_census.cpp.
#pragma once

#include <stdint.h>

#include <functional>

#include "options/options.h"
#include "reduce/cell_types.h"

struct ColorCensusPlanes {
    uint8_t* red;
    uint8_t* green;
    uint8_t* blue;
    uint32_t pixelCount;
};

// What the census hands back besides the histogram and the planes.
struct ColorCensusStatistics {
    LabBounds bounds;
    int64_t redSum, greenSum, blueSum;
};

// The census's own working memory: the color table, and what it may take
// to go faster.  `allocate` gives zero-filled blocks of count x size bytes or
// none; `release` takes them back.
struct ColorCensusMemory {
    std::function<void*(uint32_t count, uint32_t size)> allocate;
    std::function<void(void*)> release;
};

// Progress: done out of the planes' pixel count, called on the calling
// thread only, rising from 0.
using ColorCensusProgress = std::function<void(uint32_t done)>;

// Conditions, converts and bounds every pixel's color with reductionParams,
// then allocates the histogram with `allocateHistogram`, counts every pixel
// in its cell and rewrites the planes as cell coordinates.  Returns the
// histogram, or none when the color table or the histogram cannot be had;
// the statistics are filled once the conversion is done (before the
// histogram is asked for), and the planes keep their colors on failure.
CellHistogram BuildCellHistogramByColor(const ColorCensusPlanes& planes, int threads,
                                        const ColorCensusMemory& memory,
                                        const std::function<CellHistogram()>& allocateHistogram,
                                        const ColorCensusProgress& progress,
                                        ColorCensusStatistics* statistics);
