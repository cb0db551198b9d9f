/*
 * Checks an indexed image, then writes it to a descriptor as headers, color table and pixel rows.
 * The checks finish before the first byte goes out, so a refused image leaves the descriptor
 * alone. Rows are then flipped and padded in a reused buffer and sent block by block. A failure
 * after that point can leave a partial file for the caller to discard.
 */
#include "polish/bmp_writer.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <vector>

namespace polish {

namespace {

enum : uint32_t {
    kFileHeaderBytes = 14,
    kInfoHeaderBytes = 40,
    kTableEntries = 256,
    kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes + 4 * kTableEntries,
};

// Rows go out in blocks of about this many bytes: few system calls, and a
// buffer that does not grow with the image.
constexpr size_t kBlockBytes = 1 << 20;

// Only the low 16 bits are stored, which lets PutLe32 pass its whole value for the lower half.
void PutLe16(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void PutLe32(uint8_t* at, uint32_t value)
{
    PutLe16(at, value);
    PutLe16(at + 2, value >> 16);
}

uint64_t RowBytes(int32_t width)
{
    return (uint64_t(width) + 3) & ~uint64_t(3);
}

// A write may take only part of the bytes, so the loop goes on from where it stopped. An
// interrupted call is repeated; a result of zero counts as failure, since retrying it could loop
// forever.
bool WriteAll(int fd, const uint8_t* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        length -= size_t(written);
    }
    return true;
}

} // namespace

uint64_t IndexedBmpFileBytes(int32_t width, int32_t height)
{
    // A negative height counts as no rows instead of becoming a huge unsigned number. A 3 x 2
    // image takes 1078 + 4 * 2 = 1086 bytes.
    return kPixelOffset + RowBytes(width) * uint64_t(height > 0 ? height : 0);
}

Error WriteIndexedBmp(int fd, const IndexedImage& image)
{
    const int32_t width = image.width, height = image.height;
    // The signs are tested first because the later conversions to unsigned need positive sides.
    // The size limit keeps the 32-bit sums in the header from wrapping.
    if (width <= 0 || height <= 0 || image.indices.size() != size_t(width) * size_t(height) ||
        IndexedBmpFileBytes(width, height) > UINT32_MAX)
        return Error::sizeMismatch;
    if (image.palette.size() > kTableEntries)
        return Error::badParameter;
    for (uint8_t index : image.indices)
        if (index >= image.palette.size())
            return Error::badParameter;

    // The rest of the array starts as zero, which fills the fourth byte of each table entry and
    // the entries past the palette.
    uint8_t head[kPixelOffset] = {'B', 'M'};
    const uint64_t rowBytes = RowBytes(width);
    const uint32_t imageBytes = uint32_t(rowBytes * uint64_t(height));
    PutLe32(head + 2, kPixelOffset + imageBytes);
    PutLe32(head + 10, kPixelOffset); // the two reserved words stay 0
    uint8_t* info = head + kFileHeaderBytes;
    PutLe32(info + 0, kInfoHeaderBytes);
    PutLe32(info + 4, uint32_t(width));
    PutLe32(info + 8, uint32_t(height)); // positive: bottom-up rows
    PutLe16(info + 12, 1);               // planes
    PutLe16(info + 14, 8);               // bits per pixel
    PutLe32(info + 16, 0);               // no compression
    PutLe32(info + 20, imageBytes);
    PutLe32(info + 24, image.horizontalPixelsPerMetre);
    PutLe32(info + 28, image.verticalPixelsPerMetre);
    PutLe32(info + 32, kTableEntries); // colors used
    PutLe32(info + 36, kTableEntries); // important colors
    uint8_t* table = info + kInfoHeaderBytes;
    for (size_t i = 0; i < image.palette.size(); ++i) {
        table[4 * i + 0] = image.palette[i].blue;
        table[4 * i + 1] = image.palette[i].green;
        table[4 * i + 2] = image.palette[i].red;
    }
    if (!WriteAll(fd, head, sizeof head))
        return Error::writeFailed;

    // A 4000-byte row gives 262 rows a block; a row longer than a block would give 0, so at least
    // one is taken.
    const size_t rowsPerBlock = std::max<size_t>(1, kBlockBytes / rowBytes);
    std::vector<uint8_t> block;
    try {
        // These zeros are the row padding. The copies below write only the pixels of each row, so
        // the padding stays zero when the buffer is reused.
        block.assign(size_t(rowBytes) * std::min<size_t>(rowsPerBlock, size_t(height)), 0);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
    for (int32_t done = 0; done < height;) {
        // The last block may be short: 600 rows at 262 a block go out as 262, 262 and 76.
        const int32_t rows = int32_t(std::min<size_t>(rowsPerBlock, size_t(height - done)));
        for (int32_t r = 0; r < rows; ++r) {
            // The file's row done + r counts from the bottom.
            const size_t sourceRow = size_t(height - 1 - (done + r));
            std::copy_n(image.indices.data() + sourceRow * size_t(width), size_t(width),
                        block.data() + size_t(r) * size_t(rowBytes));
        }
        // Sends only the rows filled this time, as a short last block leaves older rows behind it.
        if (!WriteAll(fd, block.data(), size_t(rowBytes) * size_t(rows)))
            return Error::writeFailed;
        done += rows;
    }
    return Error::none;
}

} // namespace polish
