// A PNG's compressed pixel stream read through to its end, to find the damage
// libvips's PNG reader lets through.  libvips stops reading at the last row,
// so it never reaches the end of the zlib stream, where its Adler-32
// checksum is compared, nor asks libpng at the end whether a pixel named a
// palette entry that the PLTE chunk does not hold; and libvips offers no
// option for either.  This pass asks libpng for both: it inflates and
// unfilters every row into one row's buffer, keeps nothing, and reads the end
// of the image.  A wrong checksum and a missing palette entry are damage;
// what else libpng notes past the header (compressed data after the end of
// the stream, say) leaves the pixels whole and is a warning.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

enum class PngStreamVerdict { Sound, Damaged, OutOfMemory };

struct PngStreamCheck {
    PngStreamVerdict verdict = PngStreamVerdict::Sound;
    std::string reason;        // libpng's words, for Damaged and OutOfMemory
    uint64_t refusedBytes = 0; // the block refused, for OutOfMemory
    std::string warning;       // the first thing libpng noted past the header, if any
};

PngStreamCheck CheckPngStream(const unsigned char* bytes, size_t size);
