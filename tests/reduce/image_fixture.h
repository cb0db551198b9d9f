// A fixture for the stages that read the image: the default options, the
// parameters derived from them, three planes filled from a list of pixels,
// and working memory and progress of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "options/options.h"
#include "reduce/reduce_colors.h"
#include "reduce/reduction_params.h"
#include "tests/support/test_memory.h"

struct Rgb {
    uint8_t red, green, blue;
};

inline bool operator==(const Rgb& x, const Rgb& y)
{
    return x.red == y.red && x.green == y.green && x.blue == y.blue;
}

class ImageFixture : public ::testing::Test {
protected:
    ImageFixture()
    {
        SetDefaultOptions(&options);
        Derive();
    }

    // The parameters of a reduction of `pixelCount` pixels under `options`.
    void Derive(uint32_t pixelCount = 1) { params = ReductionParamsFor(options, pixelCount); }

    // The pixels as rows of `width` pixels (one row when 0).
    void SetPixels(const std::vector<Rgb>& pixels, int32_t width = 0)
    {
        red.clear(), green.clear(), blue.clear();
        for (const Rgb& p : pixels) {
            red.push_back(p.red);
            green.push_back(p.green);
            blue.push_back(p.blue);
        }
        image.width = width > 0 ? width : int32_t(pixels.size());
        image.height = image.width > 0 ? int32_t(pixels.size()) / image.width : 0;
        image.redPlane = red.data();
        image.greenPlane = green.data();
        image.bluePlane = blue.data();
    }

    // After the histogram is built the planes hold each pixel's cell.
    void ExpectCell(size_t pixel, int l, int a, int b) const
    {
        EXPECT_EQ(red[pixel], l) << "pixel " << pixel;
        EXPECT_EQ(green[pixel], a) << "pixel " << pixel;
        EXPECT_EQ(blue[pixel], b) << "pixel " << pixel;
    }

    OptionsRecord options{};
    ReductionParams params{};
    ReductionImage image{};
    std::vector<uint8_t> red, green, blue;
    TestMemory memory;
    RecordedProgress progress;
};
