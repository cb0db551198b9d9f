#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "reduce/cube_root.h"

namespace {

float FloatOfBits(uint32_t bits)
{
    float t;
    memcpy(&t, &bits, sizeof t);
    return t;
}

// Every float the fast path takes, against this target's own pow: the
// bounds must hold the library's value.  The floats from 2^-32 up to below
// 4 are 34 x 2^23 values; the threads each take a share of them.
TEST(CubeRoot, BoundsHoldTheLibrarysPowerForEveryFloatTheyCover)
{
    const uint32_t first = uint32_t(127 - 32) << 23;
    const uint32_t end = uint32_t(127 + 2) << 23;
    std::atomic<uint32_t> outside{0}, uncovered{0}, undecided{0};
    std::atomic<uint32_t> firstOutside{0};
    const unsigned threads =
        std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 1;
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < threads; ++w)
        workers.emplace_back([&, w] {
            for (uint32_t bits = first + w; bits < end; bits += threads) {
                const float t = FloatOfBits(bits);
                double lo, hi;
                if (!CubeRootBounds(t, &lo, &hi)) {
                    ++uncovered;
                    continue;
                }
                const double root = LibraryCubeRoot(t);
                if (!(lo <= root && root <= hi)) {
                    if (outside++ == 0)
                        firstOutside = bits;
                }
                if (float(lo) != float(hi))
                    ++undecided;
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(outside.load(), 0u) << "first at t = " << FloatOfBits(firstOutside.load());
    EXPECT_EQ(uncovered.load(), 0u);
    // The library is needed near a rounding boundary only: rarely.
    EXPECT_LT(undecided.load(), (end - first) / 100000);
}

// Outside the range, and where the bounds straddle a rounding boundary, the
// library's value is taken as it is.
TEST(CubeRoot, OutsideTheRangeTheLibraryDecides)
{
    double lo, hi;
    for (float t : {0.0f, -0.0f, 1e-20f, 4.0f, 1e30f, -1.0f, INFINITY, NAN})
        EXPECT_FALSE(CubeRootBounds(t, &lo, &hi)) << t;
    for (float t : {0.0f, 1e-20f, 4.0f, 100.0f, 1.0f, 0.5f, 0.008856f}) {
        const float expected = float(LibraryCubeRoot(t));
        EXPECT_EQ(CubeRootFloat(t), expected) << t;
    }
    // A function whose value jumps at every root: only the library can say.
    int calls = 0;
    const double root = FromCubeRoot<double>(0.3f, [&](double r) {
        ++calls;
        return r;
    });
    EXPECT_EQ(root, LibraryCubeRoot(0.3f));
    EXPECT_EQ(calls, 3);
}

} // namespace
