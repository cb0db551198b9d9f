/*
 * Compares the color counter with a plain reference: every pixel packed into an integer, sorted,
 * and split into runs of equal values. One sorted list per image serves three thread counts, each
 * with a fresh counter, so the results must agree whatever the thread count.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "polish/distinct_colors.h"
#include "tests/polish/polish_test_support.h"

using namespace polish;
using namespace polish_test;

// Small images count in a hash table, large ones in buckets by red on
// several threads; either way each color once, ascending, with its pixels,
// and found again by its position.
TEST(DistinctColors, EachColorOnceAscendingWithItsPixels)
{
    const struct {
        const char* name;
        OwnedImage image;
    } cases[] = {
        {"a small image", Sweeps(97, 61, 7)},
        {"a large image", Sweeps(2048, int32_t(DistinctColors::kLargeImagePixels / 2048), 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> packed;
        for (int32_t y = 0; y < c.image.height; ++y)
            for (int32_t x = 0; x < c.image.width; ++x)
                packed.push_back(Pack(c.image.At(x, y)));
        std::sort(packed.begin(), packed.end());
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(threads);
            DistinctColors colors;
            ASSERT_EQ(colors.Count(c.image.View(), threads), Error::none);
            size_t position = 0;
            // Each run is one color, so its length is the expected count and its ordinal the
            // expected position: sorted values 5, 5, 9 give color 5 twice at position 0 and 9 once
            // at position 1.
            for (size_t run = 0; run < packed.size(); ++position) {
                size_t end = run;
                while (end < packed.size() && packed[end] == packed[run])
                    ++end;
                ASSERT_LT(position, colors.size());
                ASSERT_EQ(colors.color(position), packed[run]) << "position " << position;
                ASSERT_EQ(colors.count(position), end - run) << "position " << position;
                ASSERT_EQ(colors.PositionOf(packed[run]), position);
                run = end;
            }
            // Catches extra colors past the last run.
            EXPECT_EQ(colors.size(), position);
        }
    }
}
