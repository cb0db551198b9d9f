#include <gtest/gtest.h>

#include <ostream>

#include <math.h>

#include <utility>
#include <vector>

#include "options/options.h"
#include "reduce/cell_histogram.h"
#include "reduce/cell_tables.h"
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

    CellHistogram Build(const std::vector<Rgb>& pixels)
    {
        SetPixels(pixels);
        Derive(uint32_t(pixels.size()));
        histogram = BuildCellHistogram(params, image, uint32_t(pixels.size()), memory, progress,
                                       &statistics);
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

TEST_F(CellHistogramTest, ReportsProgressAtMultiplesOf8192InBothPasses)
{
    std::vector<Rgb> pixels;
    for (int i = 0; i < 8193; ++i)
        pixels.push_back(Rgb{uint8_t(i * 7), uint8_t(i / 37), uint8_t(i * 13 + i / 256)});
    ASSERT_NE(Build(pixels), nullptr);
    const std::vector<std::pair<int32_t, int32_t>> expected{
        {0, 8193}, {8192, 8193}, {0, 8193}, {8192, 8193}};
    EXPECT_EQ(progress.calls, expected);
    EXPECT_EQ(HistogramSum(), 8193u);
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
    EXPECT_EQ(statistics.meanBlue, 4u); // (14 - 5) / 2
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

// Failures of BuildCellHistogram, by which request the host refuses.
struct FailureCase {
    const char* name;
    int refuseRequest;
    bool statisticsOfThisImage; // the first pass ran before the failure
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}


const FailureCase kFailureCases[] = {
    {"Lab buffer refused", 1, false},
    {"histogram's first block refused", 2, true},
    {"histogram's middle block refused", 3, true},
    {"histogram's cell block refused", 4, true},
};

class CellHistogramFailure : public CellHistogramTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CellHistogramFailure, ReleasesTheLabBufferAndLeavesThePlanesAsColors)
{
    const FailureCase& c = GetParam();
    SCOPED_TRACE(c.name);
    statistics.meanRed = 77;
    statistics.labBounds.range[0] = -3.0f;
    memory.refuseRequest = c.refuseRequest;
    const std::vector<Rgb> pixels{{255, 255, 255}, {10, 200, 30}};
    EXPECT_EQ(Build(pixels), nullptr);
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
        EXPECT_EQ(progress.calls.size(), 1u); // the first pass only
    } else {
        EXPECT_EQ(statistics.meanRed, 77u);
        EXPECT_EQ(statistics.labBounds.range[0], -3.0f);
        EXPECT_TRUE(progress.calls.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(, CellHistogramFailure, ::testing::ValuesIn(kFailureCases), NamedCase());

TEST(LabBuffer, SizeBeyondTheHostsSignedSizeIsRefused)
{
    EXPECT_EQ(LabBufferBytes(1), 12);
    EXPECT_EQ(LabBufferBytes(178956970u), 2147483640);
    EXPECT_EQ(LabBufferBytes(178956971u), -1);
    EXPECT_EQ(LabBufferBytes(0xFFFFFFFFu), -1);
}

TEST_F(CellHistogramTest, ImageTooLargeForTheLabBufferFailsBeforeTouchingAnything)
{
    // No planes at all: nothing may be read before the size is refused.
    image = ReductionImage{};
    EXPECT_EQ(BuildCellHistogram(params, image, 178956971u, memory, progress, &statistics),
              nullptr);
    EXPECT_EQ(memory.Requests(), 0);
    EXPECT_TRUE(progress.calls.empty());
}

} // namespace
