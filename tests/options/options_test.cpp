/*
 * Checks how an options record gets its defaults and how damaged values are brought back into
 * range. Both tests build whole records, pass them through the options functions and compare field
 * by field, walking the record from inputGamma as a run of 16-bit values. That walk needs the
 * fields to stay adjacent and in their present order.
 */
#include <string.h>

#include <gtest/gtest.h>

#include "options/options.h"

namespace {

TEST(SetDefaultOptions, WritesTheDefaultsAndKeepsTheUndefinedFlagBits)
{
    struct Case {
        uint16_t before, after;
    };
    // Only the low byte of the flags is replaced, by 0x56: 0x12A9 keeps its 0x12 and becomes
    // 0x1256.
    for (Case c : {Case{0xFFFF, 0xFF56}, Case{0x0000, 0x0056}, Case{0x12A9, 0x1256}}) {
        OptionsRecord options;
        // Each 16-bit field starts as 0x7B7B, which is none of the defaults, so a field left
        // unwritten shows up.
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

} // namespace

namespace {

// Every record a dialog can make passes unchanged; each field of a damaged
// record is brought to the nearest value the dialogs offer.
TEST(OptionsInDialogRanges, KeepsDialogRecordsAndBringsDamagedFieldsIntoRange)
{
    OptionsRecord defaults;
    SetDefaultOptions(&defaults);
    OptionsRecord lowest = {75, 75, -100,           1, 1, 1, 192, 224, 224, 0, 192, -10,
                            0,  2,  int16_t(0xFFFF)};
    OptionsRecord highest = {300, 300, 100, 64, 32, 32, 255, 255, 255, 64, 255, 30, 40, 256, 3};
    for (const OptionsRecord& kept : {defaults, lowest, highest}) {
        const OptionsRecord out = OptionsInDialogRanges(kept);
        // Compares the whole record, so the flags must pass unchanged as well.
        EXPECT_EQ(memcmp(&out, &kept, sizeof out), 0);
    }

    struct Case {
        OptionsRecord in, out;
    };
    // The first row lies below the ranges and the second above them, often by just one, as 301
    // becoming 300. The last value of each row, the flags, comes through as it was.
    const Case cases[] = {
        {{0, 0, -32768, 0, 0, 0, 0, 0, 0, -1, 0, -32768, -1, 0, 0x56},
         {75, 75, -100, 1, 1, 1, 192, 224, 224, 0, 192, -10, 0, 2, 0x56}},
        {{32767, 301, 101, 65, 33, 33, 256, 32767, 256, 65, 256, 31, 41, 257, int16_t(0xFFFF)},
         {300, 300, 100, 64, 32, 32, 255, 255, 255, 64, 255, 30, 40, 256, int16_t(0xFFFF)}},
        // A set point past its threshold but inside its widest range stays.
        {{100, 100, 0, 1, 16, 16, 255, 240, 240, 90, 150, 0, 0, 1, 0x56},
         {100, 100, 0, 1, 16, 16, 255, 240, 240, 64, 192, 0, 0, 2, 0x56}},
    };
    for (const Case& c : cases) {
        const OptionsRecord out = OptionsInDialogRanges(c.in);
        const int16_t* got = &out.inputGamma;
        const int16_t* wanted = &c.out.inputGamma;
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(got[i], wanted[i]) << "field " << i + 1;
    }
}

} // namespace
