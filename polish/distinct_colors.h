// The distinct colors of an RGB image with their pixel counts, ascending by
// packed 0xRRGGBB value, and the way back from a color to its position.
#pragma once

#include <vector>

#include "polish/polish_types.h"

namespace polish {

class DistinctColors {
public:
    // Error::none or Error::outOfMemory.
    Error Count(const RgbImage& image);

    size_t size() const { return colors_.size(); }
    uint32_t color(size_t position) const { return colors_[position]; }
    uint32_t count(size_t position) const { return counts_[position]; }
    // The position of a color the image holds.
    uint32_t PositionOf(uint32_t packed) const;

private:
    std::vector<uint32_t> colors_;
    std::vector<uint32_t> counts_;
    // Large images: one slot for each of the 2^24 colors.  Small ones: an
    // open-addressing table of about twice the pixel count, so that memory
    // follows the image.
    bool dense_ = false;
    std::vector<uint32_t> slots_;  // dense: count, then position
    std::vector<uint32_t> keys_;   // hashed: the color, or kEmpty
    std::vector<uint32_t> values_; // hashed: count, then position
    uint32_t shift_ = 0;

    size_t Slot(uint32_t packed) const;
};

} // namespace polish
