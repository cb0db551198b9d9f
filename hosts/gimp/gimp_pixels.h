// GIMP's pixels as a host's RGB document: whatever the image's mode (RGB,
// gray, indexed) and precision, the drawable is read through GEGL in the
// babl format "R'G'B' u8" (8-bit sRGB, which converts gray and indexed
// pixels and higher bit depths), with "R'G'B'A u8" and the alpha flattened
// onto a background color when it has an alpha channel, and the image's
// resolution in the host interface's 16.16 pixels per inch.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "hosts/common/image_document.h"

// `count` RGBA pixels flattened onto `background` into `rgb`, as lumbra
// flattens transparency (libvips' flatten on 8-bit samples): each channel
// is (value x alpha + background x (255 - alpha)) / 255, truncated.
void FlattenOnto(const unsigned char* rgba, size_t count, const unsigned char background[3],
                 unsigned char* rgb);

// A resolution in pixels per inch in 16.16 fixed point, rounded to the
// nearest 1/65536 and kept within 1/65536 to the largest 16.16 value; 72 ppi
// for a resolution that is no positive number.
int32_t FixedResolution(double pixelsPerInch);

// Reads `drawable` of `image` into `document`.  False and a reason when its
// sides exceed the host interface's or memory runs out.
bool ReadDrawable(int32_t image, int32_t drawable, const unsigned char background[3],
                  RgbDocument* document, std::string* error);
