/*
 * Reads a GIMP drawable into the 8-bit RGB document the export works on. Pixels with alpha go
 * through a temporary buffer and are blended onto the background, others are read straight into
 * the document. The image's resolution is stored as 16.16 fixed point.
 */
#include "hosts/gimp/gimp_pixels.h"

#include <math.h>

#include <new>
#include <vector>

#include <libgimp/gimp.h>

void FlattenOnto(const unsigned char* rgba, size_t count, const unsigned char background[3],
                 unsigned char* rgb)
{
    for (size_t i = 0; i < count; ++i, rgba += 4, rgb += 3) {
        const unsigned alpha = rgba[3];
        // Alpha 255 keeps the color and 0 gives the background; 200 at alpha 128 over 100 is 38300
        // / 255, cut to 150.
        for (int c = 0; c < 3; ++c)
            rgb[c] = (unsigned char)((rgba[c] * alpha + background[c] * (255 - alpha)) / 255);
    }
}

int32_t FixedResolution(double pixelsPerInch)
{
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(pixelsPerInch > 0))
        return kDefaultResolution;
    // 72 pixels per inch become 4718592. The limits are tested as doubles, since converting a
    // value outside int32_t is undefined.
    const double fixed = floor(pixelsPerInch * 65536.0 + 0.5);
    if (fixed < 1.0)
        return 1;
    return fixed > double(INT32_MAX) ? INT32_MAX : int32_t(fixed);
}

bool ReadDrawable(int32_t image, int32_t drawable, const unsigned char background[3],
                  RgbDocument* document, std::string* error)
{
    const int width = gimp_drawable_width(drawable);
    const int height = gimp_drawable_height(drawable);
    if (width <= 0 || height <= 0 || width > kMaximumSide || height > kMaximumSide) {
        *error = "the image is " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels; sides above " + std::to_string(kMaximumSide) + " cannot be exported";
        return false;
    }
    const size_t count = size_t(width) * size_t(height);
    const bool alpha = gimp_drawable_has_alpha(drawable);
    std::vector<unsigned char> rgba;
    // Both allocations come before the GEGL buffer is acquired, so this early return has nothing
    // to release.
    try {
        document->pixels.resize(3 * count);
        if (alpha)
            rgba.resize(4 * count);
    } catch (const std::bad_alloc&) {
        *error = "out of memory while reading the image's pixels";
        return false;
    }
    GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
    const GeglRectangle area = {0, 0, width, height};
    gegl_buffer_get(buffer, &area, 1.0, babl_format(alpha ? "R'G'B'A u8" : "R'G'B' u8"),
                    alpha ? rgba.data() : document->pixels.data(), GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    if (alpha)
        FlattenOnto(rgba.data(), count, background, document->pixels.data());
    document->width = width;
    document->height = height;

    // If GIMP fills in nothing, the zeros become the default resolution.
    double horizontal = 0.0, vertical = 0.0;
    document->resolutionFromFile = gimp_image_get_resolution(image, &horizontal, &vertical);
    document->resolution.horizontal = FixedResolution(horizontal);
    document->resolution.vertical = FixedResolution(vertical);
    return true;
}
