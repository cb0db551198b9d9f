#include "reduce/adjust_palette.h"

#include <math.h>

#include "reduce/palette_map.h"
#include "reduce/reduce_stages.h"

namespace {

// The marks cover every index a byte cell map can hold; no entry past 255
// can be written to the bitmap either.
const int32_t kMaxEntries = 256;

// Weighted luma of a palette color, in double.
double WeightedLuma(const ReductionParams& params, uint8_t r, uint8_t g, uint8_t b)
{
    const double redWeight = params.redWeightFactor;
    const double blueWeight = params.blueWeightFactor;
    return (redWeight * r + blueWeight * b + 0.299 * r + 0.114 * b + 0.587 * g) /
           (redWeight + blueWeight + 1.0);
}

// A set-point level rounded to the nearest gray (level + 0.5 truncated),
// kept within 0..255 whatever the options hold.
uint8_t SetPointGray(float level)
{
    return TruncatedLevel(double(level) + 0.5);
}

void SetEntry(PaletteTable* palette, uint8_t entry, uint8_t gray)
{
    palette->red[entry] = gray;
    palette->green[entry] = gray;
    palette->blue[entry] = gray;
}

// The compensation factor of one channel: the image's mean over the
// palette's, 0 when the palette's mean is 0.
float ChannelFactor(uint32_t imageMean, double levelSum, uint32_t pixelCount)
{
    const double paletteMean = levelSum / pixelCount;
    if (!(paletteMean > 0.0))
        return 0.0f;
    return static_cast<float>(imageMean / paletteMean);
}

uint8_t CompensatedLevel(uint8_t level, float factor)
{
    return TruncatedLevel(level * double(factor));
}

int32_t EntryCount(const ReductionParams& params)
{
    const int32_t count = params.colorCount;
    return count < kMaxEntries ? count : kMaxEntries;
}

} // namespace

void ApplySetPoints(const ReductionParams& params, const ReductionImage& image,
                    uint32_t pixelCount, CellMap cellMap, PaletteTable* palette,
                    PaletteLevels* levels)
{
    const uint8_t dark = SetPointGray(params.darkLevel);
    const uint8_t light = SetPointGray(params.lightLevel);
    const double floor = params.lumaFloor;
    const double ceiling = params.lumaCeiling;
    for (uint32_t i = 0; i < pixelCount; ++i) {
        const uint8_t entry = cellMap[image.redPlane[i]][image.greenPlane[i]][image.bluePlane[i]];
        levels->setPoint[entry] = false;
        const uint8_t r = palette->red[entry];
        const uint8_t g = palette->green[entry];
        const uint8_t b = palette->blue[entry];
        levels->red += r;
        levels->green += g;
        levels->blue += b;
        const double luma = WeightedLuma(params, r, g, b);
        if (luma * 0.996 <= floor) {
            SetEntry(palette, entry, dark);
            levels->setPoint[entry] = true;
        } else if (luma * 1.004 >= ceiling) {
            SetEntry(palette, entry, light);
            levels->setPoint[entry] = true;
        }
    }
}

void ApplyDisplayGamma(const ReductionParams& params, PaletteTable* palette,
                       int32_t entryCount)
{
    const float exponent = static_cast<float>(double(params.inputGamma) / params.displayGamma);
    uint8_t* channels[3] = {palette->red, palette->green, palette->blue};
    for (int32_t k = 0; k < entryCount; ++k)
        for (uint8_t* channel : channels)
            channel[k] = TruncatedLevel(pow(channel[k] / 255.0, double(exponent)) * 255.0 + 0.05);
}

void CompensateColors(const ImageStatistics& statistics, const PaletteLevels& levels,
                      uint32_t pixelCount, PaletteTable* palette, int32_t entryCount)
{
    const float redFactor = ChannelFactor(statistics.meanRed, levels.red, pixelCount);
    const float greenFactor = ChannelFactor(statistics.meanGreen, levels.green, pixelCount);
    const float blueFactor = ChannelFactor(statistics.meanBlue, levels.blue, pixelCount);
    for (int32_t k = 0; k < entryCount; ++k) {
        if (levels.setPoint[k])
            continue;
        palette->red[k] = CompensatedLevel(palette->red[k], redFactor);
        palette->green[k] = CompensatedLevel(palette->green[k], greenFactor);
        palette->blue[k] = CompensatedLevel(palette->blue[k], blueFactor);
    }
}

void AdjustPalette(const ReductionParams& params, const ImageStatistics& statistics,
                   const ReductionImage& image, uint32_t pixelCount, CellMap cellMap,
                   PaletteTable* palette)
{
    const int32_t entryCount = EntryCount(params);
    PaletteLevels levels;
    ApplySetPoints(params, image, pixelCount, cellMap, palette, &levels);
    if (params.displayGamma != params.inputGamma)
        ApplyDisplayGamma(params, palette, entryCount);
    if (params.colorCompensation == 1)
        CompensateColors(statistics, levels, pixelCount, palette, entryCount);
}
