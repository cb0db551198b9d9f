// An indexed image as the module writes its bitmaps: a 14-byte file header,
// the 40-byte info header, a color table of 256 BGR0 entries (those past
// the palette zero), then the rows bottom-up, one byte a pixel, each padded
// to four bytes with zeros.  Both "colors used" and "important colors" say
// 256, and the resolution goes in as pixels per metre.
#pragma once

#include <stdint.h>

#include "polish/polish_types.h"

namespace polish {

// The size of such a file: 1078 bytes of headers and table, then the rows.
uint64_t IndexedBmpFileBytes(int32_t width, int32_t height);

// Writes `image` to the open file descriptor `fd` from its position (the
// caller opens, syncs, closes and renames).  Error::none,
// Error::writeFailed, Error::outOfMemory, Error::sizeMismatch when the
// indices are not width x height or the sides do not fit the file's 32-bit
// sizes, or Error::badParameter for a palette of more than 256 entries or
// an index past it.
Error WriteIndexedBmp(int fd, const IndexedImage& image);

} // namespace polish
