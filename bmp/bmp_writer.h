// The BMP writer: an uncompressed 8-bit bitmap with a full 256-entry color
// table and the rows from the bottom up, written through one write
// primitive into the open output file.
#pragma once

#include <stdint.h>

#include "api/export_api.h"
#include "bmp/output_file.h"
#include "core/indexed_rows.h"
#include "core/working_memory.h"

class WorkerTeam; // core/workers.h

enum {
    kBmpFileHeaderBytes = 14,
    kBmpInfoHeaderBytes = 40,
    kBmpColorTableEntries = 256,
    kBmpColorTableBytes = 4 * kBmpColorTableEntries,
    kBmpPixelOffset = kBmpFileHeaderBytes + kBmpInfoHeaderBytes + kBmpColorTableBytes // 1078
};

// The palette: `count` entries (at most 256 are written) of three channel
// arrays.
struct BmpPalette {
    int32_t count;
    const uint8_t* red;
    const uint8_t* green;
    const uint8_t* blue;
};

// What goes into the file: the image's sides and resolutions (16.16 pixels
// per inch), its palette, and the source of its rows of palette indices.
struct BmpImage {
    int32_t width;
    int32_t height;
    Fixed horizontalResolution;
    Fixed verticalResolution;
    BmpPalette palette;
    const IndexedRows* rows;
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

// The 256-entry color table: the palette's entries, then zeros.
// noErr or writErr.
OSErr WriteBmpPalette(OutputFileHandle file, const BmpImage& image);

// The rows, the bottom image row first, each from the image's row source,
// one write a row.  Blocks of rows are made by the threads of `team` (the other form: a team of `threads`, 0: the
// default) and written by the calling thread; the last block is the team's
// last job (WorkerTeam::RunLast), so its helpers end while the last rows are
// written.  noErr; writErr at the first failed row; memFullErr when `memory`
// gives no buffer for the rows.
OSErr WriteBmpPixels(OutputFileHandle file, const BmpImage& image, WorkingMemory& memory,
                     WorkerTeam& team);
OSErr WriteBmpPixels(OutputFileHandle file, const BmpImage& image, WorkingMemory& memory,
                     int threads = 0);
