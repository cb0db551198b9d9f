#include "hosts/common/png_stream_check.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <png.h>

namespace {

// What one pass keeps, outside the frames libpng's errors jump over: no C++
// object with a destructor lives between setjmp and longjmp.
struct Pass {
    const unsigned char* bytes;
    size_t size;
    size_t at;
    png_bytep row;
    bool pastHeader;
    char message[256];
    char warning[256];
    bool memoryRefused;
    size_t refusedBytes;
};

Pass* PassOf(png_structp png)
{
    return static_cast<Pass*>(png_get_error_ptr(png));
}

void RecordError(png_structp png, png_const_charp message)
{
    Pass* pass = PassOf(png);
    snprintf(pass->message, sizeof pass->message, "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

// The first warning past the header: those before it, about the chunks
// ahead of the image, the reader that libvips runs has reported already.
void RecordWarning(png_structp png, png_const_charp message)
{
    Pass* pass = PassOf(png);
    if (pass->pastHeader && pass->warning[0] == 0)
        snprintf(pass->warning, sizeof pass->warning, "%s", message != nullptr ? message : "");
}

png_voidp Allocate(png_structp png, png_alloc_size_t size)
{
    void* block = malloc(size);
    if (block == nullptr) {
        Pass* pass = static_cast<Pass*>(png_get_mem_ptr(png));
        pass->memoryRefused = true;
        pass->refusedBytes = size;
    }
    return block;
}

void Release(png_structp, png_voidp block)
{
    free(block);
}

void ReadBytes(png_structp png, png_bytep into, size_t length)
{
    Pass* pass = static_cast<Pass*>(png_get_io_ptr(png));
    if (pass->size - pass->at < length)
        png_error(png, "the file ends inside the image");
    memcpy(into, pass->bytes + pass->at, length);
    pass->at += length;
}

// The largest palette index a row of `width` pixels of `depth` bits uses.
unsigned LargestIndex(png_const_bytep row, png_uint_32 width, int depth)
{
    unsigned largest = 0;
    const unsigned mask = (1u << depth) - 1;
    for (png_uint_32 x = 0; x < width; ++x) {
        const size_t bit = size_t(x) * size_t(depth);
        const unsigned index = (row[bit / 8] >> (8 - depth - bit % 8)) & mask;
        largest = index > largest ? index : largest;
    }
    return largest;
}

// Every row of every pass into one row's buffer, then the end of the image.
// libpng leaves pixels that name palette entries the PLTE chunk lacks to
// the reader (they decode as black), so the rows of a palette image are
// checked here; the buffer starts cleared, so an interlaced image's rows,
// which each pass fills in part, hold only indices the file gave.
void ReadThrough(png_structp png, png_infop info, Pass* pass)
{
    png_read_info(png, info);
    pass->pastHeader = true;
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    const bool indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
                         png_get_PLTE(png, info, &palette, &entries) != 0 &&
                         entries < (1 << depth);
    const size_t rowBytes = png_get_rowbytes(png, info);
    pass->row = static_cast<png_bytep>(png_malloc(png, rowBytes));
    memset(pass->row, 0, rowBytes);
    for (int p = 0; p < passes; ++p)
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, pass->row, nullptr);
            const unsigned largest = indexed ? LargestIndex(pass->row, width, depth) : 0;
            if (indexed && largest >= unsigned(entries)) {
                char message[128];
                snprintf(message, sizeof message,
                         "a pixel names palette entry %u and PLTE holds %d entries", largest,
                         entries);
                png_error(png, message);
            }
        }
    png_read_end(png, nullptr);
}

} // namespace

PngStreamCheck CheckPngStream(const unsigned char* bytes, size_t size)
{
    Pass pass{bytes, size, 0, nullptr, false, {0}, {0}, false, 0};
    PngStreamCheck check;
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &pass, &RecordError,
                                               &RecordWarning, &pass, &Allocate, &Release);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(png != nullptr ? &png : nullptr, nullptr, nullptr);
        check.verdict = PngStreamVerdict::OutOfMemory;
        check.reason = "libpng could not start";
        return check;
    }
    png_set_read_fn(png, &pass, &ReadBytes);
    // The errors libpng calls benign (a wrong Adler-32 found at the end,
    // compressed data past the end of the stream) come as warnings; a bad
    // CRC of a chunk the image needs is an error.  The sides and metadata
    // chunks get the limits and the profile check that libvips gives them.
    png_set_benign_errors(png, 1);
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_WARN_DISCARD);
#ifdef PNG_SKIP_sRGB_CHECK_PROFILE
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
#endif
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(png, 50 * 1024 * 1024);
    png_set_chunk_cache_max(png, 100);
    if (setjmp(png_jmpbuf(png)) == 0) {
        ReadThrough(png, info, &pass);
        // zlib's words for a wrong Adler-32.
        if (strstr(pass.warning, "incorrect data check") != nullptr) {
            check.verdict = PngStreamVerdict::Damaged;
            check.reason = pass.warning;
        } else {
            check.warning = pass.warning;
        }
    } else if (pass.memoryRefused) {
        check.verdict = PngStreamVerdict::OutOfMemory;
        check.reason = pass.message;
        check.refusedBytes = pass.refusedBytes;
    } else {
        check.verdict = PngStreamVerdict::Damaged;
        check.reason = pass.message;
    }
    if (pass.row != nullptr)
        png_free(png, pass.row);
    png_destroy_read_struct(&png, &info, nullptr);
    return check;
}
