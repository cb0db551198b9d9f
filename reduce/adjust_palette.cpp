/*
 * Finishes a palette in place: entries whose weighted luma passes a limit become a dark or light
 * gray, then the display gamma is applied, then each channel is scaled by the ratio of the image's
 * mean to the palette's. AdjustPalette runs these phases in that order. PaletteLevels links them:
 * ApplySetPoints fills its channel sums and marks, and CompensateColors reads both. The sums thus
 * describe the palette before the gamma step.
 */
#include "reduce/adjust_palette.h"

#include <math.h>

#include "reduce/conversion_constants.h"
#include "reduce/palette_map.h"
#include "reduce/reduce_stages.h"

namespace {

// The marks cover every index a byte cell map can hold; no entry past 255
// can be written to the bitmap either.
const int32_t kMaxEntries = 256;

// Weighted luma of a palette color, in double.
double WeightedLuma(const ReductionParams& params, uint8_t r, uint8_t g, uint8_t b)
{
    // With both weight factors 0 this is the plain luma; the divisor grows with the weights to
    // keep the result a weighted mean.
    const double redWeight = params.redWeightFactor;
    const double blueWeight = params.blueWeightFactor;
    return (redWeight * r + blueWeight * b + kLumaRed * r + kLumaBlue * b + kLumaGreen * g) /
           (redWeight + blueWeight + 1.0);
}

// A set-point level rounded to the nearest gray (level + 0.5 truncated),
// kept within 0..255 whatever the options hold.
uint8_t SetPointGray(float level)
{
    return TruncatedLevel(double(level) + 0.5);
}

struct EntryColor {
    uint8_t red, green, blue;
    bool operator==(const EntryColor& other) const
    {
        return red == other.red && green == other.green && blue == other.blue;
    }
};

// The levels of `visits` pixels of one color added to the sums; each sum
// stays an exact integer in double.
void AddLevels(PaletteLevels* levels, const EntryColor& color, uint64_t visits)
{
    // Even 2^32 visits at level 255 sum to less than 2^40, far below the 2^53 up to which a double
    // holds each integer.
    levels->red += double(color.red) * double(visits);
    levels->green += double(color.green) * double(visits);
    levels->blue += double(color.blue) * double(visits);
}

// The set-point test of one pixel's visit to its entry.
class SetPointTest {
public:
    explicit SetPointTest(const ReductionParams& params)
        : params_(params), dark_(SetPointGray(params.darkLevel)),
          light_(SetPointGray(params.lightLevel))
    {
    }
    // The entry's color after the visit, and whether the visit marked it.
    EntryColor Visit(const EntryColor& color, bool* marked) const
    {
        const double luma = WeightedLuma(params_, color.red, color.green, color.blue);
        *marked = true;
        // The factors widen both limits by about 0.4 %: a floor of 16 takes lumas up to about
        // 16.06, a ceiling of 235 those from about 234.06. The dark test comes first and wins if
        // both hold.
        if (luma * 0.996 <= double(params_.lumaFloor))
            return EntryColor{dark_, dark_, dark_};
        if (luma * 1.004 >= double(params_.lumaCeiling))
            return EntryColor{light_, light_, light_};
        *marked = false;
        return color;
    }

private:
    // Held by reference, so the parameters must outlive the test.
    const ReductionParams& params_;
    uint8_t dark_, light_;
};

// The compensation factor of one channel: the image's mean over the
// palette's, 0 when the palette's mean is 0.
float ChannelFactor(uint32_t imageMean, double levelSum, uint32_t pixelCount)
{
    const double paletteMean = levelSum / pixelCount;
    // Written as a negation so that 0 / 0, from a pixel count of 0, also gives the factor 0.
    if (!(paletteMean > 0.0))
        return 0.0f;
    return static_cast<float>(imageMean / paletteMean);
}

uint8_t CompensatedLevel(uint8_t level, float factor)
{
    return TruncatedLevel(level * double(factor));
}

// A negative color count passes through, and the loops over the entries then do nothing.
int32_t EntryCount(const ReductionParams& params)
{
    const int32_t count = params.colorCount;
    return count < kMaxEntries ? count : kMaxEntries;
}

} // namespace

void CountEntryPixels(CellHistogram histogram, CellMap map, uint32_t entryPixels[256])
{
    for (int32_t k = 0; k < kMaxEntries; ++k)
        entryPixels[k] = 0;
    for (uint32_t l = 0; l < kLightnessCells; ++l)
        for (uint32_t a = 0; a < kChromaCells; ++a) {
            const uint32_t* counts = histogram[l][a];
            const uint8_t* entries = map[l][a];
            // Cells without pixels add 0, so the entry the map holds for them has no effect here.
            for (uint32_t b = 0; b < kChromaCells; ++b)
                entryPixels[entries[b]] += counts[b];
        }
}

void ApplySetPoints(const ReductionParams& params, const uint32_t entryPixels[256],
                    PaletteTable* palette, PaletteLevels* levels)
{
    const SetPointTest test(params);
    const int32_t entries = EntryCount(params);
    for (int32_t entry = 0; entry < entries; ++entry) {
        uint64_t left = entryPixels[entry];
        // An entry without pixels keeps its color and stays unmarked, so gamma and compensation
        // still apply to it.
        if (left == 0)
            continue;
        EntryColor color{palette->red[entry], palette->green[entry], palette->blue[entry]};
        bool marked = false;
        // A visit that changes the color leaves one of the two set points, so the loop settles or
        // alternates within three turns, whatever the pixel count.
        while (left > 0) {
            bool markedNext;
            const EntryColor next = test.Visit(color, &markedNext);
            if (next == color) {
                // Every further visit repeats this one.
                AddLevels(levels, color, left);
                // The last visit decides the mark: an entry moved to a gray that itself passes
                // neither test ends unmarked if it has a second pixel.
                marked = markedNext;
                break;
            }
            bool markedAfter;
            if (left >= 2 && test.Visit(next, &markedAfter) == color) {
                // The entry alternates between two colors.
                AddLevels(levels, color, (left + 1) / 2);
                // With 5 visits left, `color` is added 3 times and `next` twice, and the entry
                // ends as `next`; with 4 it ends as `color`.
                AddLevels(levels, next, left / 2);
                marked = left % 2 == 1 ? markedNext : markedAfter;
                if (left % 2 == 1)
                    color = next;
                break;
            }
            AddLevels(levels, color, 1);
            color = next;
            marked = markedNext;
            --left;
        }
        palette->red[entry] = color.red;
        palette->green[entry] = color.green;
        palette->blue[entry] = color.blue;
        levels->setPoint[entry] = marked;
    }
}

void ApplyDisplayGamma(const ReductionParams& params, PaletteTable* palette, int32_t entryCount)
{
    const float exponent = static_cast<float>(double(params.inputGamma) / params.displayGamma);
    uint8_t* channels[3] = {palette->red, palette->green, palette->blue};
    // Set-point entries are re-encoded too. The 0.05 lifts a result just under a whole level
    // before truncation: 99.96 gives 100, not 99.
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
        // Set points stay as they are, though their levels did count in the sums behind the
        // factors.
        if (levels.setPoint[k])
            continue;
        palette->red[k] = CompensatedLevel(palette->red[k], redFactor);
        palette->green[k] = CompensatedLevel(palette->green[k], greenFactor);
        palette->blue[k] = CompensatedLevel(palette->blue[k], blueFactor);
    }
}

// `pixelCount` has to be the total of `entryPixels`, or the sums divided by it are not the
// palette's mean levels.
void AdjustPalette(const ReductionParams& params, const ImageStatistics& statistics,
                   uint32_t pixelCount, const uint32_t entryPixels[256], PaletteTable* palette)
{
    const int32_t entryCount = EntryCount(params);
    PaletteLevels levels;
    ApplySetPoints(params, entryPixels, palette, &levels);
    if (params.displayGamma != params.inputGamma)
        ApplyDisplayGamma(params, palette, entryCount);
    if (params.colorCompensation == 1)
        CompensateColors(statistics, levels, pixelCount, palette, entryCount);
}
