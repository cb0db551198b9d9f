#include "bmp/bmp_writer.h"

#include <string.h>

#include "host/buffers.h"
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

// Writes `bytes` bytes of `buffer` through WriteBlock; false on failure.
static bool WriteToOutput(ExportGlobals* globals, const void* buffer, uint32_t bytes)
{
    uint32_t count = bytes;
    return WriteBlock(globals->outputFile, &count, buffer) == noErr;
}

void WriteBmpHeaders(ExportGlobals* globals)
{
    const ExportRecord* record = ExportRecordOf(globals);
    const int32_t width = record->imageSize.h;
    const int32_t height = record->imageSize.v;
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
    PutLe32(infoHeader + 24, PixelsPerMetre(record->imageHRes));
    PutLe32(infoHeader + 28, PixelsPerMetre(record->imageVRes));
    PutLe32(infoHeader + 32, kBmpColorTableEntries); // colors used
    PutLe32(infoHeader + 36, kBmpColorTableEntries); // important colors

    if (!WriteToOutput(globals, fileHeader, sizeof fileHeader)) {
        globals->result = writErr;
        return;
    }
    if (!WriteToOutput(globals, infoHeader, sizeof infoHeader))
        globals->result = writErr;
}

void WriteBmpPalette(ExportGlobals* globals)
{
    // Entries come from the palette arrays, which hold `count` entries; the
    // options' colorCount, read as the reduction read it, is the same number
    // after a reduction.
    int32_t entries = OptionsInDialogRanges(globals->options).colorCount;
    if (entries > globals->palette.count)
        entries = globals->palette.count;
    if (entries > kBmpColorTableEntries)
        entries = kBmpColorTableEntries;

    uint8_t table[kBmpColorTableBytes] = {};
    for (int32_t i = 0; i < entries; ++i) {
        table[4 * i + 0] = globals->palette.blue[i];
        table[4 * i + 1] = globals->palette.green[i];
        table[4 * i + 2] = globals->palette.red[i];
    }
    if (!WriteToOutput(globals, table, sizeof table))
        globals->result = writErr;
}

void WriteBmpPixels(ExportGlobals* globals)
{
    const ExportRecord* record = ExportRecordOf(globals);
    const int32_t width = record->imageSize.h;
    const int32_t height = record->imageSize.v;
    const uint32_t rowBytes = BmpRowBytes(width);
    // Zero-filled, and the padding past `width` is never written.
    auto* row = static_cast<uint8_t*>(AllocWorking(rowBytes, 1));
    if (row == nullptr) {
        globals->result = memFullErr;
        return;
    }
    const CellMap map = globals->cellMap;
    for (int32_t r = height - 1; r >= 0; --r) {
        const size_t start = size_t(r) * size_t(width);
        const uint8_t* lightness = globals->redPlane + start;
        const uint8_t* a = globals->greenPlane + start;
        const uint8_t* b = globals->bluePlane + start;
        for (int32_t c = 0; c < width; ++c)
            row[c] = map[lightness[c]][a[c]][b[c]];
        if (!WriteToOutput(globals, row, rowBytes)) {
            globals->result = writErr;
            break;
        }
    }
    FreeWorking(row);
}
