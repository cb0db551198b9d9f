#include <gtest/gtest.h>

#include <ostream>

#include <math.h>

#include "reduce/lab_conversions.h"
#include "reduce/reduction_params.h"
#include "tests/support/case_name.h"

namespace {

// decimals < 0: the component must come out exactly as given.
struct ConversionCase {
    const char* name;
    LabConversion convert;
    float in[3];
    double expected[3];
    int decimals[3];
};

void PrintTo(const ConversionCase& c, std::ostream* os)
{
    *os << c.name;
}


const ConversionCase kConversionCases[] = {
    {"standard black", LabFromRgbStandard, {0, 0, 0}, {0, 0, 0}, {-1, -1, -1}},
    {"cube-root black", LabFromRgbCubeRoot, {0, 0, 0}, {0, 0, 0}, {-1, -1, -1}},
    {"standard white", LabFromRgbStandard, {1, 1, 1}, {100, -0.122, -0.211}, {-1, 3, 3}},
    {"cube-root white", LabFromRgbCubeRoot, {1, 1, 1}, {100, -0.122, -0.211}, {-1, 3, 3}},
    {"standard gray 0.001",
     LabFromRgbStandard,
     {0.001f, 0.001f, 0.001f},
     {0.9033, 0, 0},
     {4, 2, 2}},
    {"cube-root gray 0.001",
     LabFromRgbCubeRoot,
     {0.001f, 0.001f, 0.001f},
     {0, -0.012, -0.021},
     {-1, 3, 3}},
    {"standard dark red", LabFromRgbStandard, {0.005f, 0, 0}, {1.355, 6.27, 2.34}, {3, 2, 2}},
    {"cube-root dark red", LabFromRgbCubeRoot, {0.005f, 0, 0}, {0, 15.75, 22.89}, {-1, 2, 2}},
    {"standard red", LabFromRgbStandard, {1, 0, 0}, {61.65, 92.09, 133.89}, {2, 2, 2}},
    {"standard green", LabFromRgbStandard, {0, 1, 0}, {81.29, -140.57, 91.31}, {2, 2, 2}},
    {"standard blue", LabFromRgbStandard, {0, 0, 1}, {39.58, 54.73, -100.60}, {2, 2, 2}},
    {"standard inverse of L* 100",
     RgbFromLabStandard,
     {100, 0, 0},
     {1.00244, 0.99938, 0.99669},
     {5, 5, 5}},
    {"cube-root inverse of L* 100",
     RgbFromLabCubeRootDarkLinear,
     {100, 0, 0},
     {1.00245, 0.99890, 0.99674},
     {5, 5, 5}},
    {"standard inverse of black", RgbFromLabStandard, {0, 0, 0}, {0, 0, 0}, {-1, -1, -1}},
    {"cube-root inverse of black, no dark segment",
     RgbFromLabCubeRoot,
     {0, 0, 0},
     {0.00263, 0.00262, 0.00262},
     {5, 5, 5}},
    {"cube-root inverse of black, dark segment",
     RgbFromLabCubeRootDarkLinear,
     {0, 0, 0},
     {0.00398, -0.00257, 0.00292},
     {5, 5, 5}},
};

class LabConversions : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(LabConversions, GiveTheKnownValues)
{
    const ConversionCase& c = GetParam();
    float out[3] = {NAN, NAN, NAN};
    c.convert(c.in[0], c.in[1], c.in[2], out[0], out[1], out[2]);
    for (int k = 0; k < 3; ++k) {
        if (c.decimals[k] < 0) {
            EXPECT_EQ(out[k], float(c.expected[k])) << "component " << k;
        } else {
            // Within half a unit of the last digit given (and a hair more
            // for the decimal-to-binary step).
            const double tolerance = 0.5 * pow(10.0, -c.decimals[k]) * 1.001;
            EXPECT_NEAR(out[k], c.expected[k], tolerance) << "component " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, LabConversions, ::testing::ValuesIn(kConversionCases), NamedCase());

struct Rgb {
    float red, green, blue;
};

Rgb CubeRootInverse(float lightness, int darkLinearInverse)
{
    Rgb rgb;
    const LabConversion inverse = darkLinearInverse == 1 ? RgbFromLabCubeRootDarkLinear
                                                         : RgbFromLabCubeRoot;
    inverse(lightness, 0, 0, rgb.red, rgb.green, rgb.blue);
    return rgb;
}

// The red-row luminance coefficient the dark segment uses at this L*: with
// a* = b* = 0 the red row differs between the two settings only in its
// luminance term, (0.5129 - c) x Y.
double DarkRedCoefficient(float lightness)
{
    const double fy = (double(lightness) + 16.0) * 0.00862069;
    const double luminance = fy * fy * fy;
    const Rgb on = CubeRootInverse(lightness, 1);
    const Rgb off = CubeRootInverse(lightness, 0);
    return 0.5129 - (double(on.red) - off.red) / luminance;
}

TEST(CubeRootInverse, DarkSegmentStartsBelowTheDoubleLimit)
{
    // 7.9997 in single precision lies above the double 7.9997: normal
    // coefficients, exactly as with the segment off.
    const float atLimit = 7.9997f;
    ASSERT_GT(double(atLimit), 7.9997);
    const Rgb on = CubeRootInverse(atLimit, 1);
    const Rgb off = CubeRootInverse(atLimit, 0);
    EXPECT_EQ(on.red, off.red);
    EXPECT_EQ(on.green, off.green);
    EXPECT_EQ(on.blue, off.blue);

    // One step below, the replaced coefficients, a few millionths off the
    // normal ones (red about 0.512906).
    const float below = nextafterf(atLimit, 0.0f);
    EXPECT_NE(CubeRootInverse(below, 1).red, CubeRootInverse(below, 0).red);
    EXPECT_NEAR(DarkRedCoefficient(below), 0.512906, 0.000002);
}

TEST(CubeRootInverse, RedLuminanceCoefficientAtLightnessFourIsScaledLinearly)
{
    EXPECT_NEAR(DarkRedCoefficient(4.0f), 0.2564628, 0.000002);
}

TEST(StandardInverse, LimitItselfTakesTheLinearCase)
{
    // On the linear case every output is proportional to L*; just above the
    // limit the cube takes over and the ratio moves by a few millionths.
    auto redPerLightness = [](float lightness) {
        float red, green, blue;
        RgbFromLabStandard(lightness, 0, 0, red, green, blue);
        return double(red) / lightness;
    };
    const double linear = redPerLightness(4.0f);
    EXPECT_NEAR(redPerLightness(7.9996f) / linear, 1.0, 5e-7);
    EXPECT_GT(fabs(redPerLightness(nextafterf(7.9996f, 8.0f)) / linear - 1.0), 2e-6);
}

} // namespace
