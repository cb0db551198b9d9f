#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "reduce/cell_tables.h"
#include "reduce/color_box.h"
#include "reduce/lab_conversions.h"
#include "reduce/palette_indices.h"
#include "reduce/palette_map.h"
#include "reduce/pixel_conditioning.h"
#include "reduce/reduce_colors.h"
#include "reduce/reduce_stages.h"
#include "tests/reduce/image_fixture.h"
#include "tests/support/case_name.h"

namespace {

const Rgb kBrick{200, 60, 40};
const Rgb kSea{40, 80, 200};

// Two colors in alternating pixels.
std::vector<Rgb> TwoColors(size_t pixels)
{
    std::vector<Rgb> image;
    for (size_t i = 0; i < pixels; ++i)
        image.push_back(i % 3 == 0 ? kBrick : kSea);
    return image;
}

// A smooth gradient over a width x height image with a little noise.
std::vector<Rgb> Gradient(int width, int height)
{
    std::vector<Rgb> image;
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int jitter = int(noise >> 28) - 8;
            image.push_back(Rgb{uint8_t(x * 255 / width), uint8_t(y * 255 / height),
                                uint8_t((128 + (x - y) * 2 + jitter) & 0xFF)});
        }
    return image;
}

class ReduceColorsTest : public ImageFixture {
protected:
    ~ReduceColorsTest() override { FreeReductionResult(memory, &result); }

    void SetImage(const std::vector<Rgb>& pixels, int width, int16_t colorCount)
    {
        SetPixels(pixels, width);
        options.colorCount = colorCount;
    }

    OSErr Reduce(int threads = 0)
    {
        return ReduceColors(image, options, memory, progress, &result, threads);
    }

    // The palette index of pixel i, as the BMP rows ask for it: from the
    // planes' cell coordinates, or from the kept census table at its color.
    int IndexOf(size_t i) const
    {
        const CellIndexRows rows(image, result.cellMap, result.colorCells);
        const size_t width = size_t(image.width);
        std::vector<uint8_t> row(width);
        rows.Write(int32_t(i / width), 1, row.data(), ptrdiff_t(width));
        return row[i % width];
    }

    Rgb Entry(int k) const
    {
        const PaletteTable& p = result.palette;
        return Rgb{p.red[k], p.green[k], p.blue[k]};
    }

    void ExpectNoOutputs() const
    {
        EXPECT_EQ(result.cellMap, nullptr);
        EXPECT_EQ(result.palette.red, nullptr);
        EXPECT_EQ(result.palette.green, nullptr);
        EXPECT_EQ(result.palette.blue, nullptr);
    }

    // What an earlier reduction left, already released by its caller.
    void LeaveStaleOutputs()
    {
        static uint8_t stale[3];
        result.cellMap = reinterpret_cast<CellMap>(stale);
        result.palette = PaletteTable{3, stale, stale + 1, stale + 2};
    }

    ReductionResult result{};
};

TEST_F(ReduceColorsTest, GradientReducesToAPaletteThatEveryPixelIndexes)
{
    for (int16_t colorCount : {int16_t(16), int16_t(256)}) {
        SCOPED_TRACE(colorCount);
        const std::vector<Rgb> pixels = Gradient(40, 30);
        SetImage(pixels, 40, colorCount);
        progress.calls.clear();
        ASSERT_EQ(Reduce(), noErr);

        const PaletteTable& palette = result.palette;
        EXPECT_EQ(palette.count, colorCount);
        EXPECT_EQ(palette.green, palette.red + colorCount);
        EXPECT_EQ(palette.blue, palette.red + 2 * colorCount);
        std::set<int> used;
        for (size_t i = 0; i < pixels.size(); ++i) {
            ASSERT_LT(IndexOf(i), colorCount) << "pixel " << i;
            used.insert(IndexOf(i));
        }
        EXPECT_GT(used.size(), size_t(colorCount) / 2);
        // Only the cell map, the palette block and the census's table
        // outlive the reduction.
        EXPECT_EQ(memory.LiveBlocks(), 5);
        // The histogram's one sweep over 1200 pixels reports its start, then
        // the quantizer's grid begins.
        ASSERT_GE(progress.calls.size(), 2u);
        EXPECT_EQ(progress.calls[0], std::make_pair(0, 1200));
        EXPECT_EQ(progress.calls[1], std::make_pair(0, 128));

        FreeReductionResult(memory, &result);
        ExpectNoOutputs();
        EXPECT_EQ(memory.LiveBlocks(), 0);
    }
}

TEST_F(ReduceColorsTest, TwoColorsWithTwoEntriesGetTwoDistinctEntries)
{
    const std::vector<Rgb> pixels = TwoColors(12);
    SetImage(pixels, 4, 2);
    ASSERT_EQ(Reduce(), noErr);
    EXPECT_EQ(result.palette.count, 2);
    EXPECT_NE(IndexOf(0), IndexOf(1));
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(IndexOf(i), IndexOf(i % 3 == 0 ? 0 : 1)) << "pixel " << i;
    EXPECT_FALSE(Entry(0) == Entry(1));
}

// A one-color image becomes one box at the image's L*a*b* minimum, which is
// that color's own L*a*b*: its palette entry is the color taken there and
// back through one conversion pair and re-encoded.  With the adjustment kept
// out of the way (no compensation, a mid color, equal gammas) the entry
// shows which pair served each direction.
struct PairCase {
    const char* name;
    bool standardLab;
    LabConversion toLab;
    LabConversion fromLab;
};

class ConversionPairOption : public ReduceColorsTest,
                             public ::testing::WithParamInterface<PairCase> {};

TEST_P(ConversionPairOption, ServesBothDirections)
{
    const PairCase& c = GetParam();
    const Rgb color{150, 110, 70};
    SetImage(std::vector<Rgb>(6, color), 3, 8);
    options.optionFlags &= int16_t(~kColorCompensationBit);
    if (c.standardLab)
        options.optionFlags |= kStandardLabBit;
    ASSERT_EQ(Reduce(), noErr);

    Derive();
    const ConditionedLevels levels = ConditionPixel(params, color.red, color.green, color.blue);
    const float gamma = params.effectiveGamma;
    float l, a, b, r, g, bl;
    c.toLab(LinearizeLevel(levels.red, gamma), LinearizeLevel(levels.green, gamma),
            LinearizeLevel(levels.blue, gamma), l, a, b);
    c.fromLab(l, a, b, r, g, bl);
    const float exponent = float(1.0 / gamma);
    const Rgb expected{PaletteLevel(r, exponent), PaletteLevel(g, exponent),
                       PaletteLevel(bl, exponent)};
    EXPECT_EQ(Entry(IndexOf(0)), expected);
}

const PairCase kPairCases[] = {
    {"cube root by default", false, LabFromRgbCubeRoot, RgbFromLabCubeRootDarkLinear},
    {"standard when chosen", true, LabFromRgbStandard, RgbFromLabStandard},
};

INSTANTIATE_TEST_SUITE_P(, ConversionPairOption, ::testing::ValuesIn(kPairCases), NamedCase());

TEST_F(ReduceColorsTest, EntriesPastTheLastBoxLeaveQuantizingBlack)
{
    // Two occupied cells and room for 16: the stages up to the palette, run
    // by hand so the palette is seen before its adjustment.
    SetImage(TwoColors(9), 9, 16);
    Derive(9);
    ImageStatistics statistics;
    CellHistogram histogram = BuildCellHistogram(params, image, 9, memory, progress, &statistics);
    ASSERT_NE(histogram, nullptr);
    auto* boxes = static_cast<ColorBox*>(memory.Allocate(16, sizeof(ColorBox)));
    ASSERT_NE(boxes, nullptr);
    result.cellMap = QuantizeBoxes(params, statistics.labBounds, 9, histogram, boxes, memory,
                                   progress, &result.palette);
    FreeCellTable(memory, histogram);
    memory.Free(boxes);
    ASSERT_NE(result.cellMap, nullptr);

    const std::set<int> used{IndexOf(0), IndexOf(1)};
    EXPECT_EQ(used, (std::set<int>{0, 1}));
    EXPECT_FALSE(Entry(0) == Entry(1));
    for (int k = 2; k < 16; ++k)
        EXPECT_EQ(Entry(k), (Rgb{0, 0, 0})) << "entry " << k;
}

TEST_F(ReduceColorsTest, FewerBoxesThanColorsStillGiveTheFullCount)
{
    SetImage(TwoColors(9), 9, 16);
    ASSERT_EQ(Reduce(), noErr);
    EXPECT_EQ(result.palette.count, 16);
}

// The points of failure, by which request the memory refuses.  A reduction
// asks, in order, for the color table (1), the kept L*a*b* values (2, which
// it can do without), the histogram's three blocks (3-5), the box table (6),
// the cell map's three blocks (7-9) and the palette block (10), whatever the
// number of threads.
struct FailureCase {
    const char* name;
    int refuseRequest;
};

const FailureCase kFailureCases[] = {
    {"color table", 1},  {"histogram top", 3},  {"histogram cells", 5}, {"box table", 6},
    {"cell map top", 7}, {"cell map cells", 9}, {"palette block", 10},
};

class ReduceColorsFailure : public ReduceColorsTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ReduceColorsFailure, IsOutOfMemoryAndLeavesNothingBehind)
{
    const FailureCase& c = GetParam();
    SetImage(Gradient(20, 10), 20, 64);
    LeaveStaleOutputs();
    memory.refuseRequest = c.refuseRequest;

    EXPECT_EQ(Reduce(), memFullErr);
    ExpectNoOutputs();
    EXPECT_EQ(memory.LiveBlocks(), 0);
    // No later step asked for anything.
    EXPECT_EQ(memory.Requests(), c.refuseRequest);
}

INSTANTIATE_TEST_SUITE_P(, ReduceColorsFailure, ::testing::ValuesIn(kFailureCases), NamedCase());

// Everything a reduction gives back, for comparing two of them.
struct ReductionBytes {
    std::vector<uint8_t> planes, cellMap, palette;
    bool operator==(const ReductionBytes& other) const
    {
        return planes == other.planes && cellMap == other.cellMap && palette == other.palette;
    }
};

// Smooth sweeps, a band of scattered colors (thousands of distinct ones),
// flat areas, black and white: something for every path of the histogram.
std::vector<Rgb> MixedImage(int width, int height)
{
    std::vector<Rgb> pixels;
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            if (y < height / 3)
                pixels.push_back(Rgb{uint8_t(x * 255 / width), uint8_t(y * 3), uint8_t(x ^ y)});
            else if (y < 2 * height / 3)
                pixels.push_back(
                    Rgb{uint8_t(noise >> 24), uint8_t(noise >> 16), uint8_t(noise >> 8)});
            else
                pixels.push_back(x < width / 3       ? Rgb{0, 0, 0}
                                 : x < 2 * width / 3 ? Rgb{255, 255, 255}
                                                     : Rgb{30, 140, 200});
        }
    return pixels;
}

// The same image and options give the same planes, cell map and palette on
// one thread and on several, with the default and with unusual options
// (negative levels, the standard pair, a display gamma, high shading).
TEST_F(ReduceColorsTest, EveryThreadCountGivesTheSameBytes)
{
    const std::vector<Rgb> pixels = MixedImage(300, 210);
    for (int optionSet = 0; optionSet < 2; ++optionSet) {
        SCOPED_TRACE(optionSet);
        std::vector<ReductionBytes> outcomes;
        for (int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(threads);
            SetDefaultOptions(&options);
            if (optionSet == 1) {
                options.lumaHigh = 192;
                options.blueWeight = 10;
                options.displayGamma = 180;
                options.optionFlags = int16_t((options.optionFlags & ~0x3) | 0x20);
            }
            SetImage(pixels, 300, 200);
            ASSERT_EQ(Reduce(threads), noErr);
            ReductionBytes bytes;
            bytes.planes = red;
            bytes.planes.insert(bytes.planes.end(), green.begin(), green.end());
            bytes.planes.insert(bytes.planes.end(), blue.begin(), blue.end());
            for (int l = 0; l < kLightnessCells; ++l)
                for (int a = 0; a < kChromaCells; ++a)
                    bytes.cellMap.insert(bytes.cellMap.end(), result.cellMap[l][a],
                                         result.cellMap[l][a] + kChromaCells);
            bytes.palette.assign(result.palette.red, result.palette.red + 3 * 200);
            outcomes.push_back(bytes);
            FreeReductionResult(memory, &result);
        }
        for (size_t k = 1; k < outcomes.size(); ++k)
            EXPECT_TRUE(outcomes[k] == outcomes[0]) << "thread count #" << k;
    }
}

// 16384 x 12000 pixels: beyond what a 12-byte-a-pixel buffer could hold in
// the host's 32-bit size.  Left and right halves of two colors, and a
// column of a third.
TEST_F(ReduceColorsTest, ImageOf197MegapixelsReduces)
{
    const int32_t width = 16384, height = 12000;
    const size_t count = size_t(width) * height;
    red.assign(count, 200);
    green.assign(count, 30);
    blue.assign(count, 40);
    for (size_t i = 0; i < count; ++i)
        if (i % width >= width / 2)
            red[i] = 20, green[i] = 180, blue[i] = 220;
        else if (i % width == 7)
            red[i] = 250, green[i] = 250, blue[i] = 250;
    image = ReductionImage{width, height, red.data(), green.data(), blue.data()};
    options.colorCount = 16;
    ASSERT_EQ(Reduce(), noErr);
    EXPECT_EQ(progress.calls.front(), std::make_pair(0, int32_t(count)));
    const int left = IndexOf(0), right = IndexOf(count - 1), column = IndexOf(7);
    EXPECT_NE(left, right);
    EXPECT_NE(left, column);
    EXPECT_NE(right, column);
    EXPECT_EQ(IndexOf(count - width), left);
    EXPECT_EQ(IndexOf(width - 1), right);
    EXPECT_EQ(IndexOf(count - width + 7), column);
    // No block of the reduction grows with the image beyond the planes.
    for (uint64_t bytes : memory.requestSizes)
        EXPECT_LE(bytes, uint64_t(64) << 20);
}

TEST_F(ReduceColorsTest, ImageWithoutPixelsIsABadParameter)
{
    const std::pair<int32_t, int32_t> sides[] = {{0, 10}, {10, 0}, {-3, 5}, {-3, -5}};
    for (const auto& side : sides) {
        SCOPED_TRACE(testing::Message() << side.first << " x " << side.second);
        LeaveStaleOutputs();
        image = ReductionImage{side.first, side.second, nullptr, nullptr, nullptr};
        EXPECT_EQ(Reduce(), exportBadParameters);
        ExpectNoOutputs();
    }
    EXPECT_EQ(memory.Requests(), 0);
    EXPECT_TRUE(progress.calls.empty());
}

TEST_F(ReduceColorsTest, SameImageAndOptionsGiveTheSameResult)
{
    // Nothing of one reduction carries into the next.
    const std::vector<Rgb> pixels = Gradient(30, 20);
    SetImage(pixels, 30, 40);
    ASSERT_EQ(Reduce(), noErr);
    const std::vector<uint8_t> firstCells[3] = {red, green, blue};
    std::vector<Rgb> firstPalette;
    for (int k = 0; k < 40; ++k)
        firstPalette.push_back(Entry(k));
    FreeReductionResult(memory, &result);

    // Another image in between, then the first again.
    SetImage(TwoColors(50), 10, 40);
    ASSERT_EQ(Reduce(), noErr);
    FreeReductionResult(memory, &result);
    SetImage(pixels, 30, 40);
    ASSERT_EQ(Reduce(), noErr);
    EXPECT_EQ(red, firstCells[0]);
    EXPECT_EQ(green, firstCells[1]);
    EXPECT_EQ(blue, firstCells[2]);
    for (int k = 0; k < 40; ++k)
        EXPECT_EQ(Entry(k), firstPalette[size_t(k)]) << "entry " << k;
}

// What one reduction gives: the planes, the palette and the map of the
// cells the pixels use.
struct Reduction {
    OSErr status;
    std::vector<uint8_t> cells[3];
    std::vector<Rgb> palette;
    std::vector<uint8_t> pixelIndexes;
};

Reduction ReduceAlone(std::vector<Rgb> pixels, int width, const OptionsRecord& options)
{
    std::vector<uint8_t> planes[3];
    for (const Rgb& p : pixels) {
        planes[0].push_back(p.red);
        planes[1].push_back(p.green);
        planes[2].push_back(p.blue);
    }
    const ReductionImage image{width, int32_t(pixels.size()) / width, planes[0].data(),
                               planes[1].data(), planes[2].data()};
    TestMemory memory;
    RecordedProgress progress;
    ReductionResult result{};
    Reduction out;
    out.status = ReduceColors(image, options, memory, progress, &result);
    if (out.status == noErr) {
        for (int k = 0; k < result.palette.count; ++k)
            out.palette.push_back(
                Rgb{result.palette.red[k], result.palette.green[k], result.palette.blue[k]});
        const CellIndexRows rows(image, result.cellMap, result.colorCells);
        out.pixelIndexes.resize(pixels.size());
        rows.Write(0, image.height, out.pixelIndexes.data(), ptrdiff_t(width));
    }
    for (int k = 0; k < 3; ++k)
        out.cells[k] = planes[k];
    FreeReductionResult(memory, &result);
    return out;
}

void ExpectSameReduction(const Reduction& x, const Reduction& y)
{
    EXPECT_EQ(x.status, y.status);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(x.cells[k], y.cells[k]) << "plane " << k;
    EXPECT_EQ(x.palette, y.palette);
    EXPECT_EQ(x.pixelIndexes, y.pixelIndexes);
}

// Nothing of a reduction lives outside its arguments: two reductions with
// different images and options on two threads at once give what each gives
// alone.
TEST(ReduceColorsCallers, ReductionsOnTwoThreadsGiveWhatEachGivesAlone)
{
    OptionsRecord defaults;
    SetDefaultOptions(&defaults);
    OptionsRecord other = defaults;
    other.colorCount = 16;
    other.inputGamma = 220;
    other.displayGamma = 180;
    other.optionFlags =
        int16_t((other.optionFlags & ~kShadingMask) | kShadingHigh | kStandardLabBit);
    const std::vector<Rgb> first = Gradient(64, 48), second = Gradient(50, 70);

    const Reduction aloneFirst = ReduceAlone(first, 64, defaults);
    const Reduction aloneSecond = ReduceAlone(second, 50, other);
    ASSERT_EQ(aloneFirst.status, noErr);
    ASSERT_EQ(aloneSecond.status, noErr);
    ASSERT_FALSE(aloneFirst.palette == aloneSecond.palette);

    for (int round = 0; round < 4; ++round) {
        Reduction together[2];
        std::thread a([&] { together[0] = ReduceAlone(first, 64, defaults); });
        std::thread b([&] { together[1] = ReduceAlone(second, 50, other); });
        a.join();
        b.join();
        ExpectSameReduction(together[0], aloneFirst);
        ExpectSameReduction(together[1], aloneSecond);
    }
}

} // namespace
