#include "polish/distinct_colors.h"

#include <algorithm>
#include <new>

namespace polish {

namespace {

constexpr uint32_t kEmpty = 0xFFFFFFFFu;
// From this many pixels on, the 64 MB of one counter for every 24-bit color
// cost no more than a hash table of twice the pixels, and need no probing.
constexpr uint64_t kDensePixels = uint64_t(1) << 22;

uint32_t PixelAt(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

} // namespace

size_t DistinctColors::Slot(uint32_t packed) const
{
    const size_t mask = keys_.size() - 1;
    size_t slot = size_t((packed * 0x9E3779B1u) >> shift_);
    while (keys_[slot] != packed && keys_[slot] != kEmpty)
        slot = (slot + 1) & mask;
    return slot;
}

uint32_t DistinctColors::PositionOf(uint32_t packed) const
{
    return dense_ ? slots_[packed] : values_[Slot(packed)];
}

Error DistinctColors::Count(const RgbImage& image)
{
    const uint64_t pixels = uint64_t(image.width) * uint64_t(image.height);
    try {
        colors_.clear();
        counts_.clear();
        dense_ = pixels >= kDensePixels;
        if (dense_) {
            slots_.assign(size_t(1) << 24, 0);
            for (int32_t y = 0; y < image.height; ++y) {
                const uint8_t* row = image.Row(y);
                for (int32_t x = 0; x < image.width; ++x)
                    ++slots_[PixelAt(row + 3 * x)];
            }
            for (uint32_t packed = 0; packed < (1u << 24); ++packed) {
                if (slots_[packed] == 0)
                    continue;
                counts_.push_back(slots_[packed]);
                slots_[packed] = uint32_t(colors_.size());
                colors_.push_back(packed);
            }
            return Error::none;
        }

        uint32_t bits = 10;
        while ((uint64_t(1) << bits) < 2 * pixels)
            ++bits;
        shift_ = 32 - bits;
        keys_.assign(size_t(1) << bits, kEmpty);
        values_.assign(size_t(1) << bits, 0);
        for (int32_t y = 0; y < image.height; ++y) {
            const uint8_t* row = image.Row(y);
            for (int32_t x = 0; x < image.width; ++x) {
                const uint32_t packed = PixelAt(row + 3 * x);
                const size_t slot = Slot(packed);
                keys_[slot] = packed;
                ++values_[slot];
            }
        }
        for (size_t slot = 0; slot < keys_.size(); ++slot)
            if (keys_[slot] != kEmpty)
                colors_.push_back(keys_[slot]);
        std::sort(colors_.begin(), colors_.end());
        counts_.resize(colors_.size());
        for (size_t position = 0; position < colors_.size(); ++position) {
            const size_t slot = Slot(colors_[position]);
            counts_[position] = values_[slot];
            values_[slot] = uint32_t(position);
        }
        return Error::none;
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
}

} // namespace polish
