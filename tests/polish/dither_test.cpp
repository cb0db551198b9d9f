#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "polish/color_space.h"
#include "polish/dither.h"
#include "tests/polish/polish_test_support.h"

using namespace polish;
using namespace polish_test;

namespace {

const std::vector<Rgb8> kFourGrays{{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}};

// A horizontal gray ramp, 0 to 255 across the width.
OwnedImage GrayRamp(int32_t width, int32_t height)
{
    OwnedImage image = Blank(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t v = uint8_t(255 * x / (width - 1));
            image.Set(x, y, {v, v, v});
        }
    return image;
}

// The longest run of one index along the rows from `top` down.
int32_t LongestRun(const std::vector<uint8_t>& indices, int32_t width, int32_t height, int32_t top)
{
    int32_t longest = 0;
    for (int32_t y = top; y < height; ++y) {
        int32_t run = 0;
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = size_t(y) * size_t(width) + size_t(x);
            run = x > 0 && indices[at] == indices[at - 1] ? run + 1 : 1;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

int32_t ShortestRun(const std::vector<uint8_t>& row)
{
    int32_t shortest = int32_t(row.size()), run = 1;
    for (size_t x = 1; x <= row.size(); ++x) {
        if (x < row.size() && row[x] == row[x - 1]) {
            ++run;
        } else {
            shortest = std::min(shortest, run);
            run = 1;
        }
    }
    return shortest;
}

struct Variant {
    const char* name;
    DitherKernel kernel;
    DitherSpace space;
};
const Variant kVariants[] = {
    {"Floyd-Steinberg, linear light", DitherKernel::floydSteinberg, DitherSpace::linearLight},
    {"Floyd-Steinberg, L*a*b*", DitherKernel::floydSteinberg, DitherSpace::lab},
    {"two-row Sierra, linear light", DitherKernel::sierraTwoRow, DitherSpace::linearLight},
    {"Jarvis-Judice-Ninke, L*a*b*", DitherKernel::jarvisJudiceNinke, DitherSpace::lab},
};

// The image dithered onto `palette` at full strength with the variant's
// kernel and space.
std::vector<uint8_t> Dithered(const OwnedImage& image, const std::vector<Rgb8>& palette,
                              const Variant& v, int threads = 0)
{
    DitherParameters parameters;
    parameters.strength = 1;
    parameters.kernel = v.kernel;
    parameters.space = v.space;
    parameters.threads = threads;
    std::vector<uint8_t> indices;
    EXPECT_EQ(DitherToPalette(image.View(), palette, parameters, &indices), Error::none);
    return indices;
}

} // namespace

// Undithered, a ramp onto four grays is four bands; dithered, no run of one
// index reaches a band's width -- the first rows of the image's later bands
// of rows included, which start from the error of the rows above them --
// and each block keeps the ramp's light.
TEST(DitherToPalette, GradientBreaksTheBandsAndKeepsTheLight)
{
    const int32_t width = 512, height = 2 * kDitherBandRows + 32;
    const OwnedImage ramp = GrayRamp(width, height);
    DitherParameters flat;
    flat.strength = 0;
    std::vector<uint8_t> bands;
    ASSERT_EQ(DitherToPalette(ramp.View(), kFourGrays, flat, &bands), Error::none);
    const int32_t band = ShortestRun(std::vector<uint8_t>(bands.begin(), bands.begin() + width));
    ASSERT_GT(band, 60);

    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const std::vector<uint8_t> indices = Dithered(ramp, kFourGrays, v);
        ASSERT_EQ(indices.size(), size_t(width) * height);
        // The first rows get no error from above (the kernels pass most of
        // it downwards), so their runs are longer in any error diffusion:
        // the rows the largest kernel reaches into are left out.
        EXPECT_LT(LongestRun(indices, width, height, 3), band);
        if (v.space != DitherSpace::linearLight)
            continue;
        // Blocks of 32 x 16 away from the edges: the mean light of the
        // dithered block is the ramp's.
        for (int32_t bx = 1; bx < width / 32 - 1; ++bx) {
            double source = 0, dithered = 0;
            for (int32_t y = 8; y < 24; ++y)
                for (int32_t x = 32 * bx; x < 32 * bx + 32; ++x) {
                    source += LinearFromSrgb8(ramp.At(x, y).red);
                    dithered +=
                        LinearFromSrgb8(kFourGrays[indices[size_t(y) * width + size_t(x)]].red);
                }
            EXPECT_NEAR(dithered / 512, source / 512, 0.02) << "block " << bx;
        }
    }
}

// The rows are dithered in bands of a fixed height on as many threads as
// asked for: the same indices on any number.
TEST(DitherToPalette, SameBytesOnAnyNumberOfThreads)
{
    const OwnedImage image = Sweeps(150, 5 * kDitherBandRows + 17, 3);
    const std::vector<Rgb8> palette = CoarseGrid();
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const std::vector<uint8_t> one = Dithered(image, palette, v, 1);
        ASSERT_EQ(one.size(), size_t(image.width) * size_t(image.height));
        for (int threads : {2, 3, 8})
            EXPECT_EQ(Dithered(image, palette, v, threads), one) << threads << " threads";
    }
}

// Patches of an exact palette color stay that entry (the lowest index of
// a duplicated color), with dithered ramps on either side.
TEST(DitherToPalette, FlatPaletteColorsStayUndithered)
{
    OwnedImage image = GrayRamp(120, 20);
    for (int32_t y = 5; y < 15; ++y)
        for (int32_t x = 40; x < 80; ++x)
            image.Set(x, y, {85, 85, 85});
    std::vector<Rgb8> palette = kFourGrays;
    palette.push_back({85, 85, 85}); // a duplicate: index 1 wins
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const std::vector<uint8_t> indices = Dithered(image, palette, v);
        ASSERT_EQ(indices.size(), size_t(image.width) * size_t(image.height));
        for (int32_t y = 5; y < 15; ++y)
            for (int32_t x = 40; x < 80; ++x)
                ASSERT_EQ(indices[size_t(y) * 120 + size_t(x)], 1) << "at " << x << "," << y;
    }
}

// A saturated red the palette cannot reach, beside a gray it dithers: the
// red's error is taken after clamping to the cube, so it does not pile up
// along the row and spill red into the gray.
TEST(DitherToPalette, ClippedColorsDoNotSmear)
{
    const int32_t width = 200, height = 16;
    OwnedImage image = Blank(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.Set(x, y, x < width / 2 ? Rgb8{255, 0, 0} : Rgb8{128, 128, 128});
    const std::vector<Rgb8> palette{{180, 0, 0}, {120, 120, 120}, {136, 136, 136}};
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const std::vector<uint8_t> indices = Dithered(image, palette, v);
        ASSERT_EQ(indices.size(), size_t(image.width) * size_t(image.height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = width / 2 + 3; x < width; ++x)
                ASSERT_NE(indices[size_t(y) * width + size_t(x)], 0) << "red at " << x << "," << y;
    }
}

// A bright yellow on the face of the cube (red at 255) just beyond the
// palette's reach: its nearest entry has red at 253, the others 238 and
// less.  The clamp throws away the red error of every pixel; were the
// green and blue errors beside it passed on in full, they would grow until
// the patch drifted to the far entries (its red down to 0.94 in linear
// light).  At the defaults the patch keeps the palette's best red and the
// source's green and blue.
TEST(DitherToPalette, ClampedTargetsDoNotDriftToFarEntries)
{
    const int32_t size = 96;
    OwnedImage image = Blank(size, size);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
            image.Set(x, y, {255, uint8_t(214 + (x + 2 * y) % 5), uint8_t(118 + (3 * x + y) % 7)});
    const std::vector<Rgb8> palette{
        {253, 215, 119}, {238, 204, 123}, {238, 231, 126}, {197, 187, 111}};
    std::vector<uint8_t> indices;
    ASSERT_EQ(DitherToPalette(image.View(), palette, DitherParameters{}, &indices), Error::none);
    ASSERT_EQ(indices.size(), size_t(size) * size);
    double source[3] = {}, dithered[3] = {};
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            const Rgb8 from = image.At(x, y), to = palette[indices[size_t(y) * size + size_t(x)]];
            const uint8_t channels[2][3] = {{from.red, from.green, from.blue},
                                            {to.red, to.green, to.blue}};
            for (int c = 0; c < 3; ++c) {
                source[c] += LinearFromSrgb8(channels[0][c]) / (size * size);
                dithered[c] += LinearFromSrgb8(channels[1][c]) / (size * size);
            }
        }
    EXPECT_NEAR(dithered[0], LinearFromSrgb8(253), 0.01);
    EXPECT_NEAR(dithered[1], source[1], 0.01);
    EXPECT_NEAR(dithered[2], source[2], 0.01);
}

TEST(DitherToPalette, StrengthZeroIsTheNearestEntry)
{
    const OwnedImage image = Sweeps(40, 30);
    const std::vector<Rgb8> palette = CoarseGrid();
    const NearestEntry nearest(LabsOf(palette));
    DitherParameters parameters;
    parameters.strength = 0;
    std::vector<uint8_t> indices;
    ASSERT_EQ(DitherToPalette(image.View(), palette, parameters, &indices), Error::none);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            ASSERT_EQ(indices[size_t(y) * 40 + size_t(x)],
                      nearest.Find(LabFromRgb8(image.At(x, y))));
}

TEST(DitherToPalette, RefusesAShareOutsideZeroToOne)
{
    const OwnedImage image = Sweeps(4, 4);
    const struct {
        double strength, clampedShare;
    } kRefused[] = {{-0.1, 0.8}, {1.5, 0.8}, {std::nan(""), 0.8},
                    {1, -0.1},   {1, 1.5},   {1, std::nan("")}};
    for (const auto& refused : kRefused) {
        DitherParameters parameters;
        parameters.strength = refused.strength;
        parameters.clampedShare = refused.clampedShare;
        std::vector<uint8_t> indices;
        EXPECT_EQ(DitherToPalette(image.View(), kFourGrays, parameters, &indices),
                  Error::badParameter)
            << refused.strength << ", " << refused.clampedShare;
    }
}
