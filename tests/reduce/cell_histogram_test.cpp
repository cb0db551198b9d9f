#include <gtest/gtest.h>

#include <ostream>

#include <math.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/workers.h"
#include "options/options.h"
#include "reduce/cell_grid.h"
#include "reduce/cell_tables.h"
#include "reduce/census_visitors.h"
#include "reduce/color_census.h"
#include "reduce/pixel_conditioning.h"
#include "reduce/reduce_stages.h"
#include "tests/reduce/image_fixture.h"
#include "tests/support/case_name.h"

namespace {

const Rgb kYellow{255, 255, 0};

// Default options with the conversion pair of the defaults.
class CellHistogramTest : public ImageFixture {
protected:
    ~CellHistogramTest() override
    {
        if (histogram != nullptr)
            FreeCellTable(memory, histogram);
    }

    // The options of the case where yellow conditions to a negative blue.
    void LowCeilingWithBlueWeight()
    {
        options.lumaHigh = 192;
        options.blueWeight = 10;
        Derive();
    }

    CellHistogram Build(const std::vector<Rgb>& pixels, int threads = 0)
    {
        SetPixels(pixels);
        Derive(uint32_t(pixels.size()));
        histogram = BuildCellHistogram(params, image, uint32_t(pixels.size()), memory, progress,
                                       &statistics, threads);
        return histogram;
    }

    uint64_t HistogramSum() const
    {
        uint64_t sum = 0;
        for (int l = 0; l < kLightnessCells; ++l)
            for (int a = 0; a < kChromaCells; ++a)
                for (int b = 0; b < kChromaCells; ++b)
                    sum += histogram[l][a][b];
        return sum;
    }

    CellHistogram histogram = nullptr;
    ImageStatistics statistics{};
};

struct ConditionCase {
    const char* name;
    Rgb in;
    int16_t lumaHigh;
    int16_t blueWeight;
    ConditionedLevels expected;
};

void PrintTo(const ConditionCase& c, std::ostream* os)
{
    *os << c.name;
}


const ConditionCase kConditionCases[] = {
    {"black raised to the luma floor, then the dark set", {0, 0, 0}, 240, 0, {14, 14, 14}},
    {"white lowered to the ceiling, then the light set", {255, 255, 255}, 240, 0, {256, 256, 256}},
    {"gray 18 takes the dark set", {18, 18, 18}, 240, 0, {14, 14, 14}},
    {"gray 19 stays", {19, 19, 19}, 240, 0, {19, 19, 19}},
    {"gray 237 stays", {237, 237, 237}, 240, 0, {237, 237, 237}},
    // Powers of two are where double green coefficients would give g - 1.
    {"gray 32 stays, green included", {32, 32, 32}, 240, 0, {32, 32, 32}},
    {"gray 128 stays, green included", {128, 128, 128}, 240, 0, {128, 128, 128}},
    {"gray 238 takes the light set", {238, 238, 238}, 240, 0, {256, 256, 256}},
    {"saturated red has its red difference limited", {255, 0, 0}, 240, 0, {233, 10, 0}},
    {"saturated blue has its blue difference limited", {0, 0, 255}, 240, 0, {0, 5, 228}},
    {"yellow under a low ceiling with blue weight", kYellow, 192, 10, {221, 215, -5}},
};

class ConditionPixelTest : public CellHistogramTest,
                           public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionPixelTest, GivesTheKnownLevels)
{
    const ConditionCase& c = GetParam();
    SCOPED_TRACE(c.name);
    options.lumaHigh = c.lumaHigh;
    options.blueWeight = c.blueWeight;
    Derive();
    const ConditionedLevels levels = ConditionPixel(params, c.in.red, c.in.green, c.in.blue);
    EXPECT_EQ(levels.red, c.expected.red);
    EXPECT_EQ(levels.green, c.expected.green);
    EXPECT_EQ(levels.blue, c.expected.blue);
}

INSTANTIATE_TEST_SUITE_P(, ConditionPixelTest, ::testing::ValuesIn(kConditionCases), NamedCase());

TEST_F(CellHistogramTest, SaturatedRedHasItsRedDifferenceLoweredToTheCeiling)
{
    const LumaAndDifferences limited = LimitedLumaAndDifferences(params, 255, 0, 0);
    EXPECT_EQ(limited.redDifference, params.redCeiling);
    EXPECT_EQ(limited.redDifference, 112.5f);
    EXPECT_NEAR(limited.luma, 76.245, 0.0001); // 0.299 x 255, not limited
}

TEST_F(CellHistogramTest, NegativeLevelLinearizesAsBlack)
{
    const float fractional = 0.375f;
    EXPECT_EQ(LinearizeLevel(-5, fractional), 0.0f);
    EXPECT_EQ(LinearizeLevel(0, fractional), 0.0f);
    EXPECT_GT(LinearizeLevel(1, fractional), 0.0f);
}

TEST_F(CellHistogramTest, OnePixelOfGrayLandsInTheFirstCell)
{
    ASSERT_NE(Build({{128, 128, 128}}), nullptr);
    const LabBounds& bounds = statistics.labBounds;
    // L* is single-valued and its maximum moves up by the factor 1.00001.
    EXPECT_GT(bounds.maximum[0], bounds.minimum[0]);
    EXPECT_NEAR(bounds.maximum[0] / bounds.minimum[0], 1.00001, 1e-7);
    // a* and b* of a gray are slightly negative: their maximum stays 0.
    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(bounds.maximum[k], 0.0f);
        EXPECT_LT(bounds.minimum[k], 0.0f);
        EXPECT_GT(bounds.minimum[k], -1.0f);
        EXPECT_EQ(bounds.range[k], -bounds.minimum[k]);
    }
    ExpectCell(0, 0, 0, 0);
    EXPECT_EQ(histogram[0][0][0], 1u);
    EXPECT_EQ(HistogramSum(), 1u);
    EXPECT_EQ(statistics.meanRed, 128u);
}

TEST_F(CellHistogramTest, OnePixelOfRedKeepsTheStartMinimumOfItsBAxis)
{
    ASSERT_NE(Build({{255, 0, 0}}), nullptr);
    const LabBounds& bounds = statistics.labBounds;
    EXPECT_NEAR(bounds.maximum[2], 107.5, 0.05);
    EXPECT_EQ(bounds.minimum[2], 100.0f);
    ExpectCell(0, 0, 0, 31);
    EXPECT_EQ(histogram[0][0][31], 1u);
    EXPECT_EQ(statistics.meanRed, 233u);
    EXPECT_EQ(statistics.meanGreen, 10u);
    EXPECT_EQ(statistics.meanBlue, 0u);
}

TEST_F(CellHistogramTest, UniformGrayPutsEveryPixelIntoTheFirstCell)
{
    ASSERT_NE(Build(std::vector<Rgb>(35, Rgb{90, 90, 90})), nullptr);
    for (size_t i = 0; i < 35; ++i)
        ExpectCell(i, 0, 0, 0);
    EXPECT_EQ(histogram[0][0][0], 35u);
    EXPECT_EQ(HistogramSum(), 35u);
}

TEST_F(CellHistogramTest, DarkestFirstPixelSetsBothBoundsAndOnlyTheMaximumReachesTheLastCell)
{
    ASSERT_NE(Build({{40, 40, 40}, {200, 200, 200}, {120, 120, 120}}), nullptr);
    EXPECT_EQ(red[0], 0);
    EXPECT_EQ(red[1], 127);
    EXPECT_GT(red[2], 0);
    EXPECT_LT(red[2], 127);
    EXPECT_EQ(HistogramSum(), 3u);
}

// One sweep over the pixel count for the whole stage, told at the start and
// at each multiple of 8192 it passes, on one thread as on several.
TEST_F(CellHistogramTest, ReportsProgressOnceAtEachMultipleOf8192)
{
    std::vector<Rgb> pixels;
    for (int i = 0; i < 40000; ++i)
        pixels.push_back(Rgb{uint8_t(i * 7), uint8_t(i / 37), uint8_t(i * 13 + i / 256)});
    ASSERT_NE(Build(pixels, 1), nullptr);
    const std::vector<std::pair<int32_t, int32_t>> expected{
        {0, 40000}, {8192, 40000}, {16384, 40000}, {24576, 40000}, {32768, 40000}};
    EXPECT_EQ(progress.calls, expected);
    FreeCellTable(memory, histogram);
    progress.calls.clear();
    ASSERT_NE(Build(pixels, 4), nullptr);
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.front(), std::make_pair(0, 40000));
    for (size_t k = 1; k < progress.calls.size(); ++k) {
        EXPECT_GT(progress.calls[k].first, progress.calls[k - 1].first);
        EXPECT_EQ(progress.calls[k].first % 8192, 0);
        EXPECT_LT(progress.calls[k].first, 40000);
    }
    EXPECT_EQ(HistogramSum(), 40000u);
    for (size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_LT(red[i], 128);
        ASSERT_LT(green[i], 32);
        ASSERT_LT(blue[i], 32);
        ASSERT_GE(histogram[red[i]][green[i]][blue[i]], 1u);
    }
}

TEST_F(CellHistogramTest, MeansOfWhiteExceed255)
{
    ASSERT_NE(Build({{255, 255, 255}, {255, 255, 255}}), nullptr);
    EXPECT_EQ(statistics.meanRed, 256u);
    EXPECT_EQ(statistics.meanGreen, 256u);
    EXPECT_EQ(statistics.meanBlue, 256u);
}

TEST_F(CellHistogramTest, NegativeLevelIsSummedAsItIsButConvertedAsBlack)
{
    LowCeilingWithBlueWeight();
    // Yellow gives blue -5, black gives 14: the sum takes the -5.
    ASSERT_NE(Build({kYellow, {0, 0, 0}}), nullptr);
    EXPECT_EQ(statistics.meanBlue, 4u);  // (14 - 5) / 2
    EXPECT_EQ(statistics.meanRed, 117u); // (221 + 14) / 2
    const LabBounds& bounds = statistics.labBounds;
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(isfinite(bounds.maximum[k])) << k;
        EXPECT_TRUE(isfinite(bounds.minimum[k])) << k;
        EXPECT_GT(bounds.range[k], 0.0f) << k;
    }
    // Yellow is the lightest, black the darkest.
    EXPECT_EQ(red[0], 127);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(HistogramSum(), 2u);
}

TEST_F(CellHistogramTest, NegativeChannelSumGivesMeanZero)
{
    LowCeilingWithBlueWeight();
    ASSERT_NE(Build(std::vector<Rgb>(3, kYellow)), nullptr);
    EXPECT_EQ(statistics.meanBlue, 0u);
    EXPECT_EQ(statistics.meanRed, 221u);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(isfinite(statistics.labBounds.range[k])) << k;
    // L* is single-valued; all three pixels share one cell.
    EXPECT_EQ(red[0], 0);
    for (size_t i = 1; i < 3; ++i)
        ExpectCell(i, red[0], green[0], blue[0]);
    EXPECT_EQ(histogram[0][green[0]][blue[0]], 3u);
}

TEST_F(CellHistogramTest, CellsStayInsideTheGridForEveryInput)
{
    // Extreme values, NaN and a zero range all fall into a valid cell.
    EXPECT_EQ(CellOf(NAN, 0.0f, 1.0f, 127), 0);
    EXPECT_EQ(CellOf(5.0f, 5.0f, 0.0f, 31), 0);
    EXPECT_EQ(CellOf(2.0f, 0.0f, 1.0f, 127), 127);
    EXPECT_EQ(CellOf(-1.0f, 0.0f, 1.0f, 31), 0);
    EXPECT_EQ(CellOf(1.0f, 0.0f, 1.0f, 31), 31);
    EXPECT_EQ(CellOf(0.999f, 0.0f, 1.0f, 31), 30);
}

// Refusals during BuildCellHistogram on two threads, by which request is
// refused.  The kept L*a*b* values only make it faster: without them it
// converts every color again.
struct FailureCase {
    const char* name;
    int refuseRequest;
    bool fails;
    bool statisticsOfThisImage; // the colors were converted before the failure
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}


const FailureCase kFailureCases[] = {
    {"color table refused", 1, true, false},
    {"kept L*a*b* values refused", 2, false, true},
    {"histogram's first block refused", 3, true, true},
    {"histogram's middle block refused", 4, true, true},
    {"histogram's cell block refused", 5, true, true},
};

class CellHistogramFailure : public CellHistogramTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CellHistogramFailure, ReleasesItsMemoryAndLeavesThePlanesAsColorsOrGoesOn)
{
    const FailureCase& c = GetParam();
    SCOPED_TRACE(c.name);
    const std::vector<Rgb> pixels{{255, 255, 255}, {10, 200, 30}};
    ASSERT_NE(Build(pixels, 2), nullptr);
    const std::vector<uint8_t> cells[3] = {red, green, blue};
    const ImageStatistics unrefused = statistics;
    FreeCellTable(memory, histogram);
    histogram = nullptr;

    statistics.meanRed = 77;
    statistics.labBounds.range[0] = -3.0f;
    progress.calls.clear();
    memory.refuseRequest = c.refuseRequest;
    if (!c.fails) {
        ASSERT_NE(Build(pixels, 2), nullptr);
        EXPECT_EQ(red, cells[0]);
        EXPECT_EQ(green, cells[1]);
        EXPECT_EQ(blue, cells[2]);
        EXPECT_EQ(statistics.meanRed, unrefused.meanRed);
        EXPECT_EQ(HistogramSum(), 2u);
        return;
    }
    EXPECT_EQ(Build(pixels, 2), nullptr);
    EXPECT_EQ(memory.LiveBlocks(), 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_EQ(red[i], pixels[i].red);
        EXPECT_EQ(green[i], pixels[i].green);
        EXPECT_EQ(blue[i], pixels[i].blue);
    }
    if (c.statisticsOfThisImage) {
        const uint32_t secondRed = uint32_t(ConditionPixel(params, 10, 200, 30).red);
        EXPECT_EQ(statistics.meanRed, (256u + secondRed) / 2);
        EXPECT_GT(statistics.labBounds.range[0], 0.0f);
        EXPECT_EQ(progress.calls.size(), 1u); // the start only
    } else {
        EXPECT_EQ(statistics.meanRed, 77u);
        EXPECT_EQ(statistics.labBounds.range[0], -3.0f);
        EXPECT_TRUE(progress.calls.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(, CellHistogramFailure, ::testing::ValuesIn(kFailureCases), NamedCase());

// The census counts a small image's colors in a hash table, a mid-sized
// one's in a presence bitmap and a large one's in the 2^24 table: all must
// give the same histogram, cells, sums and bounds, on any number of threads.
struct TableImage {
    const char* name;
    std::vector<Rgb> (*make)();
    bool lowCeilingWithBlueWeight;
};

uint32_t NextRandom(uint32_t* state)
{
    *state ^= *state << 13, *state ^= *state >> 17, *state ^= *state << 5;
    return *state;
}

// Smooth sweeps with a little noise, in runs of equal pixels: a photograph's
// mix of repeated and neighbouring colors.
std::vector<Rgb> PhotoLike()
{
    std::vector<Rgb> pixels;
    uint32_t state = 0x2545F491u;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const int jitter = x % 3 == 0 ? int(NextRandom(&state) % 9) - 4 : 0;
            const auto level = [&](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            pixels.push_back(Rgb{level(x * 255 / 299 + jitter), level(y * 255 / 199 - jitter),
                                 level((x + y) / 2 + jitter)});
        }
    return pixels;
}

// Almost every pixel a color of its own: the hash table at its fullest.
std::vector<Rgb> Noise()
{
    std::vector<Rgb> pixels;
    uint32_t state = 12345;
    for (int i = 0; i < 70000; ++i) {
        const uint32_t v = NextRandom(&state);
        pixels.push_back(Rgb{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    }
    return pixels;
}

// Every level of one channel, with white and black: the colors whose keys
// and Morton indices are the extremes.
std::vector<Rgb> Extremes()
{
    std::vector<Rgb> pixels{{0, 0, 0}, {255, 255, 255}, kYellow};
    for (int v = 0; v < 256; ++v)
        pixels.push_back(Rgb{uint8_t(v), 0, uint8_t(255 - v)});
    return pixels;
}

// Pixels of colors whose home slots crowd the last few slots before the
// middle of the hash table - the end of a share of two and of eight threads -
// and, `atTableEnd`, before its end, `each` colors an end, repeated in turn up
// to `pixelCount` pixels.  A thread that counts the homes of one share then
// runs past its end with most of them.
std::vector<Rgb> CrowdedShareEnds(uint32_t pixelCount, bool atTableEnd, uint32_t each)
{
    const uint32_t slotCount = uint32_t(ColorTableBytes(pixelCount) / sizeof(census::HashSlot));
    constexpr uint32_t width = 8;
    std::vector<uint32_t> ends{slotCount / 2};
    if (atTableEnd)
        ends.push_back(slotCount);
    std::vector<Rgb> colors;
    for (uint32_t end : ends) {
        uint32_t found = 0;
        for (uint32_t rgb = 0; rgb < (1u << 24) && found < each; ++rgb) {
            const Rgb color{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
            const uint32_t home =
                census::HomeSlot(census::HashKey(color.red, color.green, color.blue), slotCount);
            if (home - (end - width) < width) {
                colors.push_back(color);
                ++found;
            }
        }
    }
    std::vector<Rgb> pixels;
    for (uint32_t i = 0; i < pixelCount; ++i)
        pixels.push_back(colors[i % colors.size()]);
    return pixels;
}

// Forty colors at the middle and at the table's end: counted aside and
// placed afterwards.  Two hundred at the middle, more than a thread keeps
// aside, in more pixels than one task of the count takes: counted again,
// by one thread.
std::vector<Rgb> CrowdedShareEnds()
{
    return CrowdedShareEnds(2000, true, 40);
}
std::vector<Rgb> OvercrowdedShareEnd()
{
    return CrowdedShareEnds(140000, false, 200);
}

// Every color of a box of 64 x 32 x 16 levels, each once, then some again
// in a stride: whole parts of the 2^24 table, and bitmap words with every
// bit set (the last bit of a word among them).
std::vector<Rgb> WholeRegion()
{
    std::vector<Rgb> pixels;
    for (uint32_t r = 96; r < 160; ++r)
        for (uint32_t g = 32; g < 64; ++g)
            for (uint32_t b = 200; b < 216; ++b)
                pixels.push_back(Rgb{uint8_t(r), uint8_t(g), uint8_t(b)});
    for (size_t i = 0; i < 32768; i += 7)
        pixels.push_back(pixels[i]);
    return pixels;
}

const TableImage kTableImages[] = {
    {"photo_like", &PhotoLike, false},
    {"noise", &Noise, false},
    {"extremes", &Extremes, false},
    {"extremes_with_negative_levels", &Extremes, true},
    {"crowded_share_ends", &CrowdedShareEnds, false},
    {"overcrowded_share_end", &OvercrowdedShareEnd, false},
    {"whole_region", &WholeRegion, false},
};

void PrintTo(const TableImage& c, std::ostream* os)
{
    *os << c.name;
}

class ColorTables : public CellHistogramTest, public ::testing::WithParamInterface<TableImage> {
protected:
    struct Census {
        std::vector<uint32_t> cells;
        std::vector<uint8_t> planes[3];
        ColorCensusStatistics statistics;
    };

    // The case's pixels, with the parameters derived for them.
    std::vector<Rgb> CaseImage()
    {
        const TableImage& c = GetParam();
        const std::vector<Rgb> pixels = c.make();
        Derive(uint32_t(pixels.size()));
        if (c.lowCeilingWithBlueWeight) {
            options.lumaHigh = 192;
            options.blueWeight = 10;
            Derive(uint32_t(pixels.size()));
        }
        return pixels;
    }

    Census Run(const std::vector<Rgb>& pixels, ColorTableChoice choice, int threads)
    {
        SetPixels(pixels);
        WorkerTeam team(threads);
        Census census{};
        const ColorCensusResult result = TakeColorCensus(params, image, uint32_t(pixels.size()),
                                                         team, memory, progress, choice);
        EXPECT_TRUE(result.converted);
        census.statistics = result.statistics;
        CellHistogram counts = result.histogram;
        EXPECT_NE(counts, nullptr);
        if (counts == nullptr)
            return census;
        census.cells.assign(counts[0][0],
                            counts[0][0] + kLightnessCells * kChromaCells * kChromaCells);
        FreeCellTable(memory, counts);
        census.planes[0] = red;
        census.planes[1] = green;
        census.planes[2] = blue;
        return census;
    }
};

// What each table asks for first: the hash table sized to the image, the
// bitmap with its ranks and each pixel's number, the 2^24 counts.
uint64_t FirstRequest(ColorTableChoice choice, uint32_t pixelCount)
{
    switch (choice) {
    case ColorTableChoice::kHash: return uint64_t(8) * (pixelCount + pixelCount / 4 + 1);
    case ColorTableChoice::kBitmap: return (uint64_t(12) << 18) + uint64_t(4) * pixelCount;
    default: return uint64_t(4) << 24;
    }
}

constexpr ColorTableChoice kOtherTables[] = {ColorTableChoice::kHash, ColorTableChoice::kBitmap,
                                             ColorTableChoice::kFull};

TEST_P(ColorTables, EveryTableGivesTheSameCensus)
{
    const std::vector<Rgb> pixels = CaseImage();
    const Census full = Run(pixels, ColorTableChoice::kFull, 1);
    EXPECT_EQ(memory.requestSizes.front(), uint64_t(4) << 24);
    uint64_t counted = 0;
    for (uint32_t n : full.cells)
        counted += n;
    EXPECT_EQ(counted, pixels.size());
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        for (ColorTableChoice choice : kOtherTables) {
            SCOPED_TRACE(int(choice));
            memory.requestSizes.clear();
            const Census other = Run(pixels, choice, threads);
            EXPECT_EQ(memory.requestSizes.front(), FirstRequest(choice, uint32_t(pixels.size())));
            EXPECT_EQ(other.cells, full.cells);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(other.planes[k], full.planes[k]) << k;
            EXPECT_EQ(other.statistics.redSum, full.statistics.redSum);
            EXPECT_EQ(other.statistics.greenSum, full.statistics.greenSum);
            EXPECT_EQ(other.statistics.blueSum, full.statistics.blueSum);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(other.statistics.bounds.minimum[k], full.statistics.bounds.minimum[k]);
                EXPECT_EQ(other.statistics.bounds.maximum[k], full.statistics.bounds.maximum[k]);
                EXPECT_EQ(other.statistics.bounds.range[k], full.statistics.bounds.range[k]);
            }
        }
    }
}

// A census asked to keep its table instead of rewriting the planes: the
// planes keep their colors and the table (the 2^24 counts, the bitmap's
// values or the hash table) names at each pixel's color the cell the
// rewrite would have written, with the same histogram and the same
// progress.
TEST_P(ColorTables, AKeptTableNamesTheCellTheRewriteWrites)
{
    const std::vector<Rgb> pixels = CaseImage();
    progress.calls.clear();
    const Census rewritten = Run(pixels, ColorTableChoice::kFull, 1);
    const auto rewriteProgress = progress.calls;
    for (int threads : {1, 2, 8}) {
        for (ColorTableChoice choice : kOtherTables) {
            const bool hashed = choice == ColorTableChoice::kHash;
            const bool bitmap = choice == ColorTableChoice::kBitmap;
            SCOPED_TRACE(testing::Message() << threads << " threads, table " << int(choice));
            SetPixels(pixels);
            progress.calls.clear();
            WorkerTeam team(threads);
            const ColorCensusResult result =
                TakeColorCensus(params, image, uint32_t(pixels.size()), team, memory, progress,
                                choice, CensusPlanes::kKeepColors);
            ASSERT_NE(result.histogram, nullptr);
            EXPECT_TRUE(std::equal(rewritten.cells.begin(), rewritten.cells.end(),
                                   result.histogram[0][0]));
            FreeCellTable(memory, result.histogram);
            if (threads == 1) {
                EXPECT_EQ(progress.calls, rewriteProgress);
            }
            const ColorCellTable& kept = result.colorCells;
            ASSERT_NE(kept.buffer.data, nullptr);
            EXPECT_EQ(kept.hashSlots != 0, hashed);
            EXPECT_EQ(kept.values.data != nullptr, bitmap);
            const auto cellOf = [&](const Rgb& color) {
                const uint32_t index =
                    census::kMortonOrder.Index(color.red, color.green, color.blue);
                if (hashed)
                    return census::HashedValue(
                        static_cast<const census::HashSlot*>(kept.buffer.data), kept.hashSlots,
                        census::HashKey(color.red, color.green, color.blue));
                if (bitmap)
                    return static_cast<const uint32_t*>(kept.values.data)[census::PresentColors{
                        static_cast<const census::BitmapWord*>(kept.buffer.data)}
                                                                              .Number(index)];
                return static_cast<const uint32_t*>(kept.buffer.data)[index];
            };
            for (size_t i = 0; i < pixels.size(); ++i) {
                ASSERT_EQ(red[i], pixels[i].red) << "pixel " << i;
                ASSERT_EQ(green[i], pixels[i].green) << "pixel " << i;
                ASSERT_EQ(blue[i], pixels[i].blue) << "pixel " << i;
                ASSERT_EQ(cellOf(pixels[i]),
                          PackCell(rewritten.planes[0][i], rewritten.planes[1][i],
                                   rewritten.planes[2][i]))
                    << "pixel " << i;
            }
            if (bitmap) {
                // One value for each color present, numbered in Morton order.
                std::vector<uint32_t> present;
                for (const Rgb& p : pixels)
                    present.push_back(census::kMortonOrder.Index(p.red, p.green, p.blue));
                std::sort(present.begin(), present.end());
                present.erase(std::unique(present.begin(), present.end()), present.end());
                EXPECT_EQ(kept.presentColors, present.size());
                const census::PresentColors numbers{
                    static_cast<const census::BitmapWord*>(kept.buffer.data)};
                for (size_t n = 0; n < present.size(); ++n)
                    ASSERT_EQ(numbers.Number(present[n]), n);
                memory.FreePlain(kept.values);
            }
            memory.FreePlain(kept.buffer);
        }
    }
    EXPECT_EQ(memory.LiveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(, ColorTables, ::testing::ValuesIn(kTableImages), NamedCase());

// The table follows the image: a quarter more slots of 8 bytes than pixels
// while that is the least, then the bitmap and its ranks (3 MiB) with 8
// bytes a pixel (a number and at most a value), then, from where the hash
// table would take more than the 2^24 counts, those.
TEST(ColorTableBytes, FollowTheImageUpToTheFullTable)
{
    EXPECT_EQ(ColorTableBytes(1), 16u);
    EXPECT_EQ(ColorTableBytes(30000), 8u * 37501);
    EXPECT_EQ(ColorTableBytes(1000000), 8u * (1000000 + 250000 + 1));
    const uint64_t bitmap = uint64_t(3) << 20;
    EXPECT_EQ(ColorTableBytes(1572863), 8u * (1572863 + 393215 + 1));
    EXPECT_EQ(ColorTableBytes(1572863), bitmap + 8 * 1572863);
    EXPECT_EQ(ColorTableBytes(1572864), bitmap + 8 * 1572864);
    EXPECT_LT(ColorTableBytes(1572864), 8u * (1572864 + 393216 + 1));
    const uint64_t full = uint64_t(4) << 24;
    EXPECT_EQ(ColorTableBytes(6710885), bitmap + 8 * 6710885);
    EXPECT_EQ(ColorTableBytes(6710886), full);
    EXPECT_EQ(ColorTableBytes(16000000), full);
    EXPECT_EQ(ColorTableBytes(UINT32_MAX), full);
}

// Refusals during a census in the bitmap on two threads, by which request
// is refused: the bitmap, its values (known only once the colors are
// marked), the kept L*a*b* values (it goes on without them), the
// histogram's blocks.  A census that fails holds no memory and leaves the
// planes as colors.
TEST_F(CellHistogramTest, ABitmapCensusThatIsRefusedReleasesEverything)
{
    const std::vector<Rgb> pixels = PhotoLike();
    Derive(uint32_t(pixels.size()));
    WorkerTeam team(2);
    SetPixels(pixels);
    const ColorCensusResult whole = TakeColorCensus(params, image, uint32_t(pixels.size()), team,
                                                    memory, progress, ColorTableChoice::kBitmap);
    ASSERT_NE(whole.histogram, nullptr);
    const std::vector<uint32_t> cells(whole.histogram[0][0],
                                      whole.histogram[0][0] +
                                          kLightnessCells * kChromaCells * kChromaCells);
    FreeCellTable(memory, whole.histogram);
    const int requests = memory.Requests();
    ASSERT_EQ(requests, 6);
    for (int refused = 1; refused <= requests; ++refused) {
        SCOPED_TRACE(refused);
        SetPixels(pixels);
        memory.refuseRequest = refused;
        const ColorCensusResult result = TakeColorCensus(params, image, uint32_t(pixels.size()),
                                                         team, memory, progress,
                                                         ColorTableChoice::kBitmap);
        memory.refuseRequest = 0;
        EXPECT_EQ(result.converted, refused > 2);
        if (refused == 3) {
            ASSERT_NE(result.histogram, nullptr);
            EXPECT_TRUE(std::equal(cells.begin(), cells.end(), result.histogram[0][0]));
            FreeCellTable(memory, result.histogram);
            EXPECT_EQ(memory.LiveBlocks(), 0);
            continue;
        }
        EXPECT_EQ(result.histogram, nullptr);
        EXPECT_EQ(memory.LiveBlocks(), 0);
        for (size_t i = 0; i < pixels.size(); ++i) {
            ASSERT_EQ(red[i], pixels[i].red) << i;
            ASSERT_EQ(green[i], pixels[i].green) << i;
            ASSERT_EQ(blue[i], pixels[i].blue) << i;
        }
    }
}

} // namespace
