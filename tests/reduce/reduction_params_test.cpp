/*
 * Checks how a saved options record becomes the numbers a reduction runs on. The first two tests
 * feed single rules, the grid divisions and the effective gamma, with tabled inputs. The later
 * ones pass whole records through DeriveReductionParams, which leaves the pixel weight alone, and
 * ReductionParamsFor, which adds that weight and the conversion pair. The last test shows that an
 * out-of-range record is read as if it had first been clamped.
 */
#include <stddef.h>
#include <string.h>

#include <gtest/gtest.h>

#include "options/options.h"
#include "reduce/lab_conversions.h"
#include "reduce/reduction_params.h"

namespace {

TEST(GridDivisions, FollowsTheFixedReplacementRule)
{
    struct Case {
        int shading;
        int32_t colors;
        int32_t divisions;
    };
    // The pairs of neighboring counts pin the thresholds: at low shading 64 colors still give 4
    // divisions and 63 give 2, and 16 give 2 where 15 give 1. Medium shading switches between 8
    // and 7, and the bare value 3 between 128 and 127.
    const Case cases[] = {
        {kShadingLow, 256, 4},
        {kShadingLow, 64, 4},
        {kShadingLow, 63, 2},
        {kShadingLow, 16, 2},
        {kShadingLow, 15, 1},
        {kShadingLow, 10, 1},
        {kShadingLow, 2, 1},
        {kShadingMedium, 256, 2},
        {kShadingMedium, 8, 2},
        {kShadingMedium, 10, 2},
        {kShadingMedium, 7, 1},
        {kShadingHigh, 256, 1},
        {kShadingHigh, 2, 1},
        {3, 256, 4},
        {3, 128, 4},
        {3, 127, 2},
        {3, 16, 2},
        {3, 15, 1},
        {3, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GridDivisionsFor(c.shading, c.colors), c.divisions)
            << "shading " << c.shading << ", " << c.colors << " colors";
}

TEST(EffectiveGamma, EmphasisDoublesOrHalvesTheExponent)
{
    struct Case {
        int16_t gamma, emphasis;
        float expected;
    };
    // The gamma is in hundredths, and emphasis scales it: 300 with 100 is 3.0 * 2 = 6.0, and 75
    // with -100 is 0.75 / 2 = 0.375. The comparison is exact, so a change in rounding shows here.
    for (Case c : {Case{100, -100, 0.5f}, Case{100, 100, 2.0f}, Case{300, 100, 6.0f},
                   Case{100, 0, 1.0f}, Case{75, -100, 0.375f}, Case{220, 0, 2.2f}})
        EXPECT_EQ(EffectiveGammaFor(c.gamma, c.emphasis), c.expected)
            << c.gamma << " with emphasis " << c.emphasis;
}

TEST(DeriveReductionParams, TakesEveryOptionDerivedField)
{
    OptionsRecord o;
    SetDefaultOptions(&o);
    o.blueLow = 1;
    o.blueHigh = 255;
    o.redLow = 32;
    o.redHigh = 224;
    o.redWeight = -10;
    o.blueWeight = 40;
    o.colorCount = 63;
    o.inputGamma = 220;
    o.displayGamma = 180;
    o.emphasis = 50;
    // The high byte is set as well, to show that those bits disturb none of the fields checked
    // below.
    o.optionFlags = int16_t(0xFF00 | 0x2E); // shading 2, order 3, no compensation, standard pair

    ReductionParams p{};
    // A marker value, checked at the end: deriving from the options must not overwrite a weight
    // that is already there.
    p.pixelWeight = 0.25f;
    DeriveReductionParams(o, p);
    EXPECT_EQ(p.colorCount, 63);
    EXPECT_EQ(p.gridDivisions, 2);
    EXPECT_EQ(p.paletteOrder, 3);
    EXPECT_EQ(p.colorCompensation, 0);
    EXPECT_EQ(p.standardLab, 1);
    EXPECT_EQ(p.darkLinearInverse, 0);
    // The red and blue limits are shifted by 127.5 so that they lie around zero: 1 becomes -126.5
    // and 224 becomes 96.5. The luma limits further down stay unshifted.
    EXPECT_EQ(p.blueFloor, -126.5f);
    EXPECT_EQ(p.blueCeiling, 127.5f);
    EXPECT_EQ(p.redFloor, -95.5f);
    EXPECT_EQ(p.redCeiling, 96.5f);
    EXPECT_EQ(p.lumaFloor, 16.0f);
    EXPECT_EQ(p.lumaCeiling, 240.0f);
    EXPECT_EQ(p.darkLevel, 8.0f);
    EXPECT_EQ(p.lightLevel, 247.0f);
    EXPECT_EQ(p.inputGamma, 220.0f);
    EXPECT_EQ(p.displayGamma, 180.0f);
    // Weights are divided by 50: -10 gives -0.2 and 40 gives 0.8.
    EXPECT_FLOAT_EQ(p.redWeightFactor, -0.2f);
    EXPECT_FLOAT_EQ(p.blueWeightFactor, 0.8f);
    // 2.2 from the input gamma times 1.5 for an emphasis of 50.
    EXPECT_FLOAT_EQ(p.effectiveGamma, 3.3f);
    // Left for the driver.
    EXPECT_EQ(p.pixelWeight, 0.25f);
}

TEST(ReductionParamsFor, AddsThePixelWeightAndThePairTheFlagsSelect)
{
    struct Case {
        uint16_t flags;
        LabConversion toLab, fromLab;
    };
    // Bit 0x20 selects the standard pair and wins over 0x40, so 0x76 and 0x36 expect the same
    // functions. Bit 0x40 matters only with the cube root pair, where it picks the dark-linear
    // inverse.
    for (const Case& c : {Case{0x56, LabFromRgbCubeRoot, RgbFromLabCubeRootDarkLinear},
                          Case{0x16, LabFromRgbCubeRoot, RgbFromLabCubeRoot},
                          Case{0x76, LabFromRgbStandard, RgbFromLabStandard},
                          Case{0x36, LabFromRgbStandard, RgbFromLabStandard}}) {
        SCOPED_TRACE(c.flags);
        OptionsRecord o;
        SetDefaultOptions(&o);
        o.optionFlags = int16_t(c.flags);
        const ReductionParams p = ReductionParamsFor(o, 1200);
        // The quotient is formed in double and then narrowed; the expected value repeats that so
        // that exact equality holds.
        EXPECT_EQ(p.pixelWeight, float(1.0 / 1200));
        EXPECT_EQ(p.toLab, c.toLab);
        EXPECT_EQ(p.fromLab, c.fromLab);
        EXPECT_EQ(p.colorCount, 256);
    }
}

} // namespace

namespace {

TEST(DeriveReductionParams, ReadsADamagedRecordAsTheDialogsWouldHaveLeftIt)
{
    OptionsRecord damaged;
    SetDefaultOptions(&damaged);
    damaged.colorCount = 0; // would size a table of no boxes
    damaged.lumaHigh = 1000;
    ReductionParams fromDamaged{}, fromClamped{};
    // The reference record is clamped explicitly before deriving, while the other goes in damaged;
    // equal results mean that deriving clamps too.
    DeriveReductionParams(OptionsInDialogRanges(damaged), fromClamped);
    DeriveReductionParams(damaged, fromDamaged);
    EXPECT_EQ(fromDamaged.colorCount, 2);
    EXPECT_EQ(fromDamaged.lumaCeiling, 255.0f);
    // The comparison stops at pixelWeight, the first field that deriving does not fill in.
    EXPECT_EQ(memcmp(&fromDamaged, &fromClamped, offsetof(ReductionParams, pixelWeight)), 0);
}

} // namespace
