// The distinct colors of an RGB image with their pixel counts, ascending by
// packed 0xRRGGBB value, and the way back from a color to its position.
#pragma once

#include <vector>

#include "polish/fill_later.h"
#include "polish/polish_types.h"

namespace polish {

class DistinctColors {
public:
    // From this many pixels on, the colors are counted in buckets by red on
    // several threads, and PositionOf bisects.
    static constexpr uint64_t kLargeImagePixels = uint64_t(1) << 20;

    // Error::none or Error::outOfMemory.  `threads` (0: the machine's, at
    // most 8) count the colors of large images; the result does not depend
    // on it.
    Error Count(const RgbImage& image, int threads = 1);

    size_t size() const { return colors_.size(); }
    uint32_t color(size_t position) const { return colors_[position]; }
    uint32_t count(size_t position) const { return counts_[position]; }
    // The position of a color the image holds.
    uint32_t PositionOf(uint32_t packed) const;
    // The position of the first color not below `packed` (size() if none).
    size_t FirstNotBelow(uint32_t packed) const;

private:
    FillLater<uint32_t> colors_;
    FillLater<uint32_t> counts_;
    // Small images: an open-addressing table of about twice the pixel
    // count, so that memory follows the image.  Large ones are sorted by
    // red into buckets of their green and blue, each bucket counted in a
    // table of 2^16 that stays in the second-level cache (no table is kept:
    // the position of a color is found by bisection).
    bool dense_ = false;
    std::vector<uint32_t> keys_;   // hashed: the color, or kEmpty
    std::vector<uint32_t> values_; // hashed: count, then position
    uint32_t shift_ = 0;

    size_t Slot(uint32_t packed) const;
    Error CountLarge(const RgbImage& image, int threads);
};

} // namespace polish
