/*
 * Pins the order in which SortBoxes leaves color boxes, together with the keys and comparators
 * that decide it. Sorting by priority puts the highest first, and the sort is not stable, so the
 * exact places of equal keys are tabled. The palette comparators work on the means directly or on
 * hue, saturation and brightness, which ComputeHsbKeys must fill in before CompareByHsb is used.
 */
#include <gtest/gtest.h>

#include <vector>

#include "reduce/sort_boxes.h"

namespace {

// Boxes carrying their original position in `count`, sorted by priority;
// the result lists the original positions in their new order.
std::vector<uint32_t> SortedPositions(const std::vector<float>& priorities)
{
    std::vector<ColorBox> boxes(priorities.size());
    for (size_t k = 0; k < boxes.size(); ++k) {
        boxes[k].priority = priorities[k];
        // The count serves only as a tag that travels with its box; the priority comparator is
        // expected to ignore it.
        boxes[k].count = uint32_t(k);
    }
    SortBoxes(int32_t(boxes.size()), boxes.data(), CompareByPriority);
    std::vector<uint32_t> positions;
    for (const ColorBox& box : boxes)
        positions.push_back(box.count);
    return positions;
}

TEST(SortBoxes, PlacesEqualKeysByTheQuicksortSteps)
{
    struct Case {
        std::vector<float> priorities;
        std::vector<uint32_t> order;
    };
    // Equal keys do not keep their input order: two equal boxes swap, and three come out as 2, 0,
    // 1. In the row 1, 2, 2, 1, 2 the boxes of priority 2 come out as 2, 4, 1, ahead of 0 and 3.
    // Another sorting algorithm, even a correct one, would change these rows.
    const Case cases[] = {
        {{}, {}},
        {{7}, {0}},
        {{1, 1}, {1, 0}},
        {{1, 1, 1}, {2, 0, 1}},
        {{1, 1, 1, 1}, {3, 2, 0, 1}},
        {{1, 1, 1, 1, 1}, {4, 3, 0, 1, 2}},
        {{1, 2, 2, 1, 2}, {2, 4, 1, 0, 3}},
        {{0.5f, 3, 1, 2}, {1, 3, 2, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SortedPositions(c.priorities), c.order) << c.priorities.size() << " boxes";
}

TEST(SortBoxes, ManyBoxesEndHighestPriorityFirst)
{
    std::vector<float> priorities;
    // 37 and 101 share no factor, so the 256 values run through 0 to 100 in scattered order and
    // each occurs two or three times.
    for (int k = 0; k < 256; ++k)
        priorities.push_back(float((k * 37) % 101));
    const std::vector<uint32_t> order = SortedPositions(priorities);
    for (size_t k = 1; k < order.size(); ++k)
        EXPECT_GE(priorities[order[k - 1]], priorities[order[k]]);
}

ColorBox Means(float l, float a, float b)
{
    ColorBox box{};
    box.mean[0] = l;
    box.mean[1] = a;
    box.mean[2] = b;
    return box;
}

TEST(ComputeHsbKeys, HueBySectorOfTheLargestMean)
{
    struct Case {
        float l, a, b;
        float hue, saturation, brightness;
    };
    // Despite its name this is about 1/31, the factor from the largest mean to the brightness. The
    // products below are formed in double and then narrowed, to match exactly.
    const float third = 0.032258064f;
    // Hue is 60 degrees times the difference of the other two means over the spread, plus 0, 120
    // or 240 by which mean is largest. For 10, 4, 2 that is 60 * 2 / 8 = 15; for 10, 2, 4 it is
    // -15, wrapped to 345. Saturation is the spread over the largest mean, here 8 / 10. Equal
    // means have no hue and get -1.
    const Case cases[] = {
        {0, 0, 0, -1, 0, 0},
        {5, 5, 5, -1, 0, float(5 * double(third))},
        {10, 4, 2, 15, 0.8f, float(10 * double(third))},
        {10, 2, 4, 345, 0.8f, float(10 * double(third))},
        {2, 10, 4, 135, 0.8f, float(10 * double(third))},
        {2, 4, 10, 225, 0.8f, float(10 * double(third))},
        {10, 10, 4, 60, 0.6f, float(10 * double(third))},
        {127, 0, 0, 0, 1, float(127 * double(third))},
    };
    for (const Case& c : cases) {
        ColorBox box = Means(c.l, c.a, c.b);
        ComputeHsbKeys(1, &box);
        EXPECT_EQ(box.hue, c.hue) << c.l << " " << c.a << " " << c.b;
        EXPECT_EQ(box.saturation, c.saturation) << c.l << " " << c.a << " " << c.b;
        EXPECT_EQ(box.brightness, c.brightness) << c.l << " " << c.a << " " << c.b;
    }
}

TEST(PaletteComparators, CompareTheirKeysInOrderAscending)
{
    ColorBox black = Means(0, 0, 0);
    ColorBox red = Means(10, 4, 2);
    ColorBox gray = Means(5, 5, 5);
    ComputeHsbKeys(1, &black);
    ComputeHsbKeys(1, &red);
    ComputeHsbKeys(1, &gray);
    // A result of 1 means that the first box belongs ahead of the second, -1 that it belongs
    // behind.
    EXPECT_EQ(CompareByHsb(black, gray), 1); // same hue -1, same saturation, darker
    EXPECT_EQ(CompareByHsb(gray, red), 1);   // hue -1 before 15
    EXPECT_EQ(CompareByHsb(red, black), -1);
    EXPECT_EQ(CompareByHsb(red, red), 0);

    struct Case {
        ColorBox first, second;
        int lab, alb;
    };
    // The rows separate the key orders: 1, 9, 9 against 2, 0, 0 goes one way by l and the other by
    // a. In the last row a is equal and l decides for CompareByAlb as well; had b come second, the
    // answer would be 1.
    const Case cases[] = {
        {Means(1, 9, 9), Means(2, 0, 0), 1, -1},  {Means(3, 1, 9), Means(3, 2, 0), 1, 1},
        {Means(3, 2, 1), Means(3, 2, 0), -1, -1}, {Means(3, 2, 1), Means(3, 2, 1), 0, 0},
        {Means(4, 1, 0), Means(3, 1, 5), -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareByLab(c.first, c.second), c.lab);
        EXPECT_EQ(CompareByAlb(c.first, c.second), c.alb);
    }

    // The boxes start in the reverse of the expected order, black, gray, red.
    ColorBox hsbOrder[3] = {red, gray, black};
    SortBoxes(3, hsbOrder, CompareByHsb);
    EXPECT_EQ(hsbOrder[0].hue, -1.0f);
    EXPECT_EQ(hsbOrder[0].brightness, 0.0f);
    EXPECT_EQ(hsbOrder[1].mean[0], 5.0f);
    EXPECT_EQ(hsbOrder[2].hue, 15.0f);
}

} // namespace
