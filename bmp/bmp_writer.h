// The BMP writer: an uncompressed 8-bit bitmap with a full 256-entry color
// table and the rows from the bottom up, written through one write
// primitive into the open output file.
#pragma once

#include <stdint.h>

#include "api/export_api.h"
#include "host/globals.h"

enum {
    kBmpFileHeaderBytes = 14,
    kBmpInfoHeaderBytes = 40,
    kBmpColorTableEntries = 256,
    kBmpColorTableBytes = 4 * kBmpColorTableEntries,
    kBmpPixelOffset = kBmpFileHeaderBytes + kBmpInfoHeaderBytes + kBmpColorTableBytes // 1078
};

// The length of a row of `width` one-byte pixels, rounded up to a multiple
// of four.
uint32_t BmpRowBytes(int32_t width);

// Writes the low 16 bits of `*count` bytes from `buffer` at the file's
// position and stores the number of bytes written back in `*count`: 0, or
// writErr when the write failed or wrote fewer bytes than asked.
OSErr WriteBlock(OutputFileHandle file, uint32_t* count, const void* buffer);

// The file header and the info header.  Each writer sets `result` on
// failure and leaves it alone on success.
void WriteBmpHeaders(ExportGlobals* globals);

// The 256-entry color table: the palette's colorCount entries, then zeros.
void WriteBmpPalette(ExportGlobals* globals);

// The rows, the bottom image row first, each pixel the cell map's entry for
// the cell coordinates the planes hold.  memFullErr when no row buffer can
// be had.
void WriteBmpPixels(ExportGlobals* globals);
