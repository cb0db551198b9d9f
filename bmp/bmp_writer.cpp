#include "bmp/bmp_writer.h"

#include <string.h>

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
    // Entries come from the palette arrays, which hold `count` entries; the
    // options' colorCount is the same number after a reduction.
    const PaletteTable& palette = *image.palette;
    int32_t entries = image.colorCount;
    if (entries > palette.count)
        entries = palette.count;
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

OSErr WriteBmpPixels(OutputFileHandle file, const BmpImage& image, WorkingMemory& memory)
{
    const int32_t width = image.width;
    const int32_t height = image.height;
    const uint32_t rowBytes = BmpRowBytes(width);
    // Zero-filled, and the padding past `width` is never written.
    auto* row = static_cast<uint8_t*>(memory.Allocate(rowBytes, 1));
    if (row == nullptr)
        return memFullErr;
    const CellMap map = image.cellMap;
    OSErr result = noErr;
    for (int32_t r = height - 1; r >= 0; --r) {
        const size_t start = size_t(r) * size_t(width);
        const uint8_t* lightness = image.lightnessCells + start;
        const uint8_t* a = image.aCells + start;
        const uint8_t* b = image.bCells + start;
        for (int32_t c = 0; c < width; ++c)
            row[c] = map[lightness[c]][a[c]][b[c]];
        result = WriteToOutput(file, row, rowBytes);
        if (result != noErr)
            break;
    }
    memory.Free(row);
    return result;
}
