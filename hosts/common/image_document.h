// An image file opened as a host's RGB document: 8 bits per sample,
// interleaved red, green, blue, rows from the top, no padding.  Gray and
// palette images are expanded to RGB; an alpha channel is dropped (the colour
// samples are kept as they are, not composited over any background).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "hosts/common/image_resolution.h"

// The document's sides are 16-bit signed in the host interface.
constexpr int kMaximumSide = 32767;

struct RgbDocument {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels; // 3 x width x height bytes
    ImageResolution resolution;        // 72 ppi unless the file says otherwise
    bool resolutionFromFile = false;
};

// Reads and decodes the file (PNG, JPEG, BMP, TGA, GIF, PSD, PNM).  False and
// a one-line reason naming the file when it is missing, empty, not an image
// of a known format, damaged, or larger than the host interface's sides.
bool LoadRgbDocument(const std::string& path, RgbDocument* document, std::string* error);

// The same, from bytes already in memory; `name` is used in the reason.
bool DecodeRgbDocument(const std::vector<unsigned char>& bytes, const std::string& name,
                       RgbDocument* document, std::string* error);
