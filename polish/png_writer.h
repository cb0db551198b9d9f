// An indexed image as an 8-bit palette PNG.
#pragma once

#include "polish/polish_types.h"

namespace polish {

// Writes `image` to the open file descriptor `fd` (from its position; the
// caller opens, syncs, closes and renames): IHDR with bit depth 8 and
// color type 3, a PLTE of the palette's used size (the highest index + 1),
// pHYs in pixels per metre when both resolutions are known, the rows, IEND.
// Error::none, Error::writeFailed, Error::pngEncoder, Error::outOfMemory,
// or Error::badParameter for an index past the palette.
Error WriteIndexedPng(int fd, const IndexedImage& image);
// The same on `threads` threads (0: the machine's, at most 8, which the
// two-argument form uses); the bytes do not depend on it.
Error WriteIndexedPng(int fd, const IndexedImage& image, int threads);

} // namespace polish
