// The palette refined against the image it stands for.
#pragma once

#include <vector>

#include "polish/polish_types.h"

namespace polish {

struct RefineParameters {
    // Palette entries the result may have (1..256).  An image with no more
    // distinct colors than this keeps each of them exactly.
    int size = kMaxPaletteEntries;
    // Lloyd iterations stop when no entry moved by more than `threshold`
    // (Euclidean L*a*b* distance) in the last one, or after `maxIterations`.
    // Measured on six photographs at 4 MP, 256 colors, the mean CIEDE2000
    // goes 1.620 (the start's entries, each pixel on its nearest), 1.269
    // (4), 1.241 (8), 1.224 (16), 1.214 (32), 1.206 (64): 8 iterations get
    // 91 % of what 64 do, and each doubling after costs more time than the
    // 1.5 % it buys.  On photos entries still move by 1 to 3 units at the
    // eighth; the threshold ends images of few clusters early, and 0.25 is
    // below one 8-bit step of a mid gray in L* (0.39), so a smaller move
    // seldom changes the rounded color.
    int maxIterations = 8;
    double threshold = 0.25;
    // Threads for counting the colors and the assignment passes (0: the
    // machine's, at most 8); the bytes do not depend on it.
    int threads = 0;
};

struct RefineResult {
    std::vector<Rgb8> palette;
    std::vector<uint8_t> indices; // top-down, width x height
    int iterations = 0;
    double lastMovement = 0; // the largest move of an entry in the last iteration
    // Pixel-weighted mean of the squared L*a*b* distance from each pixel to
    // its nearest entry: of the starting palette, and of the result.
    double startError = 0;
    double finalError = 0;
};

// Weighted k-means (Lloyd) in L*a*b* over the image's distinct colors, the
// pixel counts as weights, started from `start` (1..256 entries).  Entries
// that no color chooses keep their place.  The entries are then rounded to
// 8-bit sRGB and each pixel takes the nearest rounded entry (exact ties:
// the lowest index).  Should the rounded result have a larger error than
// `start`, the result is `start` with each pixel's nearest entry.
Error RefinePalette(const RgbImage& image, const std::vector<Rgb8>& start,
                    const RefineParameters& parameters, RefineResult* result);

// The pixel-weighted mean squared L*a*b* distance from each pixel to its
// nearest entry of `palette`.
Error WeightedLabError(const RgbImage& image, const std::vector<Rgb8>& palette, double* error);

} // namespace polish
