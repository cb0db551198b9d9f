// A fixture for the stages that read the image: a fake host reached through
// currentGlobals, globals with the default options, three planes filled from
// a list of pixels, and reductionParams restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "host/buffers.h"
#include "host/globals.h"
#include "options/options.h"
#include "tests/support/fake_host.h"

struct Rgb {
    uint8_t red, green, blue;
};

class ImageFixture : public HostedCallTest {
protected:
    ImageFixture() : savedParams_(reductionParams) { SetDefaultOptions(&globals.options); }
    ~ImageFixture() override { reductionParams = savedParams_; }

    // The pixels as one row of the image.
    void SetPixels(const std::vector<Rgb>& pixels)
    {
        red.clear(), green.clear(), blue.clear();
        for (const Rgb& p : pixels) {
            red.push_back(p.red);
            green.push_back(p.green);
            blue.push_back(p.blue);
        }
        globals.redPlane = red.data();
        globals.greenPlane = green.data();
        globals.bluePlane = blue.data();
        globals.width = int32_t(pixels.size());
        globals.height = 1;
    }

    // After the histogram is built the planes hold each pixel's cell.
    void ExpectCell(size_t pixel, int l, int a, int b) const
    {
        EXPECT_EQ(red[pixel], l) << "pixel " << pixel;
        EXPECT_EQ(green[pixel], a) << "pixel " << pixel;
        EXPECT_EQ(blue[pixel], b) << "pixel " << pixel;
    }

    std::vector<uint8_t> red, green, blue;

private:
    ReductionParams savedParams_;
};
