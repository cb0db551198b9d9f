/*
 * Checks the arithmetic that ties an option's integer value to its text and to scroll bar
 * requests. Values are fixed-point: the integer is the number times ten to the count of decimals.
 * Formatting and parsing are tested in opposite directions, and scrolling is tested on plain
 * 16-bit positions. The tests share no state; each loops over its own table, so a new case is one
 * more row, and a failing row does not stop the rest.
 */
#include <gtest/gtest.h>

#include "dialogs/value_controls.h"

namespace {

TEST(FormatOptionValue, TwoDecimalsWheneverThereAreDecimals)
{
    struct Case {
        int32_t value;
        int decimals;
        const char* text;
    };
    // The decimals scale the value, not the output: 40 with one decimal is 4.0 and prints as
    // "4.00", while 1234 with three is 1.234 and loses its last digit. Without decimals the
    // integer prints plainly.
    const Case cases[] = {{300, 2, "3.00"}, {75, 2, "0.75"}, {-100, 2, "-1.00"}, {29, 2, "0.29"},
                          {5, 1, "0.50"},   {40, 1, "4.00"}, {-10, 1, "-1.00"},  {256, 0, "256"},
                          {-5, 0, "-5"},    {0, 0, "0"},     {1234, 3, "1.23"}};
    for (const Case& c : cases) {
        char text[24];
        FormatOptionValue(c.value, c.decimals, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.value << " with " << c.decimals;
    }
}

TEST(ParseOptionValue, ReadsTheLeadingNumberScaledAndRounded)
{
    struct Case {
        const char* text;
        int decimals;
        int32_t value;
    };
    // With two decimals a third digit is dropped, so 1.239 gives 123, yet 0.29 must give 29
    // although 0.29 * 100 in double falls just below it. With one decimal, 0.55 scales to 5.5 and
    // rounds to 6.
    const Case cases[] = {
        // Two decimals: an entry with at most two decimals comes out exact.
        {"2.2", 2, 220},
        {"0.75", 2, 75},
        {"3", 2, 300},
        {"1.239", 2, 123},
        {"1.8", 2, 180},
        {"0.29", 2, 29},
        {"3.00x", 2, 300},
        {" 1.5", 2, 150},
        {"abc", 2, 0},
        {"", 2, 0},
        {".", 2, 0},
        {"-", 2, 0},
        {"nan", 2, 0},
        // One decimal.
        {"0.55", 1, 6},
        {"0.54", 1, 5},
        // Negative entries round symmetrically about zero.
        {"-0.55", 1, -6},
        {"-0.54", 1, -5},
        {"-1.00", 2, -100},
        {"-0.5", 2, -50},
        {"-0.01", 2, -1},
        // Too large for 32 bits: clamped, never wrapped.
        {"1e38", 2, INT32_MAX},
        {"-1e38", 2, INT32_MIN},
        {"inf", 1, INT32_MAX},
        {"-inf", 1, INT32_MIN},
        {"2.2e7", 2, INT32_MAX},
        // No decimals: the leading integer.
        {"1234567", 0, 1234567},
        {"12ab", 0, 12},
        {" 7", 0, 7},
        {"-5", 0, -5},
        {"+9", 0, 9},
        {"abc", 0, 0},
        {"", 0, 0},
        {"2.9", 0, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseOptionValue(c.text, c.decimals), c.value)
            << "\"" << c.text << "\" with " << c.decimals;
}

TEST(ScrolledValue, EveryRequestWithinTheBounds)
{
    struct Case {
        int position;
        int16_t minimum, maximum;
        unsigned code;
        unsigned thumb;
        int16_t value;
    };
    // A page is ten steps, cut off at the bounds: 30 goes to 20, but 5 would reach -5 and stops at
    // 1. An unknown code, such as 9, keeps the position.
    const Case cases[] = {
        {255, 192, 255, kSbLineDown, 0, 255}, // right arrow at the end stays
        {200, 192, 255, kSbLineDown, 0, 201},
        {200, 192, 255, kSbLineUp, 0, 199},
        {192, 192, 255, kSbLineUp, 0, 192},
        {5, 1, 64, kSbPageUp, 0, 1}, // page left near the start
        {30, 1, 64, kSbPageUp, 0, 20},
        {60, 1, 64, kSbPageDown, 0, 64},
        {30, 1, 64, kSbPageDown, 0, 40},
        {10, 1, 64, kSbThumbPosition, 37, 37}, // thumb released
        {10, 1, 64, kSbThumbTrack, 37, 37},
        {10, 1, 64, kSbThumbTrack, 99, 64},
        {0, -100, 100, kSbThumbTrack, 0xFFCE, -50}, // the thumb word is signed
        {0, -100, 100, kSbTop, 0, -100},
        {2, 2, 256, kSbBottom, 0, 256},
        {77, 2, 256, kSbEndScroll, 0, 77}, // the current position
        {77, 2, 256, 9, 0, 77},
        // Signed 16-bit steps wrap before the bounds apply.
        {32767, -32768, 32767, kSbLineDown, 0, -32768},
        {-32768, -32768, 32767, kSbLineUp, 0, 32767},
        {-32768, -100, 100, kSbLineUp, 0, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrolledValue(c.position, c.maximum, c.minimum, MakeWordPair(c.code, c.thumb)),
                  c.value)
            << "code " << c.code << " at " << c.position << " in " << c.minimum << ".."
            << c.maximum;
}

} // namespace
