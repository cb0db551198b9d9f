// Error diffusion onto a given palette.
#pragma once

#include <vector>

#include "polish/polish_types.h"

namespace polish {

enum class DitherKernel { floydSteinberg, sierraTwoRow, jarvisJudiceNinke };
enum class DitherSpace { linearLight, lab };

// The bands of rows dithered apart, on threads.  Measured on six
// photographs at 4 MP (blurred CIEDE2000, the mean of the six): one band
// for the whole image 0.6768; bands of 64 rows that start from no error
// 0.6817 (+0.7 %, a seam of long runs at each band's first row); with the
// last 8 rows of the band above dithered again first, 0.6778 (+0.15 %);
// 16 rows, 0.6777.  Bands of 32 with 8 rows, 0.6788.
enum { kDitherBandRows = 64, kDitherLeadRows = 8 };

// The defaults, from six photographs at 1 MP onto the module's 256 colors
// (blurred CIEDE2000: both images blurred by a Gaussian of sigma 1 pixel in
// linear light): Floyd-Steinberg is below the two-row Sierra and
// Jarvis-Judice-Ninke kernels on every photo (0.83, 0.92, 1.03 on one);
// linear light and L*a*b* are within 0.04 of each other either way, and
// linear light is the space in which a pattern's average is what the eye
// sees.  Strength 0.8 keeps the blurred figure within 10 % of full
// strength (lower on three photos of six) and cuts the unblurred 95th
// percentile by a fifth to a third: less visible grain.
struct DitherParameters {
    // The share of each pixel's error passed on: 0 maps each pixel to its
    // nearest entry, 1 diffuses the whole error.
    double strength = 0.8;
    DitherKernel kernel = DitherKernel::floydSteinberg;
    DitherSpace space = DitherSpace::linearLight;
    // Threads (0: the machine's, at most 8); the bytes do not depend on it.
    int threads = 0;
};

// One index a pixel (top-down), each the entry nearest in L*a*b* to the
// pixel plus the error its neighbours passed on.  Rows run serpentine, in
// bands of kDitherBandRows rows that are dithered apart from each other,
// each after the last kDitherLeadRows rows of the band above it have been
// dithered once more to give its first row the error a row receives.
// A pixel whose color is exactly an entry takes that entry (the lowest
// index of that color) and passes nothing on, so flat areas of a palette
// color stay flat.  The sum of pixel and error is clamped to the sRGB cube
// first, so the error of a color the palette cannot reach does not pile up
// and smear across the next pixels.
Error DitherToPalette(const RgbImage& image, const std::vector<Rgb8>& palette,
                      const DitherParameters& parameters, std::vector<uint8_t>* indices);

} // namespace polish
