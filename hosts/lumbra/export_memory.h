// What an export takes from lumbra's buffer suite, judged from the image's
// sides before a pixel is decoded.
#pragma once

#include <stdint.h>

// The memory an export of `pixels` pixels takes from the host's buffers at
// its peak, while the cell histogram is counted:
// - the three planes, 3 bytes a pixel;
// - the module's table of the colors present: while a hash table of 8 bytes
//   a slot with a quarter more slots than pixels takes less than the 2^24
//   counts (64 MiB), that or, where it is less (from about 1.6 million
//   pixels on), a presence bitmap of the 2^24 colors with its ranks (3 MiB),
//   each pixel's color's number (4 bytes a pixel) and 4 bytes for each
//   color present (at most one a pixel); from about 6.7 million pixels on
//   the 2^24 counts;
// - the L*a*b* values it keeps for the distinct colors, 12 bytes a color:
//   4 bytes a pixel (enough for a photograph whose distinct colors are up to
//   a third of its pixels), or a byte a pixel and 16 MiB where that is less.
//   The module goes on without them when they do not fit, converting every
//   color a second time, so an image with more colors still exports with
//   this much, a little more slowly;
// - at most 1 MiB for the cell tables.
inline uint64_t ExportMemoryNeeded(uint64_t pixels)
{
    const uint64_t fullTable = uint64_t(4) << 24;
    const uint64_t hashTable = 8 * (pixels + pixels / 4 + 1);
    const uint64_t colors = pixels < (uint64_t(1) << 24) ? pixels : uint64_t(1) << 24;
    const uint64_t bitmap = 12 * (uint64_t(1) << 18) + 4 * pixels + 4 * colors;
    const uint64_t table = hashTable >= fullTable ? fullTable
                           : hashTable <= bitmap  ? hashTable
                                                  : bitmap;
    const uint64_t keptValues =
        4 * pixels < pixels + (uint64_t(16) << 20) ? 4 * pixels : pixels + (uint64_t(16) << 20);
    return 3 * pixels + table + keptValues + (uint64_t(1) << 20);
}
