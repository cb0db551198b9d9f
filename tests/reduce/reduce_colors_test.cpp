#include <gtest/gtest.h>

#include <ostream>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "reduce/cell_tables.h"
#include "reduce/color_box.h"
#include "reduce/lab_conversions.h"
#include "reduce/reduce_stages.h"
#include "tests/reduce/image_fixture.h"
#include "tests/support/message_boxes.h"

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
    ~ReduceColorsTest() override
    {
        if (globals.cellMap != nullptr)
            FreeCellTable(globals.cellMap);
        FreeWorking(globals.palette.red);
    }

    void SetImage(const std::vector<Rgb>& pixels, int width, int16_t colorCount)
    {
        SetPixels(pixels);
        globals.width = width;
        globals.height = int32_t(pixels.size()) / width;
        globals.options.colorCount = colorCount;
    }

    // The palette index of pixel i, once the planes hold cell coordinates.
    int IndexOf(size_t i) const { return globals.cellMap[red[i]][green[i]][blue[i]]; }

    Rgb Entry(int k) const
    {
        const PaletteTable& p = globals.palette;
        return Rgb{p.red[k], p.green[k], p.blue[k]};
    }

    void ExpectNoOutputs() const
    {
        EXPECT_EQ(globals.cellMap, nullptr);
        EXPECT_EQ(globals.palette.red, nullptr);
        EXPECT_EQ(globals.palette.green, nullptr);
        EXPECT_EQ(globals.palette.blue, nullptr);
    }

    // Outputs of an earlier export, already released by its export run.
    void LeaveStaleOutputs()
    {
        static uint8_t stale[3];
        globals.cellMap = reinterpret_cast<CellMap>(stale);
        globals.palette = PaletteTable{3, stale, stale + 1, stale + 2};
    }
};

bool SameColor(const Rgb& x, const Rgb& y)
{
    return x.red == y.red && x.green == y.green && x.blue == y.blue;
}

TEST_F(ReduceColorsTest, GradientReducesToAPaletteThatEveryPixelIndexes)
{
    for (int16_t colorCount : {int16_t(16), int16_t(256)}) {
        SCOPED_TRACE(colorCount);
        const std::vector<Rgb> image = Gradient(40, 30);
        SetImage(image, 40, colorCount);
        host.progress.clear();
        ASSERT_EQ(ReduceColors(&globals), 1);
        EXPECT_EQ(globals.result, noErr);
        EXPECT_EQ(reductionParams.pixelWeight, float(1.0 / 1200));
        EXPECT_EQ(reductionParams.toLab, &LabFromRgbCubeRoot);
        EXPECT_EQ(reductionParams.fromLab, &RgbFromLabCubeRoot);

        const PaletteTable& palette = globals.palette;
        EXPECT_EQ(palette.count, colorCount);
        EXPECT_EQ(palette.green, palette.red + colorCount);
        EXPECT_EQ(palette.blue, palette.red + 2 * colorCount);
        std::set<int> used;
        for (size_t i = 0; i < image.size(); ++i) {
            ASSERT_LT(IndexOf(i), colorCount) << "pixel " << i;
            used.insert(IndexOf(i));
        }
        EXPECT_GT(used.size(), size_t(colorCount) / 2);
        // Only the cell map and the palette block outlive the reduction.
        EXPECT_EQ(host.LiveBuffers(), 4);
        // The histogram's two passes report first, each once for 1200 pixels.
        ASSERT_GE(host.progress.size(), 2u);
        EXPECT_EQ(host.progress[0], std::make_pair(0, 1200));
        EXPECT_EQ(host.progress[1], std::make_pair(0, 1200));

        FreeCellTable(globals.cellMap);
        FreeWorking(globals.palette.red);
        globals.cellMap = nullptr;
        globals.palette = PaletteTable{};
        EXPECT_EQ(host.LiveBuffers(), 0);
    }
}

TEST_F(ReduceColorsTest, TwoColorsWithTwoEntriesGetTwoDistinctEntries)
{
    const std::vector<Rgb> image = TwoColors(12);
    SetImage(image, 4, 2);
    ASSERT_EQ(ReduceColors(&globals), 1);
    EXPECT_EQ(globals.palette.count, 2);
    EXPECT_NE(IndexOf(0), IndexOf(1));
    for (size_t i = 0; i < image.size(); ++i)
        EXPECT_EQ(IndexOf(i), IndexOf(i % 3 == 0 ? 0 : 1)) << "pixel " << i;
    EXPECT_FALSE(SameColor(Entry(0), Entry(1)));
}

TEST_F(ReduceColorsTest, StandardOptionSelectsTheStandardPairForBothDirections)
{
    globals.options.optionFlags |= kStandardLabBit;
    SetImage(TwoColors(6), 3, 8);
    ASSERT_EQ(ReduceColors(&globals), 1);
    EXPECT_EQ(reductionParams.toLab, &LabFromRgbStandard);
    EXPECT_EQ(reductionParams.fromLab, &RgbFromLabStandard);
}

TEST_F(ReduceColorsTest, EntriesPastTheLastBoxLeaveQuantizingBlack)
{
    // Two occupied cells and room for 16: the stages up to the palette, run
    // by hand so the palette is seen before its adjustment.
    const std::vector<Rgb> image = TwoColors(9);
    SetImage(image, 9, 16);
    DeriveReductionParams(&globals);
    reductionParams.pixelWeight = float(1.0 / 9);
    reductionParams.toLab = LabFromRgbCubeRoot;
    reductionParams.fromLab = RgbFromLabCubeRoot;
    CellHistogram histogram = BuildCellHistogram(&globals, 9);
    ASSERT_NE(histogram, nullptr);
    auto* boxes = static_cast<ColorBox*>(AllocWorking(16, sizeof(ColorBox)));
    ASSERT_NE(boxes, nullptr);
    globals.cellMap = QuantizeBoxes(&globals, 16, reductionParams.gridDivisions,
                                    reductionParams.paletteOrder, 9, histogram, boxes,
                                    &globals.palette);
    FreeCellTable(histogram);
    FreeWorking(boxes);
    ASSERT_NE(globals.cellMap, nullptr);

    const std::set<int> used{IndexOf(0), IndexOf(1)};
    EXPECT_EQ(used, (std::set<int>{0, 1}));
    EXPECT_FALSE(SameColor(Entry(0), Entry(1)));
    for (int k = 2; k < 16; ++k)
        EXPECT_TRUE(SameColor(Entry(k), Rgb{0, 0, 0})) << "entry " << k;
}

TEST_F(ReduceColorsTest, FewerBoxesThanColorsStillGiveTheFullCount)
{
    SetImage(TwoColors(9), 9, 16);
    ASSERT_EQ(ReduceColors(&globals), 1);
    EXPECT_EQ(globals.palette.count, 16);
}

// The three points of failure, by which request the host refuses.  A
// reduction asks, in order, for the Lab buffer (1), the histogram's three
// blocks (2-4), the box table (5), the cell map's three blocks (6-8) and the
// palette block (9).
struct FailureCase {
    const char* name;
    int refuseAllocation;
    int refuseLock;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}


const FailureCase kFailureCases[] = {
    {"Lab buffer", 1, 0},
    {"histogram", 2, 0},
    {"box table", 5, 0},
    {"box table cannot be locked", 0, 5},
    {"cell map", 6, 0},
    {"palette block", 9, 0},
};

class ReduceColorsFailure : public ReduceColorsTest,
                            public ::testing::WithParamInterface<FailureCase> {};

void ExpectOneOutOfMemoryBox(const MessageBoxRecorder& boxes)
{
    const std::vector<ShownMessageBox> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Out of Memory.");
    EXPECT_EQ(shown[0].caption, "Lumbra Color Export Plugin");
}

TEST_P(ReduceColorsFailure, ShowsOneBoxAndLeavesNothingBehind)
{
    const FailureCase& c = GetParam();
    SCOPED_TRACE(c.name);
    MessageBoxRecorder boxes;
    SetImage(Gradient(20, 10), 20, 64);
    LeaveStaleOutputs();
    host.refuseAllocation = c.refuseAllocation;
    host.refuseLock = c.refuseLock;

    EXPECT_EQ(ReduceColors(&globals), 0);
    EXPECT_EQ(globals.result, memFullErr);
    ExpectOneOutOfMemoryBox(boxes);
    ExpectNoOutputs();
    EXPECT_EQ(host.LiveBuffers(), 0);
    // No later step asked for anything.
    EXPECT_EQ(host.allocationCalls, c.refuseAllocation ? c.refuseAllocation : c.refuseLock);
}

INSTANTIATE_TEST_SUITE_P(, ReduceColorsFailure, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

TEST_F(ReduceColorsTest, ImageTooLargeForTheLabBufferIsOutOfMemoryWithoutReadingThePlanes)
{
    MessageBoxRecorder boxes;
    globals.width = 32767;
    globals.height = 32767;
    globals.redPlane = globals.greenPlane = globals.bluePlane = nullptr;
    EXPECT_EQ(ReduceColors(&globals), 0);
    EXPECT_EQ(globals.result, memFullErr);
    ExpectOneOutOfMemoryBox(boxes);
    ExpectNoOutputs();
    EXPECT_EQ(host.allocationCalls, 0);
}

TEST_F(ReduceColorsTest, ImageWithoutPixelsIsABadParameterWithoutAMessage)
{
    const std::pair<int32_t, int32_t> sides[] = {{0, 10}, {10, 0}, {-3, 5}, {-3, -5}};
    MessageBoxRecorder boxes;
    for (const auto& side : sides) {
        SCOPED_TRACE(testing::Message() << side.first << " x " << side.second);
        globals.result = noErr;
        LeaveStaleOutputs();
        globals.width = side.first;
        globals.height = side.second;
        EXPECT_EQ(ReduceColors(&globals), 0);
        EXPECT_EQ(globals.result, exportBadParameters);
        ExpectNoOutputs();
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(host.allocationCalls, 0);
    EXPECT_TRUE(host.progress.empty());
}

} // namespace
