#include "hosts/common/image_document.h"

#include "hosts/common/jpeg_tables.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#define STBI_FAILURE_USERMSG
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    bytes->clear();
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    const bool failed = ferror(file) != 0;
    const int readError = errno;
    fclose(file);
    if (failed) {
        *error = path + ": " + strerror(readError);
        return false;
    }
    return true;
}

std::string DecoderReason()
{
    const char* reason = stbi_failure_reason();
    return reason != nullptr ? reason : "the decoder gave no reason";
}

} // namespace

bool DecodeRgbDocument(const std::vector<unsigned char>& bytes, const std::string& name,
                       RgbDocument* document, std::string* error)
{
    if (bytes.empty()) {
        *error = name + ": the file is empty";
        return false;
    }
    if (bytes.size() > size_t(INT32_MAX)) {
        *error = name + ": the file is too large to decode";
        return false;
    }
    const auto* data = bytes.data();
    const int size = int(bytes.size());
    if (!JpegHuffmanTablesFit(data, bytes.size())) {
        *error = name + ": not a readable image (a damaged Huffman table)";
        return false;
    }
    int width = 0, height = 0, channels = 0;
    // The sides are known from the header before any pixel is decoded.
    if (!stbi_info_from_memory(data, size, &width, &height, &channels)) {
        *error = name + ": not a readable image (" + DecoderReason() + ")";
        return false;
    }
    // A header that gives a side of 0 (a PNM whose height does not parse)
    // describes no image at all.
    if (width < 1 || height < 1) {
        *error = name + ": not a readable image (it has no pixels)";
        return false;
    }
    if (width > kMaximumSide || height > kMaximumSide) {
        *error = name + ": the image is " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels; sides above " + std::to_string(kMaximumSide) + " cannot be exported";
        return false;
    }
    unsigned char* pixels = stbi_load_from_memory(data, size, &width, &height, &channels, 3);
    if (pixels == nullptr) {
        *error = name + ": cannot decode the image (" + DecoderReason() + ")";
        return false;
    }
    document->width = width;
    document->height = height;
    document->pixels.assign(pixels, pixels + size_t(width) * size_t(height) * 3);
    stbi_image_free(pixels);

    document->resolutionFromFile = ReadImageResolution(data, bytes.size(), &document->resolution);
    if (!document->resolutionFromFile)
        document->resolution = ImageResolution{kDefaultResolution, kDefaultResolution};
    return true;
}

bool LoadRgbDocument(const std::string& path, RgbDocument* document, std::string* error)
{
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, &bytes, error))
        return false;
    return DecodeRgbDocument(bytes, path, document, error);
}
