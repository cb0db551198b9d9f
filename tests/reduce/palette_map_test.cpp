/*
 * Checks how finished boxes become a palette and a map from color cell to palette index. Two
 * tables of values pin down the last step from a float to a byte level; the fixture's tests then
 * pass hand-made boxes to BuildPaletteAndMap and look at the map, the three palette arrays and the
 * L*a*b* values handed to the conversion. Most of them use a recording conversion with static
 * state, so the fixture resets it before each test. A test that builds more than once has to
 * release the earlier map and palette first.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "reduce/lab_conversions.h"
#include "reduce/palette_map.h"
#include "tests/reduce/box_fixture.h"

namespace {

// Scaled values are truncated, so 127.5 gives 127, but anything above 254.0 jumps to 255;
// otherwise a white that comes out a hair under 255 would end as 254. NaN has to be caught on the
// way, because converting it to an integer is undefined in C++.
TEST(LevelFromScaled, AboveTwoFiftyFourIsFullScale)
{
    struct Case {
        float scaled;
        uint8_t level;
    };
    const Case cases[] = {{253.9f, 253}, {254.0f, 254}, {254.1f, 255},
                          {255.0f, 255}, {300.0f, 255}, {0.0f, 0},
                          {0.99f, 0},    {127.5f, 127}, {NAN, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(LevelFromScaled(c.scaled), c.level) << c.scaled;
}

TEST(PaletteLevel, ClampsNegativesThenEncodesAndScales)
{
    struct Case {
        float component, exponent;
        uint8_t level;
    };
    // With exponent 1, 0.996 x 255 = 253.98 truncates to 253, while 0.99608 x 255 = 254.0004 is
    // past the threshold and gives 255. With exponent 0.5, 0.25 becomes 0.5 and then 127.5, which
    // gives 127.
    const Case cases[] = {
        {-0.001f, 0.5f, 0}, {0.0f, 1.0f, 0},   {1.0f, 1.0f, 255},   {0.25f, 0.5f, 127},
        {0.5f, 1.0f, 127},  {1.5f, 1.0f, 255}, {0.996f, 1.0f, 253}, {0.99608f, 1.0f, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaletteLevel(c.component, c.exponent), c.level) << c.component;
}

// Records the L*a*b* values it is handed and gives back a fixed color.
struct Conversion {
    // Three floats are appended per call, in call order. The state is static because FromLab is
    // passed as a static function, with no object to write to.
    static std::vector<float> seen;
    static float red, green, blue;
    static void FromLab(float l, float a, float b, float& r, float& g, float& bl)
    {
        seen.insert(seen.end(), {l, a, b});
        r = red;
        g = green;
        bl = blue;
    }
};
std::vector<float> Conversion::seen;
float Conversion::red, Conversion::green, Conversion::blue;

class PaletteMap : public BoxFixture {
protected:
    PaletteMap()
    {
        Conversion::seen.clear();
        Conversion::red = 0.5f;
        Conversion::green = -0.01f;
        Conversion::blue = 1.0f;
        params.fromLab = Conversion::FromLab;
        params.effectiveGamma = 1.0f;
    }
    ~PaletteMap() override { Release(); }

    CellMap Build(int32_t colorCount, int32_t boxCount, const ColorBox* boxes)
    {
        params.colorCount = colorCount;
        return BuildPaletteAndMap(params, bounds, boxCount, boxes, memory, &palette);
    }

    // The three arrays share one block that starts at palette.red, so freeing red frees them all.
    // Resetting both members lets the destructor call this again after a test has already done so.
    void Release()
    {
        if (map != nullptr)
            FreeCellTable(memory, map);
        memory.Free(palette.red);
        map = nullptr;
        palette = PaletteTable{};
    }

    ReductionParams params{};
    // Maximum, minimum and range of each axis: 90 - 10 = 80, 40 + 30 = 70, 60 + 20 = 80.
    LabBounds bounds{{90, 40, 60}, {10, -30, -20}, {80, 70, 80}};
    CellMap map = nullptr;
    PaletteTable palette{};
};

TEST_F(PaletteMap, CellsTakeTheirBoxIndexAndEntriesPastTheBoxesStayBlack)
{
    ColorBox boxes[2] = {Bounds(0, 1, 0, 1, 0, 1), Bounds(64, 128, 16, 32, 8, 9)};
    // Means are in cell units and scale to minimum + mean / last cell x range: 127 / 127 x 80 + 10
    // = 90, 31 / 31 x 70 - 30 = 40, 15.5 / 31 x 80 - 20 = 20. The b* mean lies outside the box's
    // only b* slice, 8, which shows that the color comes from the mean and not from the bounds.
    boxes[1].mean[0] = 127.0f;
    boxes[1].mean[1] = 31.0f;
    boxes[1].mean[2] = 15.5f;
    map = Build(5, 2, boxes);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(palette.green, palette.red + 5);
    EXPECT_EQ(palette.blue, palette.red + 10);
    int inBox1 = 0, nonZeroOutside = 0;
    for (int l = 0; l < 128; ++l)
        for (int a = 0; a < 32; ++a)
            for (int b = 0; b < 32; ++b) {
                const bool inside = l >= 64 && a >= 16 && b == 8;
                inBox1 += inside && map[l][a][b] == 1;
                nonZeroOutside += !inside && map[l][a][b] != 0;
            }
    EXPECT_EQ(inBox1, 64 * 16);
    EXPECT_EQ(nonZeroOutside, 0);
    // The single cell (0, 0, 0) is the minimum of every axis; a whole-number
    // mean is the lower edge of its cell.
    EXPECT_EQ(Conversion::seen,
              (std::vector<float>{10.0f, -30.0f, -20.0f,
                                  float(127.0 * 80.0 * double(0.007874016f) + 10.0),
                                  float(31.0 * 70.0 * double(0.032258064f) - 30.0),
                                  float(15.5 * 80.0 * double(0.032258064f) - 20.0)}));
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(palette.red[k], 127);
        EXPECT_EQ(palette.green[k], 0); // slightly negative
        EXPECT_EQ(palette.blue[k], 255);
    }
    // Only two conversions were recorded, so these entries never went through one; they would
    // otherwise hold 127, 0, 255.
    for (int k = 2; k < 5; ++k) {
        EXPECT_EQ(palette.red[k], 0);
        EXPECT_EQ(palette.green[k], 0);
        EXPECT_EQ(palette.blue[k], 0);
    }
}

TEST_F(PaletteMap, ReencodesWithTheReciprocalOfTheEffectiveGamma)
{
    params.effectiveGamma = 2.0f;
    Conversion::red = 0.25f; // ^0.5 = 0.5, x 255 = 127.5
    Conversion::green = 0.0f;
    Conversion::blue = 0.998f; // ^0.5 x 255 = 254.74...
    ColorBox box = Bounds(3, 4, 5, 6, 7, 8);
    map = Build(2, 1, &box);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(palette.red[0], 127);
    EXPECT_EQ(palette.green[0], 0);
    EXPECT_EQ(palette.blue[0], 255);
}

TEST_F(PaletteMap, LastOfTwoHundredFiftySixBoxesGetsIndex255)
{
    std::vector<ColorBox> boxes;
    // Box k takes L* slice k / 2 and the lower or upper half of a*, so the 256 boxes tile the
    // whole map. Box 255 is slice 127 with a* 16 to 31, and its index is the largest a byte can
    // hold.
    for (int k = 0; k < 256; ++k)
        boxes.push_back(Bounds(k / 2, k / 2 + 1, (k % 2) * 16, (k % 2) * 16 + 16, 0, 32));
    map = Build(256, 256, boxes.data());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map[127][16][0], 255);
    EXPECT_EQ(map[127][31][31], 255);
    EXPECT_EQ(map[127][15][31], 254);
    EXPECT_EQ(map[0][0][0], 0);
}

TEST_F(PaletteMap, RefusedMemoryLeavesNoMapAndNoArrays)
{
    ColorBox box = Bounds(0, 1, 0, 1, 0, 1);
    for (int refused : {1, 2, 3, 4}) {
        // Start from non-null pointers, so that finding null afterwards proves the failed build
        // cleared them.
        palette.red = palette.green = palette.blue = reinterpret_cast<uint8_t*>(&box);
        memory.refuseRequest = refused;
        EXPECT_EQ(Build(4, 1, &box), nullptr) << refused;
        EXPECT_EQ(memory.LiveBlocks(), 3) << "only the fixture's histogram stays";
        EXPECT_EQ(palette.red, nullptr);
        EXPECT_EQ(palette.green, nullptr);
        EXPECT_EQ(palette.blue, nullptr);
    }
}

// With the module's own inverse conversion, a box at cell (0, 0, 0) gives
// back the color whose L*a*b* values are the image's minimum.
TEST_F(PaletteMap, CubeRootInverseReturnsTheColorOfTheMinimumCell)
{
    params.fromLab = RgbFromLabCubeRootDarkLinear;
    struct Case {
        uint8_t red, green, blue;
    };
    const Case cases[] = {{255, 255, 255}, {0, 0, 0},     {128, 128, 128},
                          {200, 40, 90},   {10, 250, 30}, {3, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.red) * 65536 + c.green * 256 + c.blue);
        float l, a, b;
        LabFromRgbCubeRoot(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, l, a, b);
        // With a zero range each axis yields its minimum, whatever the box's mean.
        bounds = LabBounds{{l, a, b}, {l, a, b}, {0, 0, 0}};
        ColorBox box = Bounds(0, 1, 0, 1, 0, 1);
        map = Build(1, 1, &box);
        ASSERT_NE(map, nullptr);
        // Truncation and the inverse's dark end may move a level by one;
        // full white comes back exactly through the 254.0 threshold.
        EXPECT_NEAR(palette.red[0], c.red, 1);
        EXPECT_NEAR(palette.green[0], c.green, 1);
        EXPECT_NEAR(palette.blue[0], c.blue, 1);
        if (c.red == 255 && c.green == 255 && c.blue == 255) {
            EXPECT_EQ(palette.red[0], c.red);
            EXPECT_EQ(palette.green[0], c.green);
            EXPECT_EQ(palette.blue[0], c.blue);
        }
        // The next round overwrites map and palette, so they must be freed here.
        Release();
    }
}

} // namespace
