// Reads the module's output back: an uncompressed 8-bit BMP with a
// 40-byte info header and a 256-entry BGR0 color table right after it, the
// rows from the bottom up, each padded to four bytes.  Anything else is
// refused with the reason.
#pragma once

#include "polish/polish_types.h"

namespace polish {

// Fills `*image` with the 256 entries of the color table (the palette's
// used size is for the caller to decide, from the indices), the indices
// top-down and the resolutions.  Error::none, a bmp... error naming what
// the bytes lack, or Error::outOfMemory.
Error ReadIndexedBmp(const uint8_t* data, size_t size, IndexedImage* image);

// The number of palette entries the indices reach: the highest index + 1.
int UsedPaletteSize(const IndexedImage& image);

} // namespace polish
