#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "reduce/adjust_palette.h"
#include "reduce/reduce_stages.h"
#include "tests/reduce/box_fixture.h"

namespace {

typedef std::array<uint8_t, 3> Rgb;

// A palette of given colors and an image whose pixel i uses entry
// entries[i]: pixel i lies in L* cell i, which the cell map sends there.
class Adjustment : public BoxFixture {
protected:
    Adjustment()
    {
        OptionsRecord options;
        SetDefaultOptions(&options);
        DeriveReductionParams(options, params);
        params.colorCompensation = 0;
        cellMap = AllocByteTable(memory);
    }
    ~Adjustment() override
    {
        FreeCellTable(memory, cellMap);
        memory.Free(palette.red);
    }

    void Build(const std::vector<Rgb>& colors, const std::vector<uint8_t>& entries)
    {
        const int32_t count = int32_t(colors.size());
        params.colorCount = count;
        auto* block = static_cast<uint8_t*>(memory.Allocate(3, uint32_t(count)));
        palette = PaletteTable{count, block, block + count, block + 2 * count};
        for (int32_t k = 0; k < count; ++k) {
            palette.red[k] = colors[size_t(k)][0];
            palette.green[k] = colors[size_t(k)][1];
            palette.blue[k] = colors[size_t(k)][2];
        }
        lightness.assign(entries.size(), 0);
        zero.assign(entries.size(), 0);
        for (size_t i = 0; i < entries.size(); ++i) {
            lightness[i] = uint8_t(i);
            cellMap[i][0][0] = entries[i];
        }
        image =
            ReductionImage{int32_t(entries.size()), 1, lightness.data(), zero.data(), zero.data()};
    }

    Rgb Entry(int k) const { return Rgb{palette.red[k], palette.green[k], palette.blue[k]}; }

    // Each pixel's entry, counted as the reduction counts it from the
    // histogram.
    void Adjust()
    {
        uint32_t entryPixels[256] = {};
        for (uint8_t cell : lightness)
            ++entryPixels[cellMap[cell][0][0]];
        AdjustPalette(params, statistics, uint32_t(lightness.size()), entryPixels, &palette);
    }

    ReductionParams params{};
    ImageStatistics statistics{};
    ReductionImage image{};
    CellMap cellMap = nullptr;
    PaletteTable palette{};
    std::vector<uint8_t> lightness, zero;
};

TEST_F(Adjustment, EntriesAtTheLumaThresholdsBecomeTheSetPoints)
{
    struct Case {
        Rgb before, after;
    };
    const Case cases[] = {
        {{16, 16, 16}, {8, 8, 8}},          {{17, 17, 17}, {17, 17, 17}},
        {{20, 10, 5}, {8, 8, 8}},           {{240, 240, 240}, {247, 247, 247}},
        {{239, 239, 239}, {239, 239, 239}}, {{0, 0, 0}, {8, 8, 8}},
        {{100, 150, 200}, {100, 150, 200}},
    };
    std::vector<Rgb> colors;
    std::vector<uint8_t> entries;
    for (const Case& c : cases) {
        entries.push_back(uint8_t(colors.size()));
        colors.push_back(c.before);
    }
    Build(colors, entries);
    Adjust();
    for (size_t k = 0; k < colors.size(); ++k)
        EXPECT_EQ(Entry(int(k)), cases[k].after) << "entry " << k;
}

TEST_F(Adjustment, WeightsShiftTheLumaAndUnusedEntriesAreNotTested)
{
    params.redWeightFactor = 0.6f;
    // W = (0.6 x 30 + 0.299 x 30 + 0.587 x 5 + 0.114 x 5) / 1.6 = 19.05;
    // without the weight it would be 12.475, dark.
    Build({{30, 5, 5}, {5, 5, 5}}, {0});
    Adjust();
    EXPECT_EQ(Entry(0), (Rgb{30, 5, 5}));
    EXPECT_EQ(Entry(1), (Rgb{5, 5, 5}));
}

TEST_F(Adjustment, DisplayGammaReencodesEveryEntry)
{
    params.inputGamma = 100.0f;
    params.displayGamma = 200.0f;
    // Entry 1 is set to the dark gray first, then re-encoded; entry 2 is
    // used by no pixel.
    Build({{64, 255, 128}, {10, 10, 10}, {0, 8, 255}}, {0, 1});
    Adjust();
    EXPECT_EQ(Entry(0), (Rgb{127, 255, 180}));
    EXPECT_EQ(Entry(1), (Rgb{45, 45, 45}));
    EXPECT_EQ(Entry(2), (Rgb{0, 45, 255}));
}

TEST_F(Adjustment, EqualGammasLeaveTheLevels)
{
    Build({{64, 8, 200}}, {0});
    Adjust();
    EXPECT_EQ(Entry(0), (Rgb{64, 8, 200}));
}

TEST_F(Adjustment, CompensationScalesUnmarkedEntriesTowardTheImageMeans)
{
    params.colorCompensation = 1;
    statistics.meanRed = 120;
    statistics.meanGreen = 50;
    statistics.meanBlue = 90;
    // Five pixels: entry 0 once, entry 1 three times, entry 2 (dark) once.
    // The sums take entry 2's levels before it was set: red (220 + 3 x 90 +
    // 10) / 5 = 100, green (100 + 3 x 130 + 10) / 5 = 100, blue 0, so the
    // factors are 1.2, 0.5 and 0.  Entry 3 is used by no pixel.
    Build({{220, 100, 0}, {90, 130, 0}, {10, 10, 0}, {100, 0, 40}}, {0, 1, 1, 1, 2});
    Adjust();
    EXPECT_EQ(Entry(0), (Rgb{255, 50, 0})); // 264 capped
    EXPECT_EQ(Entry(1), (Rgb{108, 65, 0}));
    EXPECT_EQ(Entry(2), (Rgb{8, 8, 8}));   // set point keeps its gray
    EXPECT_EQ(Entry(3), (Rgb{120, 0, 0})); // no pixel has blue: factor 0
}

// Each pixel tests its entry again on the entry's current levels: with a
// dark set point above the lower threshold, the second pixel finds the gray
// no longer dark, clears the mark, and the entry is compensated.
TEST_F(Adjustment, EachPixelRetestsItsEntryOnItsCurrentLevels)
{
    params.darkLevel = 30.0f;
    params.colorCompensation = 1;
    statistics.meanRed = 40;
    statistics.meanGreen = 40;
    statistics.meanBlue = 40;
    // Sums: (10 + 30) / 2 = 20 per channel, factor 2.
    Build({{10, 10, 10}}, {0, 0});
    Adjust();
    EXPECT_EQ(Entry(0), (Rgb{60, 60, 60}));
}

TEST_F(Adjustment, CompensationOffLeavesTheLevels)
{
    statistics.meanRed = 200;
    statistics.meanGreen = 10;
    statistics.meanBlue = 90;
    Build({{100, 100, 100}}, {0, 0});
    Adjust();
    EXPECT_EQ(Entry(0), (Rgb{100, 100, 100}));
}

} // namespace
