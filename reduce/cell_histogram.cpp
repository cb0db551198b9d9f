#include "reduce/cell_histogram.h"

#include <math.h>
#include <stdint.h>

#include "reduce/cell_tables.h"
#include "reduce/color_census.h"
#include "reduce/conversion_constants.h"
#include "reduce/reduce_stages.h"

// Every float below is computed in double from its operands and rounded once
// where it is stored.

namespace {

// 1/255 in single precision.
const float kLevelScale = 0.003921569f;

// Adjustments of an axis whose values are all equal.
const float kZeroMaximumStep = 0.00001f;
const float kMaximumFactor = 1.00001f;

struct Levels {
    float red, green, blue;
};

Levels ReconstructLevels(const LumaAndDifferences& limited)
{
    Levels levels;
    levels.red = float(limited.luma + 1.402 * limited.redDifference);
    levels.blue = float(limited.luma + 1.772 * limited.blueDifference);
    levels.green = float(double(kGreenFromLuma) * limited.luma -
                         double(kGreenFromRed) * levels.red -
                         double(kGreenFromBlue) * levels.blue);
    return levels;
}

// The weighted luma of the dark and light tests; green takes no part.
float WeightedLuma(const ReductionParams& p, float luma, const Levels& levels)
{
    return float((luma + double(p.redWeightFactor) * levels.red +
                  double(p.blueWeightFactor) * levels.blue) /
                 (1.0 + double(p.redWeightFactor) + double(p.blueWeightFactor)));
}

void SetGray(Levels& levels, float gray)
{
    levels.red = levels.green = levels.blue = gray;
}

void ApplyDarkSet(const ReductionParams& p, float luma, Levels& levels)
{
    const float lumaFloor = p.lumaFloor;
    if (double(WeightedLuma(p, luma, levels)) - kSetMargin <= lumaFloor)
        SetGray(levels, float(lumaFloor * kDarkSetFactor));
}

// Tested on the levels the dark set left.
void ApplyLightSet(const ReductionParams& p, float luma, Levels& levels)
{
    const float lumaCeiling = p.lumaCeiling;
    if (double(WeightedLuma(p, luma, levels)) + kSetMargin >= lumaCeiling)
        SetGray(levels, float(lumaCeiling * kLightSetFactor));
}

// The levels are bounded by the limits and the sets (a few hundred at most),
// so the conversion is always defined.
int32_t TruncateLevel(float level)
{
    return static_cast<int32_t>(level);
}

// A negative sum (a low luma ceiling with a weight) gives 0.
uint32_t ChannelMean(int64_t sum, uint32_t pixelCount)
{
    if (sum <= 0 || pixelCount == 0)
        return 0;
    return uint32_t(sum / pixelCount);
}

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

LumaAndDifferences LimitedLumaAndDifferences(const ReductionParams& p, uint8_t red,
                                             uint8_t green, uint8_t blue)
{
    LumaAndDifferences v;
    v.luma = float(0.587 * green + 0.114 * blue + 0.299 * red);
    // Both differences come from the luma before it is limited.
    v.blueDifference = float((blue - double(v.luma)) * 0.564);
    v.redDifference = float((red - double(v.luma)) * 0.713);

    if (v.luma < p.lumaFloor)
        v.luma = p.lumaFloor;
    if (v.blueDifference < p.blueFloor)
        v.blueDifference = p.blueFloor;
    if (v.redDifference < p.redFloor)
        v.redDifference = p.redFloor;
    if (v.luma > p.lumaCeiling)
        v.luma = p.lumaCeiling;
    if (v.blueDifference > p.blueCeiling)
        v.blueDifference = p.blueCeiling;
    if (v.redDifference > p.redCeiling)
        v.redDifference = p.redCeiling;
    return v;
}

ConditionedLevels ConditionPixel(const ReductionParams& p, uint8_t red, uint8_t green,
                                 uint8_t blue)
{
    const LumaAndDifferences limited = LimitedLumaAndDifferences(p, red, green, blue);
    Levels levels = ReconstructLevels(limited);
    ApplyDarkSet(p, limited.luma, levels);
    ApplyLightSet(p, limited.luma, levels);
    return ConditionedLevels{TruncateLevel(levels.red), TruncateLevel(levels.green),
                             TruncateLevel(levels.blue)};
}

float LinearizeLevel(int32_t level, float effectiveGamma)
{
    // A negative level has no real power for a fractional exponent, and its
    // L*a*b* would be no number at all: it is taken as black.
    const int32_t clamped = level < 0 ? 0 : level;
    return float(pow(clamped * double(kLevelScale), double(effectiveGamma)));
}

uint8_t CellOf(float value, float minimum, float range, int lastCell)
{
    const double cell = (double(value) - minimum) / range * lastCell;
    // Values lie within the bounds, so this only guards the conversion
    // against a degenerate range or a value that is no number.
    if (!(cell > 0.0))
        return 0;
    if (cell >= lastCell)
        return uint8_t(lastCell);
    return uint8_t(cell);
}

CellHistogram BuildCellHistogram(const ReductionParams& params, const ReductionImage& image,
                                 uint32_t pixelCount, WorkingMemory& memory,
                                 ProgressSink& progress, ImageStatistics* statistics,
                                 WorkerTeam& team)
{
    ColorCensusStatistics census;
    // The statistics are the image's once the colors are converted, also
    // when the histogram cannot be had.
    const auto allocateHistogram = [&]() {
        statistics->labBounds = census.bounds;
        statistics->meanRed = ChannelMean(census.redSum, pixelCount);
        statistics->meanGreen = ChannelMean(census.greenSum, pixelCount);
        statistics->meanBlue = ChannelMean(census.blueSum, pixelCount);
        return AllocCountTable(memory);
    };
    return BuildCellHistogramByColor(params, image, pixelCount, team, memory, progress,
                                     allocateHistogram, &census);
}

CellHistogram BuildCellHistogram(const ReductionParams& params, const ReductionImage& image,
                                 uint32_t pixelCount, WorkingMemory& memory,
                                 ProgressSink& progress, ImageStatistics* statistics, int threads)
{
    WorkerTeam team(threads);
    return BuildCellHistogram(params, image, pixelCount, memory, progress, statistics, team);
}
