/*
 * Checks the statistics that describe a color box: its count, and per axis the mean and variance,
 * from which the split axis and priority follow. The fixture adds weighted cells to a histogram,
 * and boxes are then counted over half-open ranges of it. Expected values are small enough to work
 * out by hand and are compared exactly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "reduce/color_box.h"
#include "tests/reduce/box_fixture.h"

namespace {

TEST(ChooseAxis, LargestValueWithTiesToTheLowerIndex)
{
    struct Case {
        float x, y, z;
        int32_t axis;
    };
    // The ties matter most: {1, 2, 2} gives axis 1 and {2, 1, 2} gives axis 0.
    const Case cases[] = {
        {1, 1, 1, 0}, {1, 2, 2, 1}, {2, 1, 2, 0}, {1, 1, 3, 2},
        {3, 2, 1, 0}, {1, 3, 2, 1}, {0, 0, 0, 0}, {2, 2, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseAxis(c.x, c.y, c.z), c.axis) << c.x << " " << c.y << " " << c.z;
}

using BoxStatistics = BoxFixture;

// Count, means, variances, axis and priority of a box, field by field.
void ExpectStatistics(const ColorBox& box, uint32_t count, std::vector<float> mean,
                      std::vector<float> variance, int32_t axis, float priority)
{
    EXPECT_EQ(box.count, count);
    EXPECT_EQ(std::vector<float>(box.mean, box.mean + 3), mean);
    EXPECT_EQ(std::vector<float>(box.variance, box.variance + 3), variance);
    EXPECT_EQ(box.axis, axis);
    EXPECT_EQ(box.priority, priority);
}

TEST_F(BoxStatistics, TwoSlicesAlongLightnessInBothPriorityForms)
{
    Add(0, 5, 7, 10);
    Add(3, 5, 7, 10);
    const ColorBox box = CountedBox(Bounds(0, 4, 5, 6, 7, 8));
    // The mean is (10 * 0 + 10 * 3) / 20 = 1.5, and the variance 90 / 20 - 1.5^2 = 2.25.
    ExpectStatistics(box, 20, {1.5f, 5, 7}, {2.25f, 0, 0}, 0, 2.25f);
    ColorBox grid = box;
    RefreshBoxStatistics(grid, pixelCount, histogram, kGridPriority);
    EXPECT_EQ(grid.priority, 2.25f);
}

TEST_F(BoxStatistics, OneCellHasNoSpreadAndItsOwnCoordinates)
{
    Add(127, 31, 30, 1000);
    Add(0, 0, 0, 1);
    // The cell at the origin lies outside these bounds and must not pull the mean.
    ExpectStatistics(CountedBox(Bounds(100, 128, 16, 32, 16, 32)), 1000, {127, 31, 30}, {0, 0, 0},
                     0, 0);
}

TEST_F(BoxStatistics, CountsOnlyTheHalfOpenRangeAndEmptyRangesGiveZero)
{
    Add(4, 4, 4, 3);
    Add(5, 4, 4, 5);
    Add(4, 6, 4, 7);
    EXPECT_EQ(BoxCount(Bounds(4, 5, 4, 5, 4, 5), histogram), 3u);
    EXPECT_EQ(BoxCount(Bounds(4, 6, 4, 7, 4, 5), histogram), 15u);
    // The upper bound 6 on the second axis excludes the cell of 7, leaving 3 + 5.
    EXPECT_EQ(BoxCount(Bounds(4, 6, 4, 6, 4, 5), histogram), 8u);
    EXPECT_EQ(BoxCount(Bounds(4, 4, 0, 32, 0, 32), histogram), 0u);
    EXPECT_EQ(BoxCount(Bounds(0, 128, 0, 32, 5, 5), histogram), 0u);
    // A count of zero must give 0, not the NaN of 0 / 0.
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_EQ(BoxMean[axis](WholeSpace(), 0, histogram), 0.0);
}

TEST_F(BoxStatistics, MeanRoundsTheSumToSinglePrecisionBeforeDividing)
{
    // 16777217 = 2^24 + 1 is not a float; the sum 16777217 rounds to 2^24.
    Add(1, 0, 0, 16777217);
    const double mean = BoxMean[0](Bounds(0, 2, 0, 1, 0, 1), 16777217, histogram);
    EXPECT_EQ(mean, 16777216.0 / 16777217.0);
}

TEST_F(BoxStatistics, EachAxisWeighsItsOwnCoordinate)
{
    Add(2, 3, 4, 1);
    Add(6, 9, 20, 3);
    // On the third axis the mean is (4 + 3 * 20) / 4 = 16 and the variance (16 + 3 * 400) / 4 -
    // 256 = 48, the largest, so it sets axis and priority.
    ExpectStatistics(CountedBox(WholeSpace()), 4, {5, 7.5f, 16}, {3, 6.75f, 48}, 2, 48);
}

} // namespace
