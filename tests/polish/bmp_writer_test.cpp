/*
 * Checks the BMP writer against both its raw bytes and the matching reader. One helper makes an
 * image whose indices fit its palette; another sends it through a temporary file and returns the
 * bytes with the writer's error. The first test checks header fields, padding and palette at fixed
 * offsets, then decodes the same bytes and compares them with the source image. The second spoils
 * a valid image one way at a time, then gives a good one to a read-only descriptor.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <vector>

#include "polish/bmp_reader.h"
#include "polish/bmp_writer.h"

using namespace polish;

namespace {

// BMP header fields are little-endian; assembling them byte by byte works on any host and at
// unaligned offsets such as 2.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// The bytes WriteIndexedBmp puts in a fresh file.
std::vector<uint8_t> Written(const IndexedImage& image, Error* error)
{
    FILE* file = tmpfile();
    *error = WriteIndexedBmp(fileno(file), image);
    // The seek gives the length, and pread takes its own offset, so the position left at the end
    // doesn't matter. A failed seek or short read returns an empty vector.
    const off_t size = lseek(fileno(file), 0, SEEK_END);
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    if (!bytes.empty() &&
        pread(fileno(file), bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
        bytes.clear();
    fclose(file);
    return bytes;
}

// The modulo keeps every index below entries: with 4 entries, x = 5, y = 0 gives 35 % 4 = 3. Entry
// i has red i, so up to 256 entries are all distinct and a misplaced one shows.
IndexedImage Pattern(int32_t width, int32_t height, int entries)
{
    IndexedImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < entries; ++i)
        image.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(3 * i)});
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.indices.push_back(uint8_t((7 * x + 31 * y) % entries));
    return image;
}

} // namespace

// What the writer makes, the reader the module's output is read with gives
// back: the indices top-down, the palette (zeros past it), the resolution;
// and the header fields are the module's: 1078-byte offset, the file and
// image sizes, 256 colors used and important, zero padding.
TEST(WriteIndexedBmp, RoundTripsThroughTheReaderInTheModulesLayout)
{
    struct Case {
        const char* name;
        int32_t width, height;
        int entries;
        uint32_t ppmX, ppmY;
    };
    const Case cases[] = {
        {"one pixel, one entry", 1, 1, 1, 2834, 2834},
        {"width 3: one byte of padding", 3, 5, 2, 2834, 3779},
        {"width 4: no padding", 4, 2, 17, 11811, 11811},
        {"width 5: three bytes of padding", 5, 7, 64, 0, 0},
        {"rows across the writer's blocks", 4099, 300, 256, 2834, 2834},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexedImage image = Pattern(c.width, c.height, c.entries);
        image.horizontalPixelsPerMetre = c.ppmX;
        image.verticalPixelsPerMetre = c.ppmY;
        Error error;
        const std::vector<uint8_t> bytes = Written(image, &error);
        ASSERT_EQ(error, Error::none) << ErrorSentence(error);

        // Rows are padded to a multiple of four: width 5 gives 8, width 4099 gives 4100.
        const uint32_t rowBytes = (uint32_t(c.width) + 3) & ~3u;
        ASSERT_EQ(bytes.size(), 1078 + size_t(rowBytes) * size_t(c.height));
        EXPECT_EQ(IndexedBmpFileBytes(c.width, c.height), bytes.size());
        EXPECT_EQ(Le32(bytes, 2), bytes.size());
        EXPECT_EQ(Le32(bytes, 6), 0u); // reserved
        EXPECT_EQ(Le32(bytes, 10), 1078u);
        EXPECT_EQ(Le32(bytes, 34), rowBytes * uint32_t(c.height));
        EXPECT_EQ(Le32(bytes, 46), 256u);
        EXPECT_EQ(Le32(bytes, 50), 256u);
        for (int32_t y = 0; y < c.height; ++y)
            for (uint32_t pad = uint32_t(c.width); pad < rowBytes; ++pad)
                ASSERT_EQ(bytes[1078 + size_t(y) * rowBytes + pad], 0) << "row " << y;

        IndexedImage back;
        ASSERT_EQ(ReadIndexedBmp(bytes.data(), bytes.size(), &back), Error::none);
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_EQ(back.horizontalPixelsPerMetre, c.ppmX);
        EXPECT_EQ(back.verticalPixelsPerMetre, c.ppmY);
        EXPECT_TRUE(back.indices == image.indices);
        ASSERT_EQ(back.palette.size(), 256u);
        for (size_t i = 0; i < 256; ++i) {
            const Rgb8 expected = i < image.palette.size() ? image.palette[i] : Rgb8{0, 0, 0};
            ASSERT_EQ(back.palette[i], expected) << "entry " << i;
            // Palette entries take four bytes each from offset 54; for i = 255 this is byte 1077,
            // the last before the pixels.
            ASSERT_EQ(bytes[54 + 4 * i + 3], 0) << "entry " << i;
        }
    }
}

TEST(WriteIndexedBmp, RefusesWhatItCannotWrite)
{
    struct Case {
        const char* name;
        void (*spoil)(IndexedImage&);
        Error expected;
    };
    // The image has 24 indices and 4 entries, so index 4 is the first invalid one, and height 0
    // leaves 24 indices where none belong.
    const Case cases[] = {
        {"an index past the palette", [](IndexedImage& i) { i.indices[5] = 4; },
         Error::badParameter},
        {"257 entries", [](IndexedImage& i) { i.palette.resize(257); }, Error::badParameter},
        {"one index short", [](IndexedImage& i) { i.indices.pop_back(); }, Error::sizeMismatch},
        {"height 0", [](IndexedImage& i) { i.height = 0; }, Error::sizeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexedImage image = Pattern(6, 4, 4);
        c.spoil(image);
        Error error;
        const std::vector<uint8_t> bytes = Written(image, &error);
        EXPECT_EQ(error, c.expected) << ErrorSentence(error);
        EXPECT_TRUE(bytes.empty()) << "nothing is written for a refused image";
    }

    char path[] = "/tmp/polish-bmp-XXXXXX";
    const int created = mkstemp(path);
    ASSERT_GE(created, 0);
    close(created);
    // The descriptor from mkstemp is read-write, so the file is reopened read-only. The image is
    // valid here, leaving only the write itself to fail.
    const int readOnly = open(path, O_RDONLY);
    EXPECT_EQ(WriteIndexedBmp(readOnly, Pattern(6, 4, 4)), Error::writeFailed);
    close(readOnly);
    unlink(path);
}
