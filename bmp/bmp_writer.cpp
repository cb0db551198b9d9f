#include "bmp/bmp_writer.h"

#include <string.h>

#include "core/workers.h"
#include "platform/platform.h"

uint32_t BmpRowBytes(int32_t width)
{
    return (uint32_t(width) + 3u) & ~3u;
}

OSErr WriteBlock(OutputFileHandle file, uint32_t* count, const void* buffer)
{
    const uint16_t asked = uint16_t(*count & 0xFFFFu);
    const int32_t written = WriteFileHandle(file, buffer, asked);
    *count = written == kFileError ? 0 : uint32_t(written);
    if (written == kFileError || uint32_t(written) < asked)
        return writErr;
    return noErr;
}

static void PutLe16(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

static void PutLe32(uint8_t* at, uint32_t value)
{
    PutLe16(at, value);
    PutLe16(at + 2, value >> 16);
}

// Pixels per metre from 16.16 pixels per inch: x 39 with the fraction
// dropped, formed in 64 bits so that high resolutions keep their value.
static uint32_t PixelsPerMetre(Fixed pixelsPerInch)
{
    return uint32_t((int64_t(pixelsPerInch) * 39) >> 16);
}

// Writes `bytes` bytes of `buffer` through WriteBlock: noErr or writErr.
static OSErr WriteToOutput(OutputFileHandle file, const void* buffer, uint32_t bytes)
{
    uint32_t count = bytes;
    return WriteBlock(file, &count, buffer);
}

OSErr WriteBmpHeaders(OutputFileHandle file, const BmpImage& image)
{
    const int32_t width = image.width;
    const int32_t height = image.height;
    const uint32_t imageBytes = BmpRowBytes(width) * uint32_t(height);

    uint8_t fileHeader[kBmpFileHeaderBytes] = {'B', 'M'};
    PutLe32(fileHeader + 2, kBmpPixelOffset + imageBytes);
    PutLe32(fileHeader + 10, kBmpPixelOffset); // the two reserved words stay 0

    uint8_t infoHeader[kBmpInfoHeaderBytes] = {};
    PutLe32(infoHeader + 0, kBmpInfoHeaderBytes);
    PutLe32(infoHeader + 4, uint32_t(width));
    PutLe32(infoHeader + 8, uint32_t(height)); // positive: bottom-up rows
    PutLe16(infoHeader + 12, 1);               // planes
    PutLe16(infoHeader + 14, 8);               // bits per pixel
    PutLe32(infoHeader + 16, 0);               // no compression
    PutLe32(infoHeader + 20, imageBytes);
    PutLe32(infoHeader + 24, PixelsPerMetre(image.horizontalResolution));
    PutLe32(infoHeader + 28, PixelsPerMetre(image.verticalResolution));
    PutLe32(infoHeader + 32, kBmpColorTableEntries); // colors used
    PutLe32(infoHeader + 36, kBmpColorTableEntries); // important colors

    const OSErr result = WriteToOutput(file, fileHeader, sizeof fileHeader);
    if (result != noErr)
        return result;
    return WriteToOutput(file, infoHeader, sizeof infoHeader);
}

OSErr WriteBmpPalette(OutputFileHandle file, const BmpImage& image)
{
    const BmpPalette& palette = image.palette;
    int32_t entries = palette.count;
    if (entries > kBmpColorTableEntries)
        entries = kBmpColorTableEntries;

    uint8_t table[kBmpColorTableBytes] = {};
    for (int32_t i = 0; i < entries; ++i) {
        table[4 * i + 0] = palette.blue[i];
        table[4 * i + 1] = palette.green[i];
        table[4 * i + 2] = palette.red[i];
    }
    return WriteToOutput(file, table, sizeof table);
}

OSErr WriteBmpPixels(OutputFileHandle file, const BmpImage& image, WorkingMemory& memory,
                     int threads)
{
    WorkerTeam team(image.height > 1 ? threads : 1);
    return WriteBmpPixels(file, image, memory, team);
}

OSErr WriteBmpPixels(OutputFileHandle file, const BmpImage& image, WorkingMemory& memory,
                     WorkerTeam& team)
{
    const int32_t width = image.width;
    const int32_t height = image.height;
    const uint32_t rowBytes = BmpRowBytes(width);
    // Rows looked up at once: as many as fit in about 4 MiB.  Two such
    // blocks when the image has more rows, so that one block is written while
    // the next is looked up.
    uint32_t blockRows = rowBytes > 0 ? (uint32_t(4) << 20) / rowBytes : 1;
    if (blockRows < 1)
        blockRows = 1;
    if (height > 0 && blockRows > uint32_t(height))
        blockRows = uint32_t(height);
    const uint32_t blocks = height > int32_t(blockRows) ? 2 : 1;
    // Not cleared beforehand: each row's task writes its indices and its
    // padding, so the buffer's first touch is shared out among the threads
    // rather than a clearing of megabytes on the calling thread alone.
    WorkingMemory::PlainBuffer buffer;
    if (!memory.AllocatePlain(int32_t(rowBytes * blockRows * blocks), &buffer))
        return memFullErr;
    auto* const rows = static_cast<uint8_t*>(buffer.data);
    const uint32_t padding = rowBytes - uint32_t(width);
    const IndexedRows& source = *image.rows;
    OSErr result = noErr;
    // The block looked up last and not yet written, in order, on the calling
    // thread; the first failed write ends the rows.
    const uint8_t* pending = nullptr;
    uint32_t pendingRows = 0;
    const auto writePending = [&]() {
        for (uint32_t k = 0; k < pendingRows && result == noErr; ++k)
            result = WriteToOutput(file, pending + size_t(k) * rowBytes, rowBytes);
        pendingRows = 0;
    };
    // Block by block from the bottom row: row k of a block is image row
    // top - k.
    uint32_t block = 0;
    for (int32_t top = height - 1; top >= 0 && result == noErr; top -= int32_t(blockRows)) {
        const uint32_t count = uint32_t(top + 1) < blockRows ? uint32_t(top + 1) : blockRows;
        uint8_t* const blockRowsAt = rows + size_t(block) * blockRows * rowBytes;
        const auto lookUp = [&](uint32_t k, int) {
            uint8_t* const row = blockRowsAt + size_t(k) * rowBytes;
            source.Write(top - int32_t(k), 1, row, ptrdiff_t(rowBytes));
            memset(row + width, 0, padding);
        };
        const auto writeBetween = [&](uint32_t) { writePending(); };
        // No job follows the last block: the helpers end while the calling
        // thread writes its rows.
        if (uint32_t(top + 1) <= blockRows)
            team.RunLast(count, lookUp, writeBetween);
        else
            team.Run(count, lookUp, writeBetween);
        writePending();
        pending = blockRowsAt;
        pendingRows = count;
        block = (block + 1) % blocks;
    }
    writePending();
    memory.FreePlain(buffer);
    return result;
}
