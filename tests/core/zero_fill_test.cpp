#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "core/zero_fill.h"

namespace {

// Every length up to a few blocks of sixty-four, at every offset within
// sixteen bytes: exactly the bytes asked for become zero, and the bytes
// around them keep what they held.
TEST(ZeroFill, ClearsExactlyTheBytesAskedForAtAnyOffset)
{
    const size_t kMargin = 32;
    for (size_t offset = 0; offset < 16; ++offset)
        for (size_t length = 0; length <= 200; ++length) {
            std::vector<uint8_t> buffer(offset + length + kMargin, 0xA5);
            ZeroFill(buffer.data() + offset, length);
            for (size_t k = 0; k < buffer.size(); ++k) {
                const uint8_t expected = k >= offset && k < offset + length ? 0 : 0xA5;
                if (buffer[k] != expected)
                    FAIL() << "offset " << offset << ", length " << length << ": byte " << k;
            }
        }
}

} // namespace
