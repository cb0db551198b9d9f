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

// The defaults, measured by the blurred CIEDE2000 (both images blurred by
// a Gaussian of sigma 1 pixel in linear light, then CIEDE2000) of six
// photographs at 4 and 16 MP onto their 256 refined colors, and of a sky
// gradient of 1024 x 256 onto its 16:
//
// - Floyd-Steinberg is below the two-row Sierra and Jarvis-Judice-Ninke
//   kernels on all thirteen (Garden 16 MP 0.412, 0.454, 0.469; the sky
//   0.225, 0.248, 0.277), as it was onto the module's palette at 1 MP.
// - Linear light is the space in which a pattern's average is what the
//   eye sees.  L*a*b* is 0.5 to 1.2 % below it on four images (Wood at
//   both sizes, Storm 4 MP, Elephants 16 MP) and 5 to 7 % above on those
//   whose margin matters (LadyBird, Garden, TwoWings, the sky).
// - Full strength, with the clamped share below.  The earlier default,
//   0.8 (with no clamped share), is up to 25 % above it on the photos
//   (TwoWings 16 MP) and 11 % on the sky; 0.9 is up to 11 % above (Garden
//   4 MP) and 3 % on the sky, though 4 % below on Storm.  The price is
//   grain: the unblurred 95th percentile is 12 to 32 % higher than at 0.8.
// - A target clamped to the color cube passes on 0.8 of its error.  At
//   full strength with all of it passed on, bright yellows just beyond the
//   palette's reach (red at 255, the nearest entries at 253 and 238)
//   drifted into patches of one brown: Garden 16 MP 0.502 against 0.412.
//   Shares of 0.7 to 0.85 are within 2.5 % of 0.8 on every photo; 0.5
//   gives 0.431 there, 0.25 0.453, 0.95 0.455.
//
// Measured and left out: a cap on the carried error (per channel in linear
// light, or on the L*a*b* distance from target to entry), less diffusion
// where the source has edges, and the entry nearest in linear light
// rather than L*a*b* (4 % better on the sky, 17 to 42 % worse on photos).
struct DitherParameters {
    // The share of each pixel's error passed on: 0 maps each pixel to its
    // nearest entry, 1 diffuses the whole error.
    double strength = 1;
    // The share of that passed on from a pixel whose target (its color
    // plus the error carried to it) was clamped to the color cube, 0 to 1.
    double clampedShare = 0.8;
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
// and smear across the next pixels, and a pixel so clamped passes on only
// `clampedShare` of its error.
Error DitherToPalette(const RgbImage& image, const std::vector<Rgb8>& palette,
                      const DitherParameters& parameters, std::vector<uint8_t>* indices);

} // namespace polish
