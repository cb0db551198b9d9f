/*
 * Checks the box quantizer from its parts up to the whole run: the search for a cut along one
 * axis, the number of splits a pass may make, a single pass over a box table, and QuantizeBoxes
 * from histogram to map and palette. Tests fill the fixture's histogram with a few chosen cells,
 * or with scattered ones, and compare box bounds, counts, map indices and progress calls. The box
 * table stays in the fixture after a run, so the boxes can be held against the map. Each
 * successful run must be followed by ReleaseResults, since the fixture's next run overwrites the
 * palette.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "reduce/quantize_boxes.h"
#include "reduce/reduce_stages.h"
#include "tests/reduce/box_fixture.h"

namespace {

// Linear RGB straight from the L*a*b* scale, enough to see the palette move
// with the boxes.
void TestFromLab(float l, float a, float b, float& red, float& green, float& blue)
{
    // Maps L* 0 to 100 and a*, b* -100 to 100 onto 0 to 1, the same ranges as the bounds that
    // Quantize passes in.
    red = l / 100.0f;
    green = (a + 100.0f) / 200.0f;
    blue = (b + 100.0f) / 200.0f;
}

class Quantizer : public BoxFixture {
protected:
    // Runs the quantizer over the histogram with a zero-filled box table.
    CellMap Quantize(int32_t colorCount, int32_t gridDivisions, int32_t paletteOrder)
    {
        // One record per color. The zero counts matter: FormedBoxes takes the first record with
        // count 0 as the end of the formed boxes.
        boxes.assign(size_t(colorCount), ColorBox{});
        ReductionParams params{};
        params.colorCount = colorCount;
        params.gridDivisions = gridDivisions;
        params.paletteOrder = paletteOrder;
        params.pixelWeight = pixelWeight;
        params.effectiveGamma = 1.0f;
        params.fromLab = TestFromLab;
        const LabBounds bounds{{100, 100, 100}, {0, -100, -100}, {100, 200, 200}};
        return QuantizeBoxes(params, bounds, pixelCount, histogram, boxes.data(), memory, progress,
                             &palette);
    }

    int32_t FormedBoxes() const
    {
        // Relies on the formed boxes lying at the front without gaps; the size check ends the loop
        // when every record is in use.
        int32_t formed = 0;
        while (formed < int32_t(boxes.size()) && boxes[size_t(formed)].count > 0)
            ++formed;
        return formed;
    }

    void ReleaseResults(CellMap map)
    {
        // Freeing palette.red frees green and blue with it, as the three share one block.
        FreeCellTable(memory, map);
        memory.Free(palette.red);
        palette = PaletteTable{};
    }

    std::vector<ColorBox> boxes;
    PaletteTable palette{};
};

using FindCutTest = Quantizer;

TEST_F(FindCutTest, EqualValuesResolveByTheirSinglePrecisionRounding)
{
    // With 20 pixels v rounds down in single precision, so the later tied
    // candidate wins; with 16 it is exact and the first one stays.
    struct Case {
        uint32_t perSlice;
        uint8_t cut;
    };
    for (const Case c : {Case{10, 2}, Case{8, 1}}) {
        ClearHistogram();
        Add(0, 0, 0, c.perSlice);
        Add(3, 0, 0, c.perSlice);
        // Slices 0 and 3 are occupied, so cuts 1 and 2 both part the pixels in the same way and
        // tie. Which one is returned depends only on how the rounded value compares.
        EXPECT_EQ(FindCut[0](Bounds(0, 4, 0, 1, 0, 1), pixelWeight, histogram), c.cut)
            << c.perSlice;
    }
}

TEST_F(FindCutTest, EachAxisSearchesItsOwnRange)
{
    // Adjacent occupied slices on every axis: only the cut between them
    // separates two non-empty parts.
    Add(9, 4, 20, 5);
    Add(10, 5, 21, 5);
    const ColorBox box = Bounds(8, 24, 2, 16, 18, 26);
    // A cut is the first slice of the upper part, so occupied slices 9 and 10 are parted by 10,
    // and likewise 4 and 5 by 5, 20 and 21 by 21.
    EXPECT_EQ(FindCut[0](box, pixelWeight, histogram), 10);
    EXPECT_EQ(FindCut[1](box, pixelWeight, histogram), 5);
    EXPECT_EQ(FindCut[2](box, pixelWeight, histogram), 21);
    // Two cells wide: no candidate, the cut lies between the two slices.
    EXPECT_EQ(FindCut[1](Bounds(0, 128, 30, 32, 0, 32), pixelWeight, histogram), 31);
}

TEST(SplitsPerPassTest, GrowsWithTheColorCount)
{
    // The pairs stand on both sides of the steps at 64 and 128 colors.
    const std::pair<int32_t, int32_t> cases[] = {{2, 4},    {63, 4},   {64, 16},
                                                 {127, 16}, {128, 32}, {256, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(SplitsPerPass(c.first), c.second) << c.first;
}

using SplitPassTest = Quantizer;

TEST_F(SplitPassTest, CutsAtTheLastTiedCandidateAndAppendsTheUpperPart)
{
    Add(0, 0, 0, 10);
    Add(3, 0, 0, 10);
    ColorBox table[2] = {CountedBox(Bounds(0, 4, 0, 1, 0, 1)), {}};
    // The pass returns the new number of boxes. The lower part [0, 2) stays in the split box's
    // record and the upper part [2, 4) goes to the first free one. The lower part's priority is 0
    // because a single occupied cell leaves nothing to split.
    EXPECT_EQ(SplitPass(2, 1, 4, pixelCount, pixelWeight, histogram, table), 2);
    EXPECT_EQ(table[0].lLo, 0);
    EXPECT_EQ(table[0].lHi, 2);
    EXPECT_EQ(table[0].count, 10u);
    EXPECT_EQ(table[0].priority, 0.0f);
    EXPECT_EQ(table[1].lLo, 2);
    EXPECT_EQ(table[1].lHi, 4);
    EXPECT_EQ(table[1].count, 10u);
    EXPECT_EQ(table[1].mean[0], 3.0f);
}

// Only a cut at 4 would part slices 3 and 4, but that is the last slice of the box and the search
// does not choose it. The cut falls at 1 instead, where the lower part [0, 1) is empty, so the box
// shrinks to [1, 5) and keeps all ten pixels. Its priority stays above 0, which lets a later pass
// try again.
TEST_F(SplitPassTest, EmptyLowerPartTrimsTheBoxWithoutAddingOne)
{
    Add(3, 0, 0, 4);
    Add(4, 0, 0, 6);
    ColorBox table[2] = {CountedBox(Bounds(0, 5, 0, 1, 0, 1)), {}};
    EXPECT_EQ(SplitPass(2, 1, 4, pixelCount, pixelWeight, histogram, table), 1);
    EXPECT_EQ(table[0].lLo, 1);
    EXPECT_EQ(table[0].lHi, 5);
    EXPECT_EQ(table[0].count, 10u);
    EXPECT_GT(table[0].priority, 0.0f);
}

TEST_F(SplitPassTest, AllowanceIsBoundedByTheStartCountAndTheColorCount)
{
    // Eight boxes, each with two occupied L* slices: every one can split.
    for (int k = 0; k < 8; ++k) {
        Add(4 * k, 0, 0, 1);
        Add(4 * k + 1, 0, 0, 1);
    }
    struct Case {
        int32_t colorCount, startCount, splitsPerPass, result;
    };
    // New boxes are limited by the splits per pass, the boxes at the start and the free records.
    // In turn: 8 + 4 = 12; 8 + 8 = 16, though 16 splits were allowed; 8 + 2 = 10, with room for
    // two; 2 + 2 = 4, as each starting box splits at most once; and no splits leave 8.
    const Case cases[] = {
        {16, 8, 4, 12}, {16, 8, 16, 16}, {10, 8, 4, 10}, {16, 2, 4, 4}, {16, 8, 0, 8},
    };
    for (const Case& c : cases) {
        std::vector<ColorBox> table(16);
        for (int k = 0; k < c.startCount; ++k)
            table[size_t(k)] = CountedBox(Bounds(4 * k, 4 * k + 2, 0, 1, 0, 1));
        EXPECT_EQ(SplitPass(c.colorCount, c.startCount, c.splitsPerPass, pixelCount, pixelWeight,
                            histogram, table.data()),
                  c.result);
        for (int k = c.result; k < 16; ++k)
            EXPECT_EQ(table[size_t(k)].count, 0u) << "record past the pass's limit was written";
    }
}

// Boxes that cannot yield a new one end the passes after ten in a row: one
// occupied cell (priority 0), and only the last two L* slices occupied, where
// each pass trims one slice from the low end.
TEST_F(Quantizer, PassesEndAfterTenInARowWithoutANewBox)
{
    struct Cell {
        int l, a, b;
    };
    struct Case {
        std::vector<Cell> cells;
        int32_t colorCount, gridDivisions;
        ColorBox box;
        std::vector<std::pair<int32_t, int32_t>> gridProgress;
    };
    // In the first case two divisions per axis give grid boxes of 64 x 16 x 16 cells, and only the
    // one holding (40, 9, 17) is kept. In the second the box starts at L* 0 and loses one slice in
    // each of ten passes, which leaves its lower bound at 10.
    const Case cases[] = {
        {{{40, 9, 17}}, 16, 2, Bounds(0, 64, 0, 16, 16, 32), {{0, 128}, {64, 128}, {128, 128}}},
        {{{126, 3, 3}, {127, 3, 3}}, 2, 1, Bounds(10, 128, 0, 32, 0, 32), {{0, 128}, {128, 128}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells.size());
        ClearHistogram();
        progress.calls.clear();
        for (const Cell& cell : c.cells)
            Add(cell.l, cell.a, cell.b, 5);
        CellMap map = Quantize(c.colorCount, c.gridDivisions, 3);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(FormedBoxes(), 1);
        const ColorBox& box = boxes[0];
        EXPECT_EQ(
            (std::vector<int>{box.lLo, box.lHi, box.aLo, box.aHi, box.bLo, box.bHi}),
            (std::vector<int>{c.box.lLo, c.box.lHi, c.box.aLo, c.box.aHi, c.box.bLo, c.box.bHi}));
        std::vector<std::pair<int32_t, int32_t>> expected = c.gridProgress;
        // After the grid's calls, each pass reports the boxes it starts with and the color count;
        // ten fruitless passes give ten equal entries.
        expected.insert(expected.end(), 10, {1, c.colorCount});
        EXPECT_EQ(progress.calls, expected);
        ReleaseResults(map);
    }
}

TEST_F(Quantizer, TwoColorsFromOneBoxEndAfterTheFirstSplit)
{
    Add(10, 5, 5, 7);
    Add(90, 20, 25, 3);
    CellMap map = Quantize(2, 1, 1);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(FormedBoxes(), 2);
    // Palette order 1 sorts by rising mean L*, so the darker color has index 0.
    EXPECT_EQ(map[10][5][5], 0);
    EXPECT_EQ(map[90][20][25], 1);
    // The single {1, 2} is the only pass: it starts with one box, and reaching two colors ends the
    // run without another report.
    EXPECT_EQ(progress.calls,
              (std::vector<std::pair<int32_t, int32_t>>{{0, 128}, {128, 128}, {1, 2}}));
    ReleaseResults(map);
}

// A scattered histogram: every occupied cell lies in exactly the box the
// map gives it, the counts add up, and entries past the last box are black.
TEST_F(Quantizer, EveryOccupiedCellMapsToTheBoxThatHoldsIt)
{
    uint32_t seed = 12345;
    for (int n = 0; n < 600; ++n) {
        // Unsigned arithmetic wraps, so the sequence is the same on every run. The top five bits
        // add 0 to 31, giving each call 1 to 32 pixels.
        seed = seed * 1103515245u + 12345u;
        const int l = int(seed >> 8) % 128, a = int(seed >> 16) % 32, b = int(seed >> 21) % 32;
        Add(l, a, b, 1 + (seed >> 27));
    }
    struct Case {
        int32_t colorCount, gridDivisions, paletteOrder;
    };
    // A grid of d divisions makes at most d x d x d boxes: 4 gives up to 64, which can already use
    // up the 64 colors of the second case, while 1 leaves all the work to the split passes.
    const Case cases[] = {{256, 4, 0}, {64, 4, 1}, {40, 2, 2}, {9, 1, 3}, {2, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colorCount);
        progress.calls.clear();
        CellMap map = Quantize(c.colorCount, c.gridDivisions, c.paletteOrder);
        ASSERT_NE(map, nullptr);
        const int32_t formed = FormedBoxes();
        EXPECT_LE(formed, c.colorCount);
        // Trimming passes can end a run short of the color count, so only more than half is
        // required; for two colors that means both.
        EXPECT_GT(formed, c.colorCount / 2);
        uint64_t total = 0;
        for (int32_t k = 0; k < formed; ++k) {
            total += boxes[size_t(k)].count;
            // Recounting from the histogram shows that the stored count still matches the bounds
            // after all cuts and trims.
            EXPECT_EQ(boxes[size_t(k)].count, BoxCount(boxes[size_t(k)], histogram));
        }
        EXPECT_EQ(total, pixelCount);
        int misplaced = 0;
        for (int l = 0; l < 128; ++l)
            for (int a = 0; a < 32; ++a)
                for (int b = 0; b < 32; ++b) {
                    // Trimming can leave empty cells outside every box, so only occupied cells are
                    // held to this rule.
                    if (histogram[l][a][b] == 0)
                        continue;
                    const int32_t index = map[l][a][b];
                    const ColorBox& box = boxes[size_t(index)];
                    if (index >= formed || !(box.lLo <= l && l < box.lHi && box.aLo <= a &&
                                             a < box.aHi && box.bLo <= b && b < box.bHi))
                        ++misplaced;
                }
        EXPECT_EQ(misplaced, 0);
        for (int32_t k = formed; k < c.colorCount; ++k) {
            EXPECT_EQ(palette.red[k], 0);
            EXPECT_EQ(palette.green[k], 0);
            EXPECT_EQ(palette.blue[k], 0);
        }
        if (c.paletteOrder == 1) {
            // Sorting has to move the box records along with the palette entries, or the map's
            // indices would no longer point at the right boxes.
            for (int32_t k = 1; k < formed; ++k)
                EXPECT_LE(boxes[size_t(k - 1)].mean[0], boxes[size_t(k)].mean[0]);
        }
        ReleaseResults(map);
    }
}

TEST_F(Quantizer, RefusedMemoryReturnsNoneAndLeavesOnlyTheHistogram)
{
    Add(10, 5, 5, 7);
    Add(90, 20, 25, 3);
    // Allocations 1-3 are the cell map's blocks, 4 the palette block.
    for (int refused = 1; refused <= 4; ++refused) {
        SCOPED_TRACE(refused);
        static uint8_t stale[3];
        // Non-null pointers beforehand make the null checks below meaningful.
        palette.red = palette.green = palette.blue = stale;
        memory.refuseRequest = refused;
        EXPECT_EQ(Quantize(4, 1, 1), nullptr);
        // The three blocks left are the fixture's histogram, so a map that was partly allocated
        // has been given back.
        EXPECT_EQ(memory.LiveBlocks(), 3);
        EXPECT_EQ(palette.red, nullptr);
        EXPECT_EQ(palette.green, nullptr);
        EXPECT_EQ(palette.blue, nullptr);
    }
}

} // namespace
