// libFuzzer target: lumbra's reading of an image file, from the bytes of the
// file.  A file it accepts must give a document whose sides fit the host
// interface and whose pixels fill them exactly.  Files whose header claims
// more than 4 megapixels are left out: the decoder takes the memory of the
// whole image before it reads a pixel, more than a fuzzer's limit allows.
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include <stb_image.h>

#include "hosts/common/image_document.h"
#include "hosts/common/jpeg_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int width = 0, height = 0, channels = 0;
    // The decoder's header reader builds the Huffman tables too, so it is
    // asked only about files whose tables the reading lets through.
    if (size < (1u << 30) && JpegHuffmanTablesFit(data, size) &&
        stbi_info_from_memory(data, int(size), &width, &height, &channels) != 0 &&
        int64_t(width) * int64_t(height) > (int64_t(1) << 22))
        return 0;
    const std::vector<unsigned char> bytes(data, data + size);
    RgbDocument document;
    std::string error;
    if (!DecodeRgbDocument(bytes, "input", &document, &error)) {
        if (error.empty()) {
            fprintf(stderr, "a refused file without a reason\n");
            abort();
        }
        return 0;
    }
    if (document.width < 1 || document.height < 1 || document.width > kMaximumSide ||
        document.height > kMaximumSide ||
        document.pixels.size() != size_t(document.width) * size_t(document.height) * 3) {
        fprintf(stderr, "accepted a document of %d x %d with %zu bytes\n", document.width,
                document.height, document.pixels.size());
        abort();
    }
    return 0;
}
