// The shapes the polishing stage passes around: 8-bit sRGB colors, a
// palette of at most 256 of them, an RGB image the caller owns, and an
// indexed image (palette, one index a pixel, resolution), with the one error
// type every polishing function returns.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace polish {

struct Rgb8 {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

inline bool operator==(Rgb8 a, Rgb8 b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool operator!=(Rgb8 a, Rgb8 b)
{
    return !(a == b);
}

// The color packed as 0xRRGGBB.
inline uint32_t Pack(Rgb8 color)
{
    return uint32_t(color.red) << 16 | uint32_t(color.green) << 8 | color.blue;
}
inline Rgb8 Unpack(uint32_t packed)
{
    return {uint8_t(packed >> 16), uint8_t(packed >> 8), uint8_t(packed)};
}

enum { kMaxPaletteEntries = 256 };

// Interleaved 8-bit R, G, B, rows top-down, `rowBytes` apart (at least
// 3 x width).  The caller keeps the pixels alive for the call.
struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    size_t rowBytes = 0;
    const uint8_t* pixels = nullptr;

    const uint8_t* Row(int32_t y) const { return pixels + size_t(y) * rowBytes; }
};

// A palette image: `palette` holds 1 to 256 entries, `indices` one byte a
// pixel, rows top-down with no padding.  Resolutions in pixels per metre,
// 0 when unknown.
struct IndexedImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Rgb8> palette;
    std::vector<uint8_t> indices;
    uint32_t horizontalPixelsPerMetre = 0;
    uint32_t verticalPixelsPerMetre = 0;
};

enum class Error {
    none = 0,
    outOfMemory,
    badParameter,
    sizeMismatch,
    // Reading the module's BMP.
    bmpTooShort,
    bmpNotABitmap,
    bmpHeaderUnsupported,
    bmpBadDimensions,
    bmpNotEightBit,
    bmpCompressed,
    bmpColorTableNot256,
    bmpPixelsOutsideFile,
    // Writing the PNG.
    pngEncoder,
    writeFailed,
};

// One sentence, for a user, that says what went wrong.
const char* ErrorSentence(Error error);

} // namespace polish
