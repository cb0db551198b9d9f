#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "polish/color_space.h"
#include "tests/polish/polish_test_support.h"

using namespace polish;
using namespace polish_test;

namespace {

// The squared distances from `color` to its nearest entry and to the
// nearest of the others (a duplicate of the nearest counts), entry by entry.
std::pair<float, float> BruteDistances(const std::vector<Lab>& entries, Lab color)
{
    const uint8_t best = BruteNearest(entries, color);
    float second = std::numeric_limits<float>::infinity();
    for (size_t e = 0; e < entries.size(); ++e)
        if (e != best)
            second = std::min(second, LabDistanceSquared(entries[e], color));
    return {LabDistanceSquared(entries[best], color), second};
}

} // namespace

// Every search answers what trying each entry answers, duplicates and ties
// included, inside the grid's range and outside it, and the grids built
// for two answers give both distances exactly, built in full or in part.
TEST(NearestEntry, EverySearchAgreesWithTryingEachEntry)
{
    uint32_t state = 9;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<Rgb8> dense, crowded;
    for (int i = 0; i < 256; ++i) {
        dense.push_back(Unpack(next() & 0xFFFFFF));
        // Browns a few units apart: the cells there are halved.
        crowded.push_back(
            {uint8_t(120 + next() % 40), uint8_t(80 + next() % 30), uint8_t(50 + next() % 25)});
    }
    std::vector<Rgb8> duplicated = CoarseGrid();
    duplicated.insert(duplicated.end(), duplicated.begin(), duplicated.begin() + 20);
    const struct {
        const char* name;
        std::vector<Rgb8> palette;
    } cases[] = {
        {"one entry", {{40, 50, 60}}},
        {"a coarse grid with duplicates", duplicated},
        {"256 random entries", dense},
        {"256 entries crowded together", crowded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Lab> labs = LabsOf(c.palette);
        const NearestEntry walk(labs);
        const NearestEntryGrid grid(labs);
        const NearestEntryGrid gridOnThreads(labs, NearestEntryGrid::Answers::nearest, 4);
        const NearestEntryGrid twoAnswers(labs, NearestEntryGrid::Answers::nearestAndSecond, 3);
        std::vector<uint8_t> everyThirdCell(NearestEntryGrid::kTopCells); // the others walk
        for (size_t cell = 0; cell < everyThirdCell.size(); cell += 3)
            everyThirdCell[cell] = 1;
        const NearestEntryGrid partly(labs, NearestEntryGrid::Answers::nearestAndSecond, 2,
                                      &everyThirdCell);
        std::vector<Lab> queries;
        for (int i = 0; i < 20000; ++i)
            queries.push_back(LabFromRgb8(Unpack(next() & 0xFFFFFF)));
        for (const Lab& entry : labs) { // on an entry: a tie between duplicates
            queries.push_back(entry);
            for (int i = 0; i < 8; ++i) // and near it, where the cells are small
                queries.push_back({entry.lightness + float(int(next() % 200) - 100) / 50,
                                   entry.a + float(int(next() % 200) - 100) / 50,
                                   entry.b + float(int(next() % 200) - 100) / 50});
        }
        queries.push_back({-3, 0, 0});      // below the grid
        queries.push_back({100, 0, 0});     // on L* = 100
        queries.push_back({50, 130, -120}); // beside it
        for (size_t q = 0; q < queries.size(); ++q) {
            const int expected = BruteNearest(labs, queries[q]);
            ASSERT_EQ(walk.Find(queries[q]), expected) << "query " << q;
            ASSERT_EQ(walk.Find(queries[q], int(q % labs.size())), expected)
                << "hinted query " << q;
            ASSERT_EQ(grid.Find(queries[q]), expected) << "grid query " << q;
            ASSERT_EQ(gridOnThreads.Find(queries[q], int(q % labs.size())), expected)
                << "grid query " << q;
            const std::pair<float, float> distances = BruteDistances(labs, queries[q]);
            for (const NearestEntryGrid* search : {&grid, &twoAnswers, &partly}) {
                float distance, second;
                ASSERT_EQ(search->Find(queries[q], -1, &distance, &second), expected)
                    << "query " << q;
                EXPECT_EQ(distance, distances.first) << "query " << q;
                if (search != &grid)
                    ASSERT_EQ(second, distances.second) << "query " << q;
                else
                    ASSERT_GE(second, distances.second) << "query " << q;
            }
        }
    }
}

TEST(NearestRgb8, RoundTripsEvery8BitGrayAndPrimary)
{
    for (int v = 0; v < 256; ++v) {
        const Rgb8 gray{uint8_t(v), uint8_t(v), uint8_t(v)};
        ASSERT_EQ(NearestRgb8(LabFromRgb8(gray)), gray) << v;
        const Rgb8 red{uint8_t(v), 0, 0};
        ASSERT_EQ(NearestRgb8(LabFromRgb8(red)), red) << v;
    }
    // Out of the cube: the clamped corner.
    EXPECT_EQ(NearestRgb8({110, 0, 0}), (Rgb8{255, 255, 255}));
}
