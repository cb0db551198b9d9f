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

// The header of a PNM file: PBM, PGM and PPM, plain (ASCII) or raw, and
// PFM.  Decoders of the format read a side of 0, a negative side or one that
// is no number as some other size, so a header is checked here before a
// decoder is given the file.
struct PnmHeader {
    char kind = 0; // the character after 'P': '1' to '6', 'F' or 'f'
    long width = 0;
    long height = 0;
    long maximum = 0;      // the largest sample value: 1 for a PBM, 0 for a PFM
    size_t dataOffset = 0; // where the samples start, past the one white-space byte
};

// True when the bytes start as a PNM file does ("P1" to "P6", "PF", "Pf").
bool LooksLikePnm(const unsigned char* bytes, size_t size);

// The header; false and a reason ("the PPM header's height is 0") when it is
// not one whose numbers can be trusted: a side that is not a whole number
// from 1 to 2147483647, a maximum value outside 1 to 65535, a PFM scale that
// is not a number other than 0, or a header that ends early.
bool ReadPnmHeader(const unsigned char* bytes, size_t size, PnmHeader* header,
                   std::string* reason);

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
