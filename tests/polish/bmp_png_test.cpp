/*
 * Checks both ends of the conversion from an 8-bit BMP to a palette PNG. The reader's tests build
 * a valid BMP in memory, then either compare the decoded image with the formulas that made it or
 * spoil one property and expect a particular error. The writer's tests send images through a
 * temporary file and decode the result with libpng, so the writer is not judged by its own code.
 * Colors and indices follow simple formulas throughout, which lets each pixel be checked without
 * stored sample files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "polish/bmp_reader.h"
#include "polish/png_writer.h"

using namespace polish;

namespace {

// Overwrites four bytes in place, lowest first, so the vector must already reach at + 4. The value
// 2835, 0x0B13, is stored as 13 0B 00 00.
void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}
void PutLe16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

// The module's layout: headers, 256 BGR0 entries, rows bottom-up padded to
// four bytes.  Entry i is (i, 255 - i, 3i); pixel (x, y) is index
// (7x + 31y) mod 256.
std::vector<uint8_t> ModuleBmp(int32_t width, int32_t height)
{
    // Rounds up to a multiple of four: width 5 gives 8 bytes a row, width 4 stays at 4.
    const uint32_t rowBytes = (uint32_t(width) + 3) & ~3u;
    // The pixels start at 1078 = 14 bytes of file header + 40 of info header + 256 entries of 4.
    // Filling with zeros also sets the row padding, the fourth byte of each entry and the
    // compression field.
    std::vector<uint8_t> bytes(1078 + rowBytes * uint32_t(height), 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLe32(bytes, 2, uint32_t(bytes.size()));
    PutLe32(bytes, 10, 1078);
    PutLe32(bytes, 14, 40);
    PutLe32(bytes, 18, uint32_t(width));
    PutLe32(bytes, 22, uint32_t(height));
    PutLe16(bytes, 26, 1);
    PutLe16(bytes, 28, 8);
    PutLe32(bytes, 34, rowBytes * uint32_t(height));
    PutLe32(bytes, 38, 2835);
    PutLe32(bytes, 42, 3780);
    PutLe32(bytes, 46, 256);
    PutLe32(bytes, 50, 256);
    // Entries are stored blue, green, red, so the 3i of the blue channel comes first. It wraps at
    // 256: entry 100 has blue 300 - 256 = 44.
    for (int i = 0; i < 256; ++i) {
        bytes[54 + 4 * size_t(i)] = uint8_t(3 * i);
        bytes[55 + 4 * size_t(i)] = uint8_t(255 - i);
        bytes[56 + 4 * size_t(i)] = uint8_t(i);
    }
    // The last row is stored first. With height 3, row 0 lies two rows past offset 1078 and row 2
    // right at it.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bytes[1078 + size_t(height - 1 - y) * rowBytes + size_t(x)] =
                uint8_t((7 * x + 31 * y) % 256);
    return bytes;
}

// The -1 defaults are values no PNG has, so a field that was never read can't pass for a real one.
struct Png {
    int colorType = -1, bitDepth = -1, paletteEntries = 0;
    bool hasPhys = false;
    png_uint_32 physX = 0, physY = 0;
    int physUnit = -1;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The position in a byte vector that libpng reads from. The vector is only pointed at and must
// outlive the decoding.
struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at;
};

// Decodes with libpng, an implementation of its own, expanding the
// palette to RGB.
bool DecodePng(const std::vector<uint8_t>& bytes, Png* png)
{
    png_structp read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(read);
    // With no error handler given, libpng reports a failure in the calls below by jumping back
    // here, where its structures are freed.
    if (setjmp(png_jmpbuf(read))) {
        png_destroy_read_struct(&read, &info, nullptr);
        return false;
    }
    Reader reader{&bytes, 0};
    // libpng expects exactly the length it asks for, so a short source has to end in png_error,
    // which does not return.
    png_set_read_fn(read, &reader, [](png_structp p, png_bytep out, png_size_t length) {
        Reader* r = static_cast<Reader*>(png_get_io_ptr(p));
        if (r->at + length > r->bytes->size())
            png_error(p, "truncated");
        memcpy(out, r->bytes->data() + r->at, length);
        r->at += length;
    });
    png_read_info(read, info);
    png->width = png_get_image_width(read, info);
    png->height = png_get_image_height(read, info);
    // Taken before the palette expansion is requested, so these describe the file as written and
    // not the RGB output.
    png->colorType = png_get_color_type(read, info);
    png->bitDepth = png_get_bit_depth(read, info);
    png_colorp palette = nullptr;
    png_get_PLTE(read, info, &palette, &png->paletteEntries);
    int unit = 0;
    png->hasPhys = png_get_pHYs(read, info, &png->physX, &png->physY, &unit) != 0;
    png->physUnit = unit;
    // Transformations have to be set after png_read_info and before png_read_update_info. This one
    // makes each pixel three bytes, which the buffer size and row pointers below count on.
    png_set_palette_to_rgb(read);
    png_read_update_info(read, info);
    png->rgb.resize(size_t(png->width) * png->height * 3);
    std::vector<png_bytep> rows(png->height);
    for (uint32_t y = 0; y < png->height; ++y)
        rows[y] = png->rgb.data() + size_t(y) * png->width * 3;
    png_read_image(read, rows.data());
    // Reads on to the end chunk, so a file damaged after its pixels fails too.
    png_read_end(read, nullptr);
    png_destroy_read_struct(&read, &info, nullptr);
    return true;
}

// Returns what the writer left in a temporary file, which disappears when closed. The writer's
// result goes to error, and an empty vector is returned if the bytes can't be read back in full.
std::vector<uint8_t> WrittenBytes(const IndexedImage& image, Error* error, int threads = 0)
{
    FILE* file = tmpfile();
    *error = WriteIndexedPng(fileno(file), image, threads);
    // The writer works on the descriptor, past the stream's buffer, so the size comes from seeking
    // the descriptor to its end.
    std::vector<uint8_t> bytes(size_t(ftell(file) < 0 ? 0 : lseek(fileno(file), 0, SEEK_END)));
    lseek(fileno(file), 0, SEEK_SET);
    if (!bytes.empty() && read(fileno(file), bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        bytes.clear();
    fclose(file);
    return bytes;
}

} // namespace

TEST(ReadIndexedBmp, ReadsTheModulesLayoutTopDown)
{
    // These widths need 3, 1, 0, 3 and 2 bytes of row padding, so every possible amount is
    // covered.
    for (int32_t width : {1, 3, 4, 5, 130}) {
        SCOPED_TRACE(width);
        const int32_t height = 3;
        const std::vector<uint8_t> bytes = ModuleBmp(width, height);
        IndexedImage image;
        ASSERT_EQ(ReadIndexedBmp(bytes.data(), bytes.size(), &image), Error::none);
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        EXPECT_EQ(image.horizontalPixelsPerMetre, 2835u);
        EXPECT_EQ(image.verticalPixelsPerMetre, 3780u);
        ASSERT_EQ(image.palette.size(), 256u);
        EXPECT_EQ(image.palette[10], (Rgb8{10, 245, 30}));
        // The file holds the rows bottom-up, so matching the formula by y shows that the reader
        // turned them over and dropped the padding.
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                ASSERT_EQ(image.indices[size_t(y) * size_t(width) + size_t(x)],
                          (7 * x + 31 * y) % 256);
    }
}

TEST(ReadIndexedBmp, RefusesWhatIsNotTheModulesLayout)
{
    struct Case {
        const char* name;
        void (*spoil)(std::vector<uint8_t>&);
        Error expected;
    };
    // Each case spoils one thing in a valid 5 by 4 file of 1078 + 4 * 8 = 1110 bytes. The last two
    // guard against overflow: offset 0xFFFFFFF0 plus 32 bytes of pixels would wrap to 16 in 32
    // bits and seem to fit.
    const Case cases[] = {
        {"shorter than the headers", [](std::vector<uint8_t>& b) { b.resize(40); },
         Error::bmpTooShort},
        {"not BM", [](std::vector<uint8_t>& b) { b[1] = 'A'; }, Error::bmpNotABitmap},
        {"a 108-byte info header", [](std::vector<uint8_t>& b) { PutLe32(b, 14, 108); },
         Error::bmpHeaderUnsupported},
        {"two planes", [](std::vector<uint8_t>& b) { PutLe16(b, 26, 2); },
         Error::bmpHeaderUnsupported},
        {"width 0", [](std::vector<uint8_t>& b) { PutLe32(b, 18, 0); }, Error::bmpBadDimensions},
        {"top-down rows", [](std::vector<uint8_t>& b) { PutLe32(b, 22, uint32_t(-2)); },
         Error::bmpBadDimensions},
        {"24 bits a pixel", [](std::vector<uint8_t>& b) { PutLe16(b, 28, 24); },
         Error::bmpNotEightBit},
        {"RLE8", [](std::vector<uint8_t>& b) { PutLe32(b, 30, 1); }, Error::bmpCompressed},
        {"16 colors used", [](std::vector<uint8_t>& b) { PutLe32(b, 46, 16); },
         Error::bmpColorTableNot256},
        {"pixels where the table is", [](std::vector<uint8_t>& b) { PutLe32(b, 10, 54); },
         Error::bmpColorTableNot256},
        {"table cut short", [](std::vector<uint8_t>& b) { b.resize(600); }, Error::bmpTooShort},
        {"last row cut short", [](std::vector<uint8_t>& b) { b.pop_back(); },
         Error::bmpPixelsOutsideFile},
        {"pixel offset past the end", [](std::vector<uint8_t>& b) { PutLe32(b, 10, 0xFFFFFFF0u); },
         Error::bmpPixelsOutsideFile},
        {"height past the file", [](std::vector<uint8_t>& b) { PutLe32(b, 22, 0x7FFFFFFF); },
         Error::bmpPixelsOutsideFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = ModuleBmp(5, 4);
        c.spoil(bytes);
        IndexedImage image;
        const Error error = ReadIndexedBmp(bytes.data(), bytes.size(), &image);
        EXPECT_EQ(error, c.expected) << ErrorSentence(error);
        // A refusal must not carry the sentence that stands for success.
        EXPECT_STRNE(ErrorSentence(error), ErrorSentence(Error::none));
    }
}

// The PNG, decoded by libpng, is palette[index] at every pixel, with a
// PLTE of the used entries and the resolution in pixels per metre; images
// of many rows are deflated in pieces, the same bytes on any number of
// threads.
TEST(WriteIndexedPng, DecodesToThePaletteColorsOfTheIndices)
{
    struct Case {
        const char* name;
        int32_t width, height;
        int used; // indices 0..used-1
        uint32_t ppmX, ppmY;
    };
    const Case cases[] = {
        {"one pixel, one entry", 1, 1, 1, 2835, 2835},
        {"odd width, 17 entries", 33, 7, 17, 2835, 3780},
        {"all 256 entries", 64, 16, 256, 11811, 11811},
        {"no resolution", 5, 5, 3, 0, 0},
        {"five pieces, the last short", 1500, 801, 200, 2835, 2835},
        {"rows longer than a piece", 300000, 3, 256, 2835, 2835},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexedImage image;
        image.width = c.width;
        image.height = c.height;
        image.horizontalPixelsPerMetre = c.ppmX;
        image.verticalPixelsPerMetre = c.ppmY;
        // The palette always has 256 entries, so the writer itself must cut it down to the used
        // ones.
        for (int i = 0; i < 256; ++i)
            image.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(3 * i)});
        // In the 17-entry case pixel 10 gets index 70 mod 17 = 2, the color (2, 253, 6).
        for (int32_t p = 0; p < c.width * c.height; ++p)
            image.indices.push_back(uint8_t(p * 7 % c.used));
        // Makes sure the highest index occurs, as the expected palette size depends on it. In the
        // 5 by 5 image the last pixel would otherwise be 168 mod 3 = 0.
        image.indices.back() = uint8_t(c.used - 1);

        Error error;
        // The file written with one thread is the reference that the runs with 3 and 8 threads
        // must equal byte for byte.
        const std::vector<uint8_t> bytes = WrittenBytes(image, &error, 1);
        ASSERT_EQ(error, Error::none) << ErrorSentence(error);
        for (int threads : {3, 8}) {
            EXPECT_EQ(WrittenBytes(image, &error, threads), bytes) << threads << " threads";
            EXPECT_EQ(error, Error::none);
        }
        Png png;
        ASSERT_TRUE(DecodePng(bytes, &png));
        EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(png.bitDepth, 8);
        EXPECT_EQ(png.paletteEntries, c.used);
        EXPECT_EQ(png.hasPhys, c.ppmX != 0);
        if (png.hasPhys) {
            EXPECT_EQ(png.physX, c.ppmX);
            EXPECT_EQ(png.physY, c.ppmY);
            EXPECT_EQ(png.physUnit, PNG_RESOLUTION_METER);
        }
        // A wrong size has to stop the test here, because the loop below indexes the decoded
        // pixels by the image's own count.
        ASSERT_EQ(png.width, uint32_t(c.width));
        ASSERT_EQ(png.height, uint32_t(c.height));
        for (size_t p = 0; p < image.indices.size(); ++p) {
            const Rgb8 expected = image.palette[image.indices[p]];
            ASSERT_EQ((Rgb8{png.rgb[3 * p], png.rgb[3 * p + 1], png.rgb[3 * p + 2]}), expected)
                << "pixel " << p;
        }
    }
}

TEST(WriteIndexedPng, ReportsAFailedWriteAndAMismatchedImage)
{
    IndexedImage image;
    image.width = 4;
    image.height = 4;
    image.palette = {{1, 2, 3}, {4, 5, 6}};
    image.indices.assign(16, 1);

    char path[] = "/tmp/polish-png-XXXXXX";
    const int created = mkstemp(path);
    ASSERT_GE(created, 0);
    close(created);
    // mkstemp opens for writing, so the file is opened again read-only to make the writer's output
    // fail.
    const int readOnly = open(path, O_RDONLY);
    EXPECT_EQ(WriteIndexedPng(readOnly, image), Error::writeFailed);
    close(readOnly);
    unlink(path);

    IndexedImage pastPalette = image;
    // Two palette entries allow indices 0 and 1, so 2 is the first one past the end.
    pastPalette.indices[5] = 2;
    Error error;
    WrittenBytes(pastPalette, &error);
    EXPECT_EQ(error, Error::badParameter);

    IndexedImage shortIndices = image;
    // Leaves 15 indices for 16 pixels, which is reported apart from a bad index value.
    shortIndices.indices.pop_back();
    WrittenBytes(shortIndices, &error);
    EXPECT_EQ(error, Error::sizeMismatch);
}
