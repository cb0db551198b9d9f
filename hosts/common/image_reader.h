// Image files read through libvips as a host's RGB document: the reference
// decoders of each format, asked to fail on truncated and corrupt data, the
// picture turned upright from its EXIF orientation, converted from an
// embedded ICC profile to sRGB (an image without one is taken as sRGB),
// reduced to 8 bits and three channels, with transparency flattened onto a
// background colour.  Everything that cannot be exported is refused from the
// header, before a pixel is decoded.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "hosts/common/image_document.h"

struct ImageReadSettings {
    // Refuse an image whose decoder warned (a recovered error) as well.
    bool strict = false;
    // What transparent pixels are flattened onto, sRGB.
    unsigned char background[3] = {255, 255, 255};
    // Asked with the upright sides once the header is read; false and a
    // reason refuse the image before it is decoded.
    std::function<bool(int width, int height, std::string* reason)> acceptSize;
    // Told as the pixels are decoded, with the share decoded so far (0 to
    // 100), from whichever thread the library decodes on.
    std::function<void(int percent)> decodeProgress;
};

struct ImageReadReport {
    std::string loader;                // the libvips loader that read it, e.g. "pngload"
    std::vector<std::string> warnings; // what the decoder warned about, one line each
    // What a decoder said about the file's metadata alone (an AVIF's colour
    // description that says sRGB, a text chunk it skipped): neither a warning
    // nor a reason for --strict to refuse the file.
    std::vector<std::string> notes;
    // The read failed because memory ran out, not because of the file; the
    // block that was refused and what it was for, when that is known.
    bool outOfMemory = false;
    uint64_t refusedBytes = 0;
    std::string refusedFor;
};

// Starts libvips once for the process; false and a reason when it cannot.
bool StartImageReading(const char* programName, std::string* error);

// Reads the file at `path`.  False and a one-line reason naming the file
// when it is missing, empty, of a format not read here, truncated, corrupt,
// warned about with `strict`, or refused by `acceptSize`, or when memory ran
// out while reading it (report->outOfMemory).
bool ReadImageFile(const std::string& path, const ImageReadSettings& settings,
                   RgbDocument* document, ImageReadReport* report, std::string* error);

// The same from bytes in memory (standard input, a fuzzer); `name` is used
// in the reason.
bool ReadImageBytes(const unsigned char* bytes, size_t size, const std::string& name,
                    const ImageReadSettings& settings, RgbDocument* document,
                    ImageReadReport* report, std::string* error);

// The formats this build reads, e.g. "PNG, JPEG, ...", for a help text.
std::string ReadableImageFormats();
