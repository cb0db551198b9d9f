// libFuzzer target: lumbra's reading of an image file (libvips' decoders
// behind our reader), from the bytes of the file.  A file it accepts must
// give a document whose sides fit the host interface and whose pixels fill
// them exactly; a file it refuses must say why.  Images over 4 megapixels
// are refused from the header, as lumbra refuses what its memory cannot
// hold, so that the fuzzer's memory limit is never the one that stops it.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "hosts/common/image_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        std::string error;
        if (!StartImageReading("fuzz_image_reading", &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            abort();
        }
        return true;
    }();
    (void)started;
    ImageReadSettings settings;
    settings.acceptSize = [](int width, int height, std::string* reason) {
        if (int64_t(width) * height <= (int64_t(1) << 22))
            return true;
        *reason = "larger than the fuzzer reads";
        return false;
    };
    RgbDocument document;
    ImageReadReport report;
    std::string error;
    if (!ReadImageBytes(data, size, "input", settings, &document, &report, &error)) {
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
