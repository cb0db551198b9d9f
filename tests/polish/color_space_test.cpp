#include <gtest/gtest.h>

#include "polish/color_space.h"
#include "tests/polish/polish_test_support.h"

using namespace polish;
using namespace polish_test;

// Every search answers what trying each entry answers, duplicates and ties
// included, inside the grid's range and outside it.
TEST(NearestEntry, EverySearchAgreesWithTryingEachEntry)
{
    uint32_t state = 9;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<Rgb8> dense;
    for (int i = 0; i < 256; ++i)
        dense.push_back(Unpack(next() & 0xFFFFFF));
    std::vector<Rgb8> duplicated = CoarseGrid();
    duplicated.insert(duplicated.end(), duplicated.begin(), duplicated.begin() + 20);
    const struct {
        const char* name;
        std::vector<Rgb8> palette;
    } cases[] = {
        {"one entry", {{40, 50, 60}}},
        {"a coarse grid with duplicates", duplicated},
        {"256 random entries", dense},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Lab> labs = LabsOf(c.palette);
        const NearestEntry walk(labs);
        const NearestEntryGrid grid(labs);
        std::vector<Lab> queries;
        for (int i = 0; i < 20000; ++i)
            queries.push_back(LabFromRgb8(Unpack(next() & 0xFFFFFF)));
        for (const Lab& entry : labs) // on an entry: a tie between duplicates
            queries.push_back(entry);
        queries.push_back({-3, 0, 0});    // below the grid
        queries.push_back({100, 0, 0});   // on its top face
        queries.push_back({50, 130, -120}); // beside it
        for (size_t q = 0; q < queries.size(); ++q) {
            const int expected = BruteNearest(labs, queries[q]);
            ASSERT_EQ(walk.Find(queries[q]), expected) << "query " << q;
            ASSERT_EQ(walk.Find(queries[q], int(q % labs.size())), expected) << "hinted query " << q;
            ASSERT_EQ(grid.Find(queries[q]), expected) << "grid query " << q;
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
