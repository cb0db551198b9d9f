// An image opened as a host's RGB document: 8 bits per sample, interleaved
// red, green, blue, rows from the top, no padding.  lumbra reads every format
// through libvips (image_reader.h); the Windows test host, which is built
// without it, reads only the binary PPM files its tests write, with the
// small reader here.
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

// The whole file; false and "PATH: reason" when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error);

// Reads a binary PPM (P6, maximum value 255) at 72 pixels per inch.  False
// and a one-line reason naming the file when it is missing, empty, not such
// a file, shorter than its header says, or larger than the host interface's
// sides.
bool LoadPpmDocument(const std::string& path, RgbDocument* document, std::string* error);

// The same, from bytes already in memory; `name` is used in the reason.
bool DecodePpmDocument(const std::vector<unsigned char>& bytes, const std::string& name,
                       RgbDocument* document, std::string* error);
