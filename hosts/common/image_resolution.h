// The resolution an image file records, which the decoder does not give: PNG
// pHYs, JPEG JFIF density and BMP pixels per metre, read from the file's own
// header bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Resolution as the host interface carries it: 16.16 fixed-point pixels per
// inch.
struct ImageResolution {
    int32_t horizontal = 0;
    int32_t vertical = 0;
};

constexpr int32_t kDefaultResolution = 72 << 16;

// False when the file records no resolution (or only an aspect ratio, or a
// zero density); the caller then uses 72 pixels per inch.
bool ReadImageResolution(const unsigned char* bytes, size_t size, ImageResolution* resolution);

// The conversions, rounded to the nearest 1/65536 inch and capped at the
// largest 16.16 value.
int32_t FixedFromPixelsPerMetre(uint32_t perMetre);
int32_t FixedFromPixelsPerInch(uint32_t perInch);
int32_t FixedFromPixelsPerCentimetre(uint32_t perCentimetre);
