/*
 * Writes images through the header, palette and pixel steps into a temporary file, then checks the
 * bytes read back. MakeImage fills the pixel plane, the palette block and the image record
 * pointing to both, so it runs before any of the steps. WrittenBytes closes the output file, so
 * further writing needs a new Open. Expected sizes rest on one layout: 14 bytes of file header, 40
 * of info header and 1024 of color table put the first pixel row at offset 1078. Failure cases
 * inject faults with SetWriteFaults and compare write counts and live memory blocks before and
 * after.
 */
#include "bmp/bmp_writer.h"

#include <string.h>

#include <vector>

#include "tests/bmp/bmp_test_support.h"
#include "tests/support/case_name.h"
#include "tests/support/test_memory.h"

namespace {

// An image whose pixel k has the index (k x 37 + 11) mod 256, so every pixel
// of a small image has its own index.
uint8_t IndexOfPixel(size_t k)
{
    // 37 shares no factor with 256, so values repeat only after 256 pixels: pixel 0 gives 11,
    // pixel 7 gives 270 - 256 = 14, and pixel 256 gives 11 again.
    return uint8_t((k * 37 + 11) % 256);
}

// Rows of palette indices copied from one plane of them, row r at
// r x width.
class IndexPlane final : public IndexedRows {
public:
    void Write(int32_t first, int32_t count, uint8_t* indices, ptrdiff_t stride) const override
    {
        // Output rows lie stride bytes apart, which may differ from the width. Only width bytes of
        // each are set, so any padding is left to the caller.
        for (int32_t k = 0; k < count; ++k)
            memcpy(indices + k * stride, plane.data() + size_t(first + k) * size_t(width),
                   size_t(width));
    }

    std::vector<uint8_t> plane;
    int32_t width = 0;
};

class BmpWriter : public OpenOutput {
protected:
    // The image record points into this block, so it is released only with the fixture, after the
    // test body and TearDown.
    ~BmpWriter() override { memory.Free(palette); }

    // Call this once per test: a second call would overwrite the only pointer to the first palette
    // block.
    void MakeImage(int16_t width, int16_t height, int16_t colorCount = 256)
    {
        const size_t n = size_t(width) * size_t(height);
        rows.width = width;
        rows.plane.resize(n);
        for (size_t k = 0; k < n; ++k)
            rows.plane[k] = IndexOfPixel(k);

        // One block holds three planes of colorCount bytes. With 16 colors, red starts at 0, green
        // at 16 and blue at 32.
        palette = static_cast<uint8_t*>(memory.Allocate(3, uint32_t(colorCount)));
        ASSERT_NE(palette, nullptr);
        for (int i = 0; i < colorCount; ++i) {
            // The channels follow different patterns so that a swapped channel shows up: entry 15
            // is red 15, green 240, blue 85.
            palette[i] = uint8_t(i);
            palette[colorCount + i] = uint8_t(255 - i);
            palette[2 * colorCount + i] = uint8_t(i ^ 0x5A);
        }

        image.width = width;
        image.height = height;
        // Resolutions are 16.16 fixed point, so the whole number of pixels per inch sits in the
        // upper half.
        image.horizontalResolution = 72 << 16;
        image.verticalResolution = 72 << 16;
        image.palette =
            BmpPalette{colorCount, palette, palette + colorCount, palette + 2 * colorCount};
        image.rows = &rows;
    }

    // The three steps as the export run takes them: each only after the
    // one before succeeded.
    OSErr WriteAll()
    {
        OSErr result = WriteBmpHeaders(file(), image);
        if (result == noErr)
            result = WriteBmpPalette(file(), image);
        if (result == noErr)
            result = WriteBmpPixels(file(), image, memory);
        return result;
    }
    // Asks for the handle on every call, so it follows the file when a test closes and reopens it.
    OutputFileHandle file() { return Output()->handle; }

    TestMemory memory;
    IndexPlane rows;
    uint8_t* palette = nullptr; // red, green, blue of colorCount entries each
    BmpImage image{};
};

TEST(BmpRowBytes, RoundsUpToAMultipleOfFour)
{
    // The widths lie on both sides of a multiple of four: 4 stays 4 while 5 becomes 8. The last is
    // the largest int16_t width.
    const int32_t widths[] = {1, 2, 3, 4, 5, 8, 9, 32767};
    const uint32_t rows[] = {4, 4, 4, 4, 8, 8, 12, 32768};
    for (size_t i = 0; i < sizeof widths / sizeof widths[0]; ++i)
        EXPECT_EQ(BmpRowBytes(widths[i]), rows[i]) << widths[i];
}

struct ImageCase {
    int16_t width, height;
    // rowBytes includes the padding, and fileSize is 1078 + rowBytes x height: for 3x2 that is
    // 1078 + 4 x 2 = 1086.
    uint32_t rowBytes, fileSize;
};

// GoogleTest finds this overload by argument type and uses it to show the parameter in failure
// messages.
void PrintTo(const ImageCase& c, std::ostream* out)
{
    *out << c.width << "x" << c.height;
}

// WithParamInterface adds the parameter to a fixture that already derives from Test; TestWithParam
// would bring in a second Test base.
class BmpWriterImage : public BmpWriter, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(BmpWriterImage, WritesHeadersTableAndBottomUpRowsWithZeroPadding)
{
    const ImageCase& c = GetParam();
    MakeImage(c.width, c.height);
    EXPECT_EQ(WriteAll(), noErr);
    const std::vector<unsigned char> file = WrittenBytes();
    // This must stop the test on a mismatch, because the checks below index the vector without
    // bounds checks of their own.
    ASSERT_EQ(file.size(), c.fileSize);

    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Le32(file, 2), c.fileSize);
    EXPECT_EQ(Le16(file, 6), 0);
    EXPECT_EQ(Le16(file, 8), 0);
    EXPECT_EQ(Le32(file, 10), 1078u);
    EXPECT_EQ(Le32(file, 14), 40u);
    EXPECT_EQ(Le32(file, 18), uint32_t(c.width));
    // A positive height is what marks the rows as stored bottom-up in a BMP.
    EXPECT_EQ(Le32(file, 22), uint32_t(c.height));
    EXPECT_EQ(Le16(file, 26), 1);
    EXPECT_EQ(Le16(file, 28), 8);
    EXPECT_EQ(Le32(file, 30), 0u);
    EXPECT_EQ(Le32(file, 34), c.rowBytes * uint32_t(c.height));
    // 72 pixels per inch x 39 = 2808 pixels per meter, for both directions.
    EXPECT_EQ(Le32(file, 38), 2808u);
    EXPECT_EQ(Le32(file, 42), 2808u);
    EXPECT_EQ(Le32(file, 46), 256u);
    EXPECT_EQ(Le32(file, 50), 256u);
    for (int i = 0; i < 256; ++i) {
        // A table entry is four bytes in the order blue, green, red, zero, unlike the red-first
        // planes of the palette.
        const size_t at = 54 + 4 * size_t(i);
        ASSERT_EQ(file[at + 0], uint8_t(i ^ 0x5A)) << i;
        ASSERT_EQ(file[at + 1], uint8_t(255 - i)) << i;
        ASSERT_EQ(file[at + 2], uint8_t(i)) << i;
        ASSERT_EQ(file[at + 3], 0) << i;
    }
    // File row j holds image row height - 1 - j.
    for (int j = 0; j < c.height; ++j) {
        const int r = c.height - 1 - j;
        const size_t rowStart = 1078 + size_t(j) * c.rowBytes;
        // Runs to rowBytes rather than the width so that padding is checked too: at width 5, bytes
        // 5 to 7 must be zero.
        for (uint32_t x = 0; x < c.rowBytes; ++x) {
            const unsigned expected = x < uint32_t(c.width) ? IndexOfPixel(size_t(r) * c.width + x)
                                                            : 0u;
            ASSERT_EQ(file[rowStart + x], expected) << "file row " << j << " byte " << x;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BmpWriterImage,
                         ::testing::Values(ImageCase{1, 1, 4, 1082}, ImageCase{3, 2, 4, 1086},
                                           ImageCase{5, 3, 8, 1078 + 24},
                                           ImageCase{8, 2, 8, 1078 + 16},
                                           ImageCase{300, 7, 300, 1078 + 2100}),
                         [](const ::testing::TestParamInfo<ImageCase>& tested) {
                             // Test names allow only letters, digits and underscores, so the sizes
                             // are joined with an x.
                             return std::to_string(tested.param.width) + "x" +
                                    std::to_string(tested.param.height);
                         });

TEST_F(BmpWriter, TheSecondImageRowOfAThreeByTwoImageIsWrittenFirst)
{
    MakeImage(3, 2);
    ASSERT_EQ(WriteAll(), noErr);
    const std::vector<unsigned char> file = WrittenBytes();
    ASSERT_EQ(file.size(), 1086u);
    // Spelled out by hand, without the row arithmetic of the parameterized test: 122, 159, 196, 0
    // and then 11, 48, 85, 0.
    const unsigned char expected[8] = {IndexOfPixel(3), IndexOfPixel(4), IndexOfPixel(5), 0,
                                       IndexOfPixel(0), IndexOfPixel(1), IndexOfPixel(2), 0};
    EXPECT_EQ(memcmp(file.data() + 1078, expected, 8), 0);
}

TEST_F(BmpWriter, EntriesPastTheColorCountAreZeroAndColorsUsedStays256)
{
    MakeImage(2, 2, 16);
    ASSERT_EQ(WriteAll(), noErr);
    const std::vector<unsigned char> file = WrittenBytes();
    ASSERT_EQ(file.size(), 1086u);
    EXPECT_EQ(Le32(file, 46), 256u);
    EXPECT_EQ(Le32(file, 50), 256u);
    EXPECT_EQ(file[54 + 4 * 15 + 2], 15); // the last entry in use: red 15
    // The table keeps its full 1024 bytes, so entries 16 to 255, offsets 118 to 1077, must be
    // present and zero.
    for (size_t at = 54 + 4 * 16; at < 1078; ++at)
        ASSERT_EQ(file[at], 0) << at;
}

TEST_F(BmpWriter, ResolutionsArePixelsPerInchTimes39WithTheFractionDropped)
{
    struct Resolution {
        Fixed horizontal, vertical;
        uint32_t horizontalField, verticalField;
    };
    // The raw fixed-point value of 32767 ppi times 39 does not fit in 32 bits, so the last case
    // also catches a product computed too narrowly.
    const Resolution cases[] = {
        {72 << 16, 300 << 16, 2808, 11700},
        {1200 << 16, 72 << 16, 46800, 2808},
        {(72 << 16) + 0x8000, 1 << 16, 2827, 39},   // 72.5 ppi: 2827.5 cut to 2827
        {32767 << 16, 9600 << 16, 1277913, 374400}, // wide enough for every host value
    };
    MakeImage(1, 1);
    for (const Resolution& c : cases) {
        image.horizontalResolution = c.horizontal;
        image.verticalResolution = c.vertical;
        // WrittenBytes closed the file of the case before, and each case needs a fresh one for the
        // 54-byte check to see its headers alone.
        CloseOutputFile(Record(), Output(), true);
        Open();
        ASSERT_EQ(WriteBmpHeaders(file(), image), noErr);
        const std::vector<unsigned char> file = WrittenBytes();
        ASSERT_EQ(file.size(), 54u);
        EXPECT_EQ(Le32(file, 38), c.horizontalField) << c.horizontal;
        EXPECT_EQ(Le32(file, 42), c.verticalField) << c.vertical;
    }
}

TEST_F(BmpWriter, WriteBlockWritesTheLowSixteenBitsOfTheCountAndStoresWhatWasWritten)
{
    // Larger than 65541, so even a write that used the full count would stay inside the buffer.
    std::vector<unsigned char> buffer(70000, 0x3C);
    uint32_t count = 0x00010005; // 65541: five bytes
    EXPECT_EQ(WriteBlock(file(), &count, buffer.data()), noErr);
    EXPECT_EQ(count, 5u);
    // The count is both input and output, so it has to be set again before each call.
    count = 0xFFFF;
    EXPECT_EQ(WriteBlock(file(), &count, buffer.data()), noErr);
    EXPECT_EQ(count, 65535u);

    // The room is counted from this call: 65540 bytes are already in the file, and three more
    // still fit.
    SetWriteFaults(0, 3); // the disk has room for three bytes
    count = 8;
    EXPECT_EQ(WriteBlock(file(), &count, buffer.data()), writErr);
    EXPECT_EQ(count, 3u);
    count = 8;
    EXPECT_EQ(WriteBlock(file(), &count, buffer.data()), writErr);
    EXPECT_EQ(count, 0u);
    SetWriteFaults(0, -1);

    // The three bytes of the partly failed write stay in the file.
    EXPECT_EQ(WrittenBytes().size(), 5u + 65535u + 3u);
    count = 4;
    EXPECT_EQ(WriteBlock(0, &count, buffer.data()), writErr) << "no file";
}

// Where the writing fails and what must then be in the file.
struct WriteFailure {
    const char* name;
    // Counted from 1: file header, info header, color table, then one write per row, so 5 is the
    // second row.
    int failingWrite;  // 0: none
    int64_t diskBytes; // -1: no limit
    bool refuseRowBuffer;
    OSErr result;
    size_t fileSize;
    // The failing write is counted too, and nothing may be asked for after it.
    int64_t writes; // writes asked for in all
};

void PrintTo(const WriteFailure& c, std::ostream* out)
{
    *out << c.name;
}

class BmpWriterFailure : public BmpWriter, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(BmpWriterFailure, StopsAtTheFirstFailureAndReleasesTheRowBuffer)
{
    const WriteFailure& c = GetParam();
    MakeImage(5, 4); // rows of 8 bytes
    SetWriteFaults(c.failingWrite, c.diskBytes);
    // Set after MakeImage, so that the palette's allocation is not the one refused.
    if (c.refuseRowBuffer)
        memory.refuseRequest = 1;
    const int64_t writesBefore = WriteCalls();
    // The palette is already allocated and stays so; comparing with this count leaves it out of
    // the leak check.
    const int liveBefore = memory.LiveBlocks();

    EXPECT_EQ(WriteAll(), c.result);
    EXPECT_EQ(WriteCalls() - writesBefore, c.writes);
    EXPECT_EQ(memory.LiveBlocks(), liveBefore) << "the row buffer must be given back";
    SetWriteFaults(0, -1);
    EXPECT_EQ(WrittenBytes().size(), c.fileSize);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BmpWriterFailure,
    ::testing::Values(
        WriteFailure{"FileHeader", 1, -1, false, writErr, 0, 1},
        WriteFailure{"InfoHeader", 2, -1, false, writErr, 14, 2},
        WriteFailure{"ColorTable", 3, -1, false, writErr, 54, 3},
        WriteFailure{"SecondRow", 5, -1, false, writErr, 1078 + 8, 5},
        WriteFailure{"DiskFullInTheFirstRow", 0, 1078 + 3, false, writErr, 1078 + 3, 4},
        WriteFailure{"DiskFullAfterTwoRows", 0, 1078 + 16, false, writErr, 1078 + 16, 6},
        WriteFailure{"NoRowBuffer", 0, -1, true, memFullErr, 1078, 3},
        WriteFailure{"NoFailure", 0, -1, false, noErr, 1078 + 32, 7}),
    NamedCase());

// An image of more rows than a block of the row buffer holds: rows are
// looked up a block ahead of the writing, on each number of threads, and
// still come out bottom-up, each from the cell map, up to the first failed
// write.
struct BlockCase {
    const char* name;
    int threads;
    int failingWrite; // 0: none; the rows' writes are 4 and on
};

void PrintTo(const BlockCase& c, std::ostream* out)
{
    *out << c.name;
}

class BmpWriterBlocks : public BmpWriter, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BmpWriterBlocks, RowsOfSeveralBlocksComeOutInOrderUpToTheFirstFailedWrite)
{
    const BlockCase& c = GetParam();
    const int16_t width = 16384, height = 600; // blocks of 256 rows: 256, 256, 88
    // MakeImage's pattern would make all rows equal here, since 16384 x 37 is a multiple of 256,
    // and a misplaced row would go unnoticed. The loop below therefore replaces it. The width is a
    // multiple of four, so rows have no padding.
    MakeImage(width, height);
    // Indices that move from row to row, so that no two nearby rows are
    // alike.
    for (size_t k = 0; k < rows.plane.size(); ++k) {
        const size_t r = k / size_t(width), x = k % size_t(width);
        // The first pixel of row 0 becomes 0 and that of row 1 becomes 1 x 7 + 0 + 2 x 29 = 65.
        // Larger sums wrap to eight bits.
        rows.plane[k] =
            uint8_t(((x + r) % 128) * 7 + ((x / 128 + r / 3) % 32) * 13 + ((x + 2 * r) % 32) * 29);
    }
    SetWriteFaults(c.failingWrite, -1);
    const int64_t writesBefore = WriteCalls();
    const int liveBefore = memory.LiveBlocks();

    // The steps of WriteAll are repeated here because the pixel step needs the thread count.
    OSErr result = WriteBmpHeaders(file(), image);
    if (result == noErr)
        result = WriteBmpPalette(file(), image);
    if (result == noErr)
        result = WriteBmpPixels(file(), image, memory, c.threads);

    // Three writes come before the rows and the failing one adds none: failure at write 270 leaves
    // 266 rows, the first block and ten rows of the second.
    const int rowsWritten = c.failingWrite == 0 ? height : c.failingWrite - 4;
    EXPECT_EQ(result, c.failingWrite == 0 ? noErr : writErr);
    EXPECT_EQ(WriteCalls() - writesBefore, c.failingWrite == 0 ? 3 + height : c.failingWrite);
    EXPECT_EQ(memory.LiveBlocks(), liveBefore) << "the row buffer must be given back";
    SetWriteFaults(0, -1);
    const std::vector<unsigned char> written = WrittenBytes();
    ASSERT_EQ(written.size(), 1078 + size_t(rowsWritten) * size_t(width));
    for (int j = 0; j < rowsWritten; ++j) {
        const size_t r = size_t(height - 1 - j);
        for (size_t x = 0; x < size_t(width); ++x) {
            const size_t k = r * size_t(width) + x;
            const unsigned char expected = rows.plane[k];
            // A plain comparison that stops at the first difference avoids millions of separate
            // assertions and a flood of messages.
            if (written[1078 + size_t(j) * size_t(width) + x] != expected)
                FAIL() << "file row " << j << " byte " << x;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BmpWriterBlocks,
    ::testing::Values(BlockCase{"OneThread", 1, 0}, BlockCase{"TwoThreads", 2, 0},
                      BlockCase{"EightThreads", 8, 0},
                      BlockCase{"FailureInTheSecondBlockOnTwoThreads", 2, 4 + 256 + 10},
                      BlockCase{"FailureInTheLastBlockOnOneThread", 1, 4 + 512 + 5}),
    NamedCase());

} // namespace
