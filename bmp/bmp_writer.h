// The BMP writer: an uncompressed 8-bit bitmap with a full 256-entry color
// table and the rows from the bottom up, written through one write
// primitive into the open output file.
#pragma once

#include <stdint.h>

#include "api/export_api.h"
#include "bmp/output_file.h"
#include "reduce/cell_types.h"
#include "core/working_memory.h"

class WorkerTeam; // core/workers.h

enum {
    kBmpFileHeaderBytes = 14,
    kBmpInfoHeaderBytes = 40,
    kBmpColorTableEntries = 256,
    kBmpColorTableBytes = 4 * kBmpColorTableEntries,
    kBmpPixelOffset = kBmpFileHeaderBytes + kBmpInfoHeaderBytes + kBmpColorTableBytes // 1078
};

// What goes into the file: the image's sides and resolutions (16.16 pixels
// per inch), the planes holding each pixel's cell coordinates (L* cell,
// a* cell, b* cell at index r x width + c), the cell map that gives each
// cell its palette index, and the palette's first colorCount entries.
struct BmpImage {
    int32_t width;
    int32_t height;
    Fixed horizontalResolution;
    Fixed verticalResolution;
    const uint8_t* lightnessCells;
    const uint8_t* aCells;
    const uint8_t* bCells;
    CellMap cellMap;
    const PaletteTable* palette;
    int32_t colorCount;
};

// The length of a row of `width` one-byte pixels, rounded up to a multiple
// of four.
uint32_t BmpRowBytes(int32_t width);

// Writes the low 16 bits of `*count` bytes from `buffer` at the file's
// position and stores the number of bytes written back in `*count`: 0, or
// writErr when the write failed or wrote fewer bytes than asked.
OSErr WriteBlock(OutputFileHandle file, uint32_t* count, const void* buffer);

// The file header and the info header: noErr, or writErr at the first
// failed write.
OSErr WriteBmpHeaders(OutputFileHandle file, const BmpImage& image);

// The 256-entry color table: the palette's colorCount entries, then zeros.
// noErr or writErr.
OSErr WriteBmpPalette(OutputFileHandle file, const BmpImage& image);

// The rows, the bottom image row first, each pixel the cell map's entry for
// its cell coordinates, one write a row.  Blocks of rows are looked up by
// the threads of `team` (the other form: a team of `threads`, 0: the
// default) and written by the calling thread.  noErr; writErr at the first
// failed row; memFullErr when `memory` gives no buffer for the rows.
OSErr WriteBmpPixels(OutputFileHandle file, const BmpImage& image, WorkingMemory& memory,
                     WorkerTeam& team);
OSErr WriteBmpPixels(OutputFileHandle file, const BmpImage& image, WorkingMemory& memory,
                     int threads = 0);
