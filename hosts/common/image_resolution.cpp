/*
 * Detects a file's format from its first bytes, walks that format's header to its density fields,
 * and converts them to 16.16 pixels per inch. ReadImageResolution picks one of three readers, and
 * each passes its two values through the FixedFrom conversions into Store, which alone writes the
 * result. The readers share no state and rely on the signature length checked before they are
 * called. A false return leaves the caller's ImageResolution as it was.
 */
#include "hosts/common/image_resolution.h"

#include <string.h>

namespace {

// Each byte is widened before the shift, since a plain byte becomes a signed int and 0x80 or more
// shifted by 24 would not fit it. The caller makes sure four bytes are there.
uint32_t BigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t BigEndian16(const unsigned char* p)
{
    return (uint32_t(p[0]) << 8) | p[1];
}

int32_t LittleEndian32(const unsigned char* p)
{
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                   (uint32_t(p[3]) << 24));
}

// numerator / denominator pixels per inch in 16.16, rounded, capped.
int32_t FixedFromRatio(uint64_t numerator, uint64_t denominator)
{
    // Half the denominator is added so the division rounds to nearest. 11811 pixels per metre
    // arrive as 2999994 / 10000 and give 19660761, just under 300 << 16 = 19660800. The largest
    // numerator, a 32-bit value times 254, stays below 2^40, so multiplying by 65536 cannot
    // overflow 64 bits.
    const uint64_t fixed = (numerator * 65536 + denominator / 2) / denominator;
    return fixed > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(fixed);
}

bool Store(int32_t horizontal, int32_t vertical, ImageResolution* resolution)
{
    // Both axes must be positive before either is written, so a zero density never leaves a
    // half-filled result.
    if (horizontal <= 0 || vertical <= 0)
        return false;
    resolution->horizontal = horizontal;
    resolution->vertical = vertical;
    return true;
}

// PNG: chunks follow the 8-byte signature; pHYs comes before the first IDAT.
bool ReadPngResolution(const unsigned char* bytes, size_t size, ImageResolution* resolution)
{
    size_t at = 8;
    // Twelve bytes are a chunk's length, type and checksum, the least a chunk can take. The length
    // check below keeps `at` from passing `size`, so this unsigned subtraction cannot wrap.
    while (size - at >= 12) {
        const uint32_t length = BigEndian32(bytes + at);
        const unsigned char* type = bytes + at + 4;
        if (memcmp(type, "IDAT", 4) == 0 || memcmp(type, "IEND", 4) == 0)
            return false;
        if (length > size - at - 12)
            return false;
        if (memcmp(type, "pHYs", 4) == 0 && length >= 9) {
            const unsigned char* data = bytes + at + 8;
            const unsigned unit = data[8]; // 1: metre; 0: aspect ratio only
            if (unit != 1)
                return false;
            return Store(FixedFromPixelsPerMetre(BigEndian32(data)),
                         FixedFromPixelsPerMetre(BigEndian32(data + 4)), resolution);
        }
        at += 12 + size_t(length);
    }
    return false;
}

// JPEG: the JFIF APP0 segment carries units and density; it is looked for
// among the segments before the scan.
bool ReadJpegResolution(const unsigned char* bytes, size_t size, ImageResolution* resolution)
{
    size_t at = 2;
    while (size - at >= 4 && bytes[at] == 0xFF) {
        const unsigned marker = bytes[at + 1];
        if (marker == 0xDA || marker == 0xD9) // start of scan, end of image
            return false;
        const uint32_t length = BigEndian16(bytes + at + 2); // counts itself
        // The length covers its own two bytes but not the marker's two, hence the 2 taken off here
        // and added when stepping on. A length below 2 would contradict itself.
        if (length < 2 || length > size - at - 2)
            return false;
        const unsigned char* data = bytes + at + 4;
        // Sixteen bytes, less the two of the length, leave 14 of data, enough for the density
        // bytes read up to data[11].
        if (marker == 0xE0 && length >= 16 && memcmp(data, "JFIF\0", 5) == 0) {
            const unsigned units = data[7]; // 0 aspect ratio, 1 per inch, 2 per centimetre
            const uint32_t x = BigEndian16(data + 8);
            const uint32_t y = BigEndian16(data + 10);
            if (units == 1)
                return Store(FixedFromPixelsPerInch(x), FixedFromPixelsPerInch(y), resolution);
            if (units == 2)
                return Store(FixedFromPixelsPerCentimetre(x), FixedFromPixelsPerCentimetre(y),
                             resolution);
            return false;
        }
        at += 2 + size_t(length);
    }
    return false;
}

// BMP: pixels per metre in the info header (absent from the old 12-byte one).
bool ReadBmpResolution(const unsigned char* bytes, size_t size, ImageResolution* resolution)
{
    // 46 bytes reach the end of the vertical density at offset 42. The header size is read as
    // signed, so an absurdly large one turns negative and is refused too.
    if (size < 46 || LittleEndian32(bytes + 14) < 40)
        return false;
    const int32_t x = LittleEndian32(bytes + 38);
    const int32_t y = LittleEndian32(bytes + 42);
    // The fields are signed, and a negative one cast to unsigned below would become a huge
    // density.
    if (x <= 0 || y <= 0)
        return false;
    return Store(FixedFromPixelsPerMetre(uint32_t(x)), FixedFromPixelsPerMetre(uint32_t(y)),
                 resolution);
}

} // namespace

int32_t FixedFromPixelsPerMetre(uint32_t perMetre)
{
    return FixedFromRatio(uint64_t(perMetre) * 254, 10000); // one inch is 0.0254 m
}

int32_t FixedFromPixelsPerInch(uint32_t perInch)
{
    return FixedFromRatio(perInch, 1);
}

int32_t FixedFromPixelsPerCentimetre(uint32_t perCentimetre)
{
    return FixedFromRatio(uint64_t(perCentimetre) * 254, 100);
}

bool ReadImageResolution(const unsigned char* bytes, size_t size, ImageResolution* resolution)
{
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && memcmp(bytes, kPng, 8) == 0)
        return ReadPngResolution(bytes, size, resolution);
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8)
        return ReadJpegResolution(bytes, size, resolution);
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return ReadBmpResolution(bytes, size, resolution);
    return false;
}
