#include <stddef.h>
#include <string.h>

#include <gtest/gtest.h>

#include "host/globals.h"
#include "options/options.h"

namespace {

TEST(SetDefaultOptions, WritesTheDefaultsAndKeepsTheUndefinedFlagBits)
{
    struct Case {
        uint16_t before, after;
    };
    for (Case c : {Case{0xFFFF, 0xFF56}, Case{0x0000, 0x0056}, Case{0x12A9, 0x1256}}) {
        OptionsRecord options;
        memset(&options, 0x7B, sizeof options);
        options.optionFlags = int16_t(c.before);
        SetDefaultOptions(&options);
        EXPECT_EQ(uint16_t(options.optionFlags), c.after) << std::hex << c.before;
        const int16_t expected[14] = {100, 100, 0, 16, 16, 16, 240, 240, 240, 8, 247, 0, 0, 256};
        const int16_t* fields = &options.inputGamma;
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(fields[i], expected[i]) << "field " << i + 1;
    }
}

TEST(GridDivisions, FollowsTheFixedReplacementRule)
{
    struct Case {
        int shading;
        int32_t colors;
        int32_t divisions;
    };
    const Case cases[] = {
        {kShadingLow, 256, 4}, {kShadingLow, 64, 4},  {kShadingLow, 63, 2},   {kShadingLow, 16, 2},
        {kShadingLow, 15, 1},  {kShadingLow, 10, 1},  {kShadingLow, 2, 1},    {kShadingMedium, 256, 2},
        {kShadingMedium, 8, 2}, {kShadingMedium, 10, 2}, {kShadingMedium, 7, 1}, {kShadingHigh, 256, 1},
        {kShadingHigh, 2, 1},  {3, 256, 4},           {3, 128, 4},            {3, 127, 2},
        {3, 16, 2},            {3, 15, 1},            {3, 2, 1},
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
    for (Case c : {Case{100, -100, 0.5f}, Case{100, 100, 2.0f}, Case{300, 100, 6.0f},
                   Case{100, 0, 1.0f}, Case{75, -100, 0.375f}, Case{220, 0, 2.2f}})
        EXPECT_EQ(EffectiveGammaFor(c.gamma, c.emphasis), c.expected)
            << c.gamma << " with emphasis " << c.emphasis;
}

TEST(DeriveReductionParams, TakesEveryOptionDerivedField)
{
    ExportGlobals globals{};
    SetDefaultOptions(&globals.options);
    OptionsRecord& o = globals.options;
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
    o.optionFlags = int16_t(0xFF00 | 0x2E); // shading 2, order 3, no compensation, standard pair
    reductionParams.pixelWeight = 0.25f;
    reductionParams.meanRed = 77;

    DeriveReductionParams(&globals);
    const ReductionParams& p = reductionParams;
    EXPECT_EQ(p.colorCount, 63);
    EXPECT_EQ(p.gridDivisions, 2);
    EXPECT_EQ(p.paletteOrder, 3);
    EXPECT_EQ(p.colorCompensation, 0);
    EXPECT_EQ(p.standardLab, 1);
    EXPECT_EQ(p.darkLinearInverse, 0);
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
    EXPECT_FLOAT_EQ(p.redWeightFactor, -0.2f);
    EXPECT_FLOAT_EQ(p.blueWeightFactor, 0.8f);
    EXPECT_FLOAT_EQ(p.effectiveGamma, 3.3f);
    // Left for the driver and the conditioning.
    EXPECT_EQ(p.pixelWeight, 0.25f);
    EXPECT_EQ(p.meanRed, 77u);
}

} // namespace

namespace {

// Every record a dialog can make passes unchanged; each field of a damaged
// record is brought to the nearest value the dialogs offer.
TEST(OptionsInDialogRanges, KeepsDialogRecordsAndBringsDamagedFieldsIntoRange)
{
    OptionsRecord defaults;
    SetDefaultOptions(&defaults);
    OptionsRecord lowest = {75, 75, -100, 1, 1, 1, 192, 224, 224, 0, 192, -10, 0, 2, int16_t(0xFFFF)};
    OptionsRecord highest = {300, 300, 100, 64, 32, 32, 255, 255, 255, 64, 255, 30, 40, 256, 3};
    for (const OptionsRecord& kept : {defaults, lowest, highest}) {
        const OptionsRecord out = OptionsInDialogRanges(kept);
        EXPECT_EQ(memcmp(&out, &kept, sizeof out), 0);
    }

    struct Case {
        OptionsRecord in, out;
    };
    const Case cases[] = {
        {{0, 0, -32768, 0, 0, 0, 0, 0, 0, -1, 0, -32768, -1, 0, 0x56},
         {75, 75, -100, 1, 1, 1, 192, 224, 224, 0, 192, -10, 0, 2, 0x56}},
        {{32767, 301, 101, 65, 33, 33, 256, 32767, 256, 65, 256, 31, 41, 257, int16_t(0xFFFF)},
         {300, 300, 100, 64, 32, 32, 255, 255, 255, 64, 255, 30, 40, 256, int16_t(0xFFFF)}},
        // The set points follow their thresholds as clamped.
        {{100, 100, 0, 100, 16, 16, 100, 240, 240, 90, 150, 0, 0, 1, 0x56},
         {100, 100, 0, 64, 16, 16, 192, 240, 240, 64, 192, 0, 0, 2, 0x56}},
    };
    for (const Case& c : cases) {
        const OptionsRecord out = OptionsInDialogRanges(c.in);
        const int16_t* got = &out.inputGamma;
        const int16_t* wanted = &c.out.inputGamma;
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(got[i], wanted[i]) << "field " << i + 1;
    }
}

TEST(DeriveReductionParams, ReadsADamagedRecordAsTheDialogsWouldHaveLeftIt)
{
    ExportGlobals damaged{}, clamped{};
    SetDefaultOptions(&damaged.options);
    damaged.options.colorCount = 0; // would size a table of no boxes
    damaged.options.lumaHigh = 1000;
    clamped.options = OptionsInDialogRanges(damaged.options);
    DeriveReductionParams(&clamped);
    const ReductionParams expected = reductionParams;
    DeriveReductionParams(&damaged);
    EXPECT_EQ(reductionParams.colorCount, 2);
    EXPECT_EQ(reductionParams.gridDivisions, expected.gridDivisions);
    EXPECT_EQ(reductionParams.lumaCeiling, 255.0f);
    EXPECT_EQ(memcmp(&reductionParams, &expected, offsetof(ReductionParams, pixelWeight)), 0);
}

} // namespace
