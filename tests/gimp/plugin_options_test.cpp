// The plug-in's options apart from GIMP: which parameter values a script may
// give, and which data GIMP kept that the plug-in takes back.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "hosts/gimp/plugin_options.h"

namespace {

// Finds the row by its flag, so the tests do not depend on the table's order. An unknown flag
// fails the test but returns row 0, because ADD_FAILURE does not stop it.
int RowOf(const char* flag)
{
    const std::vector<OptionField>& table = OptionFieldTable();
    for (size_t row = 0; row < table.size(); ++row)
        if (std::string(table[row].flag) == flag)
            return int(row);
    ADD_FAILURE() << "no row " << flag;
    return 0;
}

TEST(PluginOptions, ParametersAreCheckedAsTheyWillBeTyped)
{
    // Values are judged after rounding to the decimals of their field, so the cases sit just
    // either side of a rounding step. NaN and 1e300 have no integer to round to and must be
    // refused as well.
    struct Case {
        const char* flag;
        double value;
        bool accepted;
    } cases[] = {
        {"--colors", 2, true},
        {"--colors", 256, true},
        {"--colors", 1, false},
        {"--colors", 257, false},
        {"--colors", 256.4, true},  // typed as 256
        {"--colors", 256.6, false}, // typed as 257
        {"--gamma", 0.75, true},
        {"--gamma", 0.7449, false}, // typed as 0.74
        {"--gamma", 3.004, true},   // typed as 3.00
        {"--emphasis", -1.0, true},
        {"--emphasis", -1.01, false},
        {"--dark-set", 64, true}, // its widest range; the dialog narrows it
        {"--dark-set", 65, false},
        {"--red-weight", -1.0, true},
        {"--red-weight", -1.1, false},
        {"--colors", std::numeric_limits<double>::quiet_NaN(), false},
        {"--colors", 1e300, false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(CheckValue(RowOf(c.flag), c.value, &error), c.accepted)
            << c.flag << " " << c.value << ": " << error;
        if (!c.accepted) {
            // The message names the flag without its two dashes, as in "gamma: expected ". rfind
            // from position 0 can match only at the start.
            EXPECT_EQ(error.rfind(std::string(c.flag + 2) + ": expected ", 0), 0u) << error;
        }
    }
}

TEST(PluginOptions, OnlyDataOfThisTableIsTakenBack)
{
    PluginOptions options = PluginOptions::Defaults();
    options.values[size_t(RowOf("--colors"))] = 16;
    options.shading = 0;
    options.colorCompensation = false;
    options.refine = true;
    // One half is exact in float and in double, so the exact comparison below holds even if the
    // saved form is narrower.
    options.dither = 0.5;
    PluginOptions back = PluginOptions::Defaults();
    ASSERT_TRUE(RestoreOptions(SaveOptions(options), &back));
    EXPECT_EQ(back.values, options.values);
    EXPECT_EQ(back.shading, 0);
    EXPECT_FALSE(back.colorCompensation);
    EXPECT_TRUE(back.refine);
    EXPECT_EQ(back.dither, 0.5);

    // Each refusal below starts from a fresh saved copy with one field changed, so no other field
    // can be its cause.
    SavedOptions other = SaveOptions(options);
    other.rows += 1;
    PluginOptions untouched = PluginOptions::Defaults();
    EXPECT_FALSE(RestoreOptions(other, &untouched));
    // A refused restore must leave its target as it was.
    EXPECT_EQ(untouched.values, PluginOptions::Defaults().values);
    other = SaveOptions(options);
    other.shading = 3;
    EXPECT_FALSE(RestoreOptions(other, &untouched));
    other = SaveOptions(options);
    other.dither = 1.5f;
    EXPECT_FALSE(RestoreOptions(other, &untouched));
}

TEST(PluginOptions, DitherIsAStrengthFromZeroToOne)
{
    std::string error;
    for (double taken : {0.0, 0.8, 1.0})
        EXPECT_TRUE(CheckDither(taken, &error)) << taken;
    for (double refused : {-0.1, 1.01})
        EXPECT_FALSE(CheckDither(refused, &error)) << refused;
    // The text is from the last refusal, so 1.01 must stay last in the loop above.
    EXPECT_EQ(error, "dither: expected 0..1 (0: none), not 1.01");
}

TEST(PluginOptions, EveryValueIsTypedInTheDialogsUnits)
{
    PluginOptions options = PluginOptions::Defaults();
    // Values are whole numbers in the field's smallest step: with two decimals, 220 is typed as
    // "2.20", trailing zero included.
    options.values[size_t(RowOf("--gamma"))] = 220;
    const DialogRequests requests = RequestsFor(options);
    // Asserted, not expected, because the lines below index by table row.
    ASSERT_EQ(requests.values.size(), OptionFieldTable().size());
    // Fields left at their defaults are typed too, so the result does not depend on what the
    // dialog held before.
    for (const auto& value : requests.values)
        EXPECT_TRUE(value.has_value());
    EXPECT_EQ(*requests.values[size_t(RowOf("--gamma"))], "2.20");
    EXPECT_EQ(*requests.values[size_t(RowOf("--red-weight"))], "0.0");
    EXPECT_EQ(requests.shading, options.shading);
    // The request is a number, not a bool; the default, on, must arrive as 1.
    EXPECT_EQ(requests.colorCompensation, 1);
}

} // namespace
