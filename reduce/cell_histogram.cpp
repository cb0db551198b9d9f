// The first stage of the reduction: every pixel conditioned, converted to
// L*a*b* and counted in a cell of the grid spanning the image's own L*a*b*
// bounds, with the statistics the palette adjustment needs.  The census
// (color_census.cpp) does the work once per distinct color; this stage turns
// its channel sums into the image's mean levels.

#include <stdint.h>

#include "core/workers.h"
#include "reduce/color_census.h"
#include "reduce/reduce_stages.h"

namespace {

// A negative sum (a low luma ceiling with a weight) gives 0.
uint32_t ChannelMean(int64_t sum, uint32_t pixelCount)
{
    if (sum <= 0 || pixelCount == 0)
        return 0;
    return uint32_t(sum / pixelCount);
}

} // namespace

CellHistogram BuildCellHistogram(const ReductionParams& params, const ReductionImage& image,
                                 uint32_t pixelCount, WorkingMemory& memory,
                                 ProgressSink& progress, ImageStatistics* statistics,
                                 WorkerTeam& team, ColorCellTable* colorCells)
{
    const ColorCensusResult census = TakeColorCensus(
        params, image, pixelCount, team, memory, progress, ColorTableChoice::kSmaller,
        colorCells != nullptr ? CensusPlanes::kKeepColors : CensusPlanes::kRewrite);
    if (colorCells != nullptr)
        *colorCells = census.colorCells;
    // The statistics are the image's once the colors are converted, also
    // when the histogram cannot be had.
    if (census.converted) {
        statistics->labBounds = census.statistics.bounds;
        statistics->meanRed = ChannelMean(census.statistics.redSum, pixelCount);
        statistics->meanGreen = ChannelMean(census.statistics.greenSum, pixelCount);
        statistics->meanBlue = ChannelMean(census.statistics.blueSum, pixelCount);
    }
    return census.histogram;
}

CellHistogram BuildCellHistogram(const ReductionParams& params, const ReductionImage& image,
                                 uint32_t pixelCount, WorkingMemory& memory,
                                 ProgressSink& progress, ImageStatistics* statistics, int threads)
{
    WorkerTeam team(threads);
    return BuildCellHistogram(params, image, pixelCount, memory, progress, statistics, team);
}
