#include "polish/png_writer.h"

#include <errno.h>
#include <unistd.h>

#include <memory>
#include <new>

#include <spng.h>

#include "polish/bmp_reader.h"

namespace polish {

namespace {

struct Sink {
    int fd;
    bool failed;
};

int WriteAll(spng_ctx*, void* user, void* data, size_t length)
{
    Sink* sink = static_cast<Sink*>(user);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t written = write(sink->fd, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            sink->failed = true;
            return SPNG_IO_ERROR;
        }
        bytes += written;
        length -= size_t(written);
    }
    return 0;
}

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

} // namespace

Error WriteIndexedPng(int fd, const IndexedImage& image)
{
    const size_t pixels = size_t(image.width) * size_t(image.height);
    if (image.width <= 0 || image.height <= 0 || image.indices.size() != pixels)
        return Error::sizeMismatch;
    const int used = UsedPaletteSize(image);
    if (used > int(image.palette.size()))
        return Error::badParameter;

    std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context)
        return Error::outOfMemory;
    Sink sink{fd, false};
    spng_ihdr header{};
    header.width = uint32_t(image.width);
    header.height = uint32_t(image.height);
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_plte plte{};
    plte.n_entries = uint32_t(used > 0 ? used : 1);
    for (uint32_t i = 0; i < plte.n_entries && i < image.palette.size(); ++i)
        plte.entries[i] = {image.palette[i].red, image.palette[i].green, image.palette[i].blue, 255};
    spng_phys phys{image.horizontalPixelsPerMetre, image.verticalPixelsPerMetre, 1};

    int status = spng_set_png_stream(context.get(), WriteAll, &sink);
    if (status == 0)
        status = spng_set_ihdr(context.get(), &header);
    if (status == 0)
        status = spng_set_plte(context.get(), &plte);
    if (status == 0 && phys.ppu_x != 0 && phys.ppu_y != 0)
        status = spng_set_phys(context.get(), &phys);
    // Palette indices are labels, not levels: the delta filters only add
    // noise for the deflater to chew on.
    if (status == 0)
        status = spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
    if (status == 0)
        status = spng_encode_image(context.get(), image.indices.data(), pixels, SPNG_FMT_PNG,
                                   SPNG_ENCODE_FINALIZE);
    if (status == 0)
        return Error::none;
    if (sink.failed)
        return Error::writeFailed;
    return status == SPNG_EMEM ? Error::outOfMemory : Error::pngEncoder;
}

} // namespace polish
