// The palette refined against the image it stands for.
#pragma once

#include <vector>

#include "polish/polish_types.h"

namespace polish {

// From this many distinct colors on, the rounds run on bins of neighbouring
// colors rather than on the colors themselves.
constexpr size_t kRefineBinnedColors = size_t(1) << 16;

struct RefineParameters {
    // Palette entries the result may have (1..256).  An image with no more
    // distinct colors than this keeps each of them exactly.
    int size = kMaxPaletteEntries;
    // Lloyd iterations in all, in three rounds with a relocation of
    // entries between two rounds (at most `relocations`, then half as
    // many).  A round ends early once no entry moved by more than
    // `threshold` (Euclidean L*a*b* distance) in its last iteration; 0.25
    // is below one 8-bit step of a mid gray in L* (0.39), so a smaller
    // move seldom changes the rounded color.  An image of many colors
    // takes one more iteration on its exact colors after the rounds.  The
    // measurements behind the figures are in polish/refine.cpp.
    int maxIterations = 9;
    double threshold = 0.25;
    int relocations = 64;
    // Threads for counting the colors and the assignment passes (0: the
    // machine's, at most 8); the bytes do not depend on it.
    int threads = 0;
};

struct RefineResult {
    std::vector<Rgb8> palette;
    // Top-down, width x height.  A vector that holds as many bytes already
    // (the start's indices, say) is written over in place: its pages are in
    // memory, where a new one's would be faulted in by the thread that
    // sizes it.
    std::vector<uint8_t> indices;
    int iterations = 0;
    double lastMovement = 0; // the largest move of an entry in the last iteration
    // Pixel-weighted mean of the squared L*a*b* distance from each pixel to
    // its nearest entry: of the starting palette, and of the result.
    double startError = 0;
    double finalError = 0;
};

// Weighted k-means (Lloyd) in L*a*b* over the image's distinct colors, the
// pixel counts as weights, started from `start` (1..256 entries).  Between
// rounds, entries that cost little (few pixels, or beside another entry)
// are moved to split the widest clusters; an entry no color chooses keeps
// its place otherwise.  The entries are then rounded to
// 8-bit sRGB and each pixel takes the nearest rounded entry (exact ties:
// the lowest index).  Should the rounded result have a larger error than
// `start`, the result is `start` with each pixel's nearest entry.
Error RefinePalette(const RgbImage& image, const std::vector<Rgb8>& start,
                    const RefineParameters& parameters, RefineResult* result);

// The pixel-weighted mean squared L*a*b* distance from each pixel to its
// nearest entry of `palette`.
Error WeightedLabError(const RgbImage& image, const std::vector<Rgb8>& palette, double* error);

} // namespace polish
