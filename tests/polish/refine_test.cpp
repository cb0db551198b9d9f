#include <gtest/gtest.h>

#include <set>

#include "polish/color_space.h"
#include "polish/distinct_colors.h"
#include "polish/refine.h"
#include "tests/polish/polish_test_support.h"

using namespace polish;
using namespace polish_test;

namespace {

double MeanSquaredError(const OwnedImage& image, const std::vector<Rgb8>& palette,
                        const std::vector<uint8_t>& indices)
{
    double sum = 0;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            sum += LabDistanceSquared(
                LabFromRgb8(image.At(x, y)),
                LabFromRgb8(palette[indices[size_t(y) * size_t(image.width) + size_t(x)]]));
    return sum / (double(image.width) * image.height);
}

struct StartCase {
    const char* name;
    OwnedImage image;
    std::vector<Rgb8> start;
};

std::vector<StartCase> StartCases()
{
    std::vector<Rgb8> grays;
    for (int v = 0; v < 256; v += 17)
        grays.push_back({uint8_t(v), uint8_t(v), uint8_t(v)});
    std::vector<Rgb8> one{{90, 160, 40}};
    std::vector<Rgb8> duplicates(8, Rgb8{200, 30, 30}); // every entry the same color
    return {
        {"sweeps from a coarse grid", Sweeps(120, 80), CoarseGrid()},
        // More distinct colors than the walk by L* is used for: the grid.
        {"many colors from a coarse grid", Sweeps(420, 300, 13), CoarseGrid()},
        {"sweeps from grays", Sweeps(97, 61, 7), grays},
        {"sweeps from one entry", Sweeps(50, 40, 3), one},
        {"sweeps from duplicate entries", Sweeps(64, 64, 5), duplicates},
        // Enough colors for the rounds to run on bins of them.
        {"many colors from grays", Sweeps(640, 400, 13), grays},
    };
}

} // namespace

// Each pixel ends on its nearest rounded entry (checked against a search of
// every entry), and the error never exceeds the start's.
TEST(RefinePalette, NeverWorseThanTheStartAndEveryPixelOnItsNearestEntry)
{
    for (const StartCase& c : StartCases()) {
        SCOPED_TRACE(c.name);
        RefineParameters parameters;
        parameters.size = int(c.start.size());
        RefineResult result;
        ASSERT_EQ(RefinePalette(c.image.View(), c.start, parameters, &result), Error::none);
        ASSERT_EQ(result.palette.size(), c.start.size());

        const std::vector<Lab> startLabs = LabsOf(c.start), labs = LabsOf(result.palette);
        std::vector<uint8_t> startIndices, expected;
        for (int32_t y = 0; y < c.image.height; ++y)
            for (int32_t x = 0; x < c.image.width; ++x) {
                startIndices.push_back(BruteNearest(startLabs, LabFromRgb8(c.image.At(x, y))));
                expected.push_back(BruteNearest(labs, LabFromRgb8(c.image.At(x, y))));
            }
        EXPECT_EQ(result.indices, expected);

        const double startError = MeanSquaredError(c.image, c.start, startIndices);
        const double finalError = MeanSquaredError(c.image, result.palette, result.indices);
        EXPECT_LE(finalError, startError);
        EXPECT_NEAR(result.startError, startError, 1e-3 * startError + 1e-6);
        EXPECT_NEAR(result.finalError, finalError, 1e-3 * finalError + 1e-6);
        double reported;
        ASSERT_EQ(WeightedLabError(c.image.View(), result.palette, &reported), Error::none);
        EXPECT_NEAR(reported, finalError, 1e-3 * finalError + 1e-6);
    }
}

TEST(RefinePalette, SweepsComeOutClearlyBetterThanACoarseStart)
{
    const OwnedImage image = Sweeps(120, 80);
    RefineParameters parameters;
    parameters.size = 64;
    RefineResult result;
    ASSERT_EQ(RefinePalette(image.View(), CoarseGrid(), parameters, &result), Error::none);
    EXPECT_GT(result.iterations, 1);
    EXPECT_LT(result.finalError, 0.5 * result.startError);
}

// An image of no more colors than the palette may hold keeps each exactly,
// whatever the start (here: entries near but not on the image's colors).
TEST(RefinePalette, FewColorsRoundTripExactly)
{
    struct Case {
        const char* name;
        OwnedImage image;
        int size;
    };
    // A card of nine flat patches, 128 gray among them.
    const Rgb8 card[9] = {{0, 0, 0},   {128, 128, 128}, {255, 255, 255}, {255, 0, 0},  {0, 255, 0},
                          {0, 0, 255}, {255, 255, 0},   {0, 255, 255},   {255, 0, 255}};
    OwnedImage patches = Blank(30, 30);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 30; ++x)
            patches.Set(x, y, card[(y / 10) * 3 + x / 10]);
    // Exactly 256 colors, two pixels each.
    OwnedImage full = Blank(32, 16);
    for (int32_t i = 0; i < 512; ++i)
        full.Set(i % 32, i / 32,
                 {uint8_t(i % 256), uint8_t(255 - i % 256), uint8_t((i % 256) * 7)});
    const Case cases[] = {
        {"nine patches, 256 allowed", patches, 256},
        {"nine patches, nine allowed", patches, 9},
        {"256 colors, 256 allowed", full, 256},
    };
    const std::vector<Rgb8> start{{124, 130, 130}, {250, 10, 10}, {3, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefineParameters parameters;
        parameters.size = c.size;
        RefineResult result;
        ASSERT_EQ(RefinePalette(c.image.View(), start, parameters, &result), Error::none);
        EXPECT_LE(result.palette.size(), size_t(c.size));
        EXPECT_EQ(result.finalError, 0);
        for (int32_t y = 0; y < c.image.height; ++y)
            for (int32_t x = 0; x < c.image.width; ++x)
                ASSERT_EQ(
                    result.palette[result.indices[size_t(y) * size_t(c.image.width) + size_t(x)]],
                    c.image.At(x, y))
                    << "at " << x << "," << y;
    }
}

// The same bytes whether the rounds run on the colors (few of them) or on
// bins of them (many), with the relocations between the rounds.
TEST(RefinePalette, SameBytesAtOneAndEightThreads)
{
    const struct {
        const char* name;
        OwnedImage image;
        bool binned;
    } cases[] = {
        {"few colors", Sweeps(200, 150, 11), false},
        {"many colors", Sweeps(640, 400, 13), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DistinctColors colors;
        ASSERT_EQ(colors.Count(c.image.View()), Error::none);
        ASSERT_EQ(colors.size() >= kRefineBinnedColors, c.binned) << colors.size() << " colors";
        RefineResult results[2];
        const int threads[2] = {1, 8};
        for (int i = 0; i < 2; ++i) {
            RefineParameters parameters;
            parameters.size = 64;
            parameters.threads = threads[i];
            parameters.maxIterations = 24;
            ASSERT_EQ(RefinePalette(c.image.View(), CoarseGrid(), parameters, &results[i]),
                      Error::none);
        }
        EXPECT_EQ(results[0].iterations, results[1].iterations);
        EXPECT_EQ(results[0].palette, results[1].palette);
        EXPECT_EQ(results[0].indices, results[1].indices);
    }
}

// Lloyd cannot part entries that start on one color (every color goes to
// the lowest of them) nor move one no color chooses; the relocation
// between rounds puts them where they split the widest clusters.
TEST(RefinePalette, RelocationPartsEntriesLloydLeavesIdle)
{
    const OwnedImage image = Sweeps(160, 120, 3);
    std::vector<Rgb8> start = CoarseGrid();
    start.resize(16);
    start.insert(start.end(), 16, Rgb8{250, 250, 250}); // one corner of the sweeps, 16 times
    RefineResult results[2];
    for (int relocations : {0, 64}) {
        RefineParameters parameters;
        parameters.size = int(start.size());
        parameters.relocations = relocations;
        ASSERT_EQ(RefinePalette(image.View(), start, parameters, &results[relocations > 0]),
                  Error::none);
    }
    const auto distinct = [](const std::vector<Rgb8>& palette) {
        std::set<uint32_t> packed;
        for (Rgb8 color : palette)
            packed.insert(Pack(color));
        return packed.size();
    };
    EXPECT_EQ(distinct(results[1].palette), start.size());
    EXPECT_LT(results[1].finalError, 0.8 * results[0].finalError)
        << distinct(results[0].palette) << " distinct without relocation";
}

// A large image counts its colors and maps its pixels another way than a
// small one; made of a small image's pixels as 16 x 16 blocks, it has the
// same colors with 256 times the weights, so the same palette comes out,
// and each block takes its pixel's entry.
TEST(RefinePalette, ALargeImageComesOutAsTheSmallOneItIsMadeOf)
{
    const OwnedImage small = Sweeps(64, 64, 5);
    OwnedImage large = Blank(16 * small.width, 16 * small.height);
    ASSERT_GE(uint64_t(large.width) * uint64_t(large.height), DistinctColors::kLargeImagePixels);
    for (int32_t y = 0; y < large.height; ++y)
        for (int32_t x = 0; x < large.width; ++x)
            large.Set(x, y, small.At(x / 16, y / 16));
    RefineParameters parameters;
    parameters.size = 64;
    parameters.threads = 1;
    RefineResult expected, result;
    ASSERT_EQ(RefinePalette(small.View(), CoarseGrid(), parameters, &expected), Error::none);
    parameters.threads = 8;
    ASSERT_EQ(RefinePalette(large.View(), CoarseGrid(), parameters, &result), Error::none);
    EXPECT_EQ(result.iterations, expected.iterations);
    EXPECT_EQ(result.palette, expected.palette);
    EXPECT_EQ(result.startError, expected.startError);
    EXPECT_EQ(result.finalError, expected.finalError);
    for (int32_t y = 0; y < large.height; ++y)
        for (int32_t x = 0; x < large.width; ++x)
            ASSERT_EQ(result.indices[size_t(y) * size_t(large.width) + size_t(x)],
                      expected.indices[size_t(y / 16) * size_t(small.width) + size_t(x / 16)])
                << "at " << x << "," << y;
}

TEST(RefinePalette, RefusesParametersOutOfRange)
{
    const OwnedImage image = Sweeps(8, 8);
    const std::vector<Rgb8> palette = CoarseGrid();
    struct Case {
        const char* name;
        int size;
        int maxIterations;
        double threshold;
        int relocations;
        size_t startEntries;
    };
    const Case cases[] = {
        {"no entries allowed", 0, 8, 0.1, 8, 4},
        {"257 entries allowed", 257, 8, 0.1, 8, 4},
        {"negative iteration limit", 16, -1, 0.1, 8, 4},
        {"negative threshold", 16, 8, -1, 8, 4},
        {"negative relocations", 16, 8, 0.1, -1, 4},
        {"empty start", 16, 8, 0.1, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefineParameters parameters;
        parameters.size = c.size;
        parameters.maxIterations = c.maxIterations;
        parameters.threshold = c.threshold;
        parameters.relocations = c.relocations;
        RefineResult result;
        EXPECT_EQ(RefinePalette(
                      image.View(),
                      std::vector<Rgb8>(palette.begin(), palette.begin() + long(c.startEntries)),
                      parameters, &result),
                  Error::badParameter);
    }
}
