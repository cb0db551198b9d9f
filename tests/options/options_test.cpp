#include <gtest/gtest.h>

#include <string.h>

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

} // namespace
