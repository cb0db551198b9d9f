/*
 * Turns an image's pixels into an ascending list of distinct packed colors with a parallel list of
 * counts, then answers lookups from color to position. Count picks one of two routes by pixel
 * count: small images go through a hash table on the calling thread, large ones through
 * CountLarge, which scatters pixels into buckets by red and counts each bucket apart. Both routes
 * leave the same sorted lists. The lookups depend on the state Count leaves behind, so it has to
 * succeed before they are used.
 */
#include "polish/distinct_colors.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <new>

#include "polish/parallel.h"

namespace polish {

namespace {

// Packed colors fill only the low 24 bits, so this value can't collide with one.
constexpr uint32_t kEmpty = 0xFFFFFFFFu;

uint32_t PixelAt(const uint8_t* p)
{
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

} // namespace

// Linear probing from the product's top bits; the mask wraps the probe and needs a power-of-two
// table. The loop ends because Count keeps at least half the slots empty. An absent color yields
// the empty slot where it would go, which is how Count inserts.
size_t DistinctColors::Slot(uint32_t packed) const
{
    const size_t mask = keys_.size() - 1;
    size_t slot = size_t((packed * 0x9E3779B1u) >> shift_);
    while (keys_[slot] != packed && keys_[slot] != kEmpty)
        slot = (slot + 1) & mask;
    return slot;
}

// Only meaningful for a color that was counted: an absent one gives the next higher color's
// position when bisecting, or 0 from an empty slot's value.
uint32_t DistinctColors::PositionOf(uint32_t packed) const
{
    if (dense_)
        return uint32_t(std::lower_bound(colors_.begin(), colors_.end(), packed) -
                        colors_.begin());
    return values_[Slot(packed)];
}

size_t DistinctColors::FirstNotBelow(uint32_t packed) const
{
    return size_t(std::lower_bound(colors_.begin(), colors_.end(), packed) - colors_.begin());
}

Error DistinctColors::CountLarge(const RgbImage& image, int threads)
{
    const int workers = ResolveThreads(threads);
    const size_t rows = size_t(image.height), width = size_t(image.width);
    const size_t parts = PartsFor(rows, workers);
    // Each part's pixels by red: how many, then where its share of each
    // red's bucket starts.
    std::vector<std::array<size_t, 256>> start(parts);
    ParallelFor(rows, workers, [&](size_t begin, size_t end, size_t part) {
        std::array<size_t, 256>& reds = start[part];
        reds.fill(0);
        for (size_t y = begin; y < end; ++y) {
            const uint8_t* row = image.Row(int32_t(y));
            for (size_t x = 0; x < width; ++x)
                ++reds[row[3 * x]];
        }
    });
    // Turns the counts into write offsets, red by red and part by part. If red 0 has 3 pixels in
    // part 0 and 2 in part 1, they start at 0 and 3, and red 1's bucket begins at 5.
    std::array<size_t, 257> bucket{};
    for (size_t red = 0, at = 0; red < 256; ++red) {
        bucket[red] = at;
        for (size_t part = 0; part < parts; ++part) {
            const size_t n = start[part][red];
            start[part][red] = at;
            at += n;
        }
        bucket[red + 1] = at;
    }
    // Every element is written below: no zeros first.
    const std::unique_ptr<uint16_t[]> greenBlue(new uint16_t[rows * width]);
    // This pass must split the rows exactly as the counting pass did, since each part advances its
    // own offsets. Their ranges are disjoint, so no locking is needed.
    ParallelFor(rows, workers, [&](size_t begin, size_t end, size_t part) {
        std::array<size_t, 256>& next = start[part];
        for (size_t y = begin; y < end; ++y) {
            const uint8_t* row = image.Row(int32_t(y));
            for (size_t x = 0; x < width; ++x)
                greenBlue[next[row[3 * x]]++] = uint16_t(row[3 * x + 1] << 8 | row[3 * x + 2]);
        }
    });
    // Each red's bucket counted apart; the parts take runs of reds, so
    // their lists, one after the other, are in ascending order.
    const size_t redParts = PartsFor(256, workers);
    std::vector<std::vector<uint32_t>> partColors(redParts), partCounts(redParts);
    // Beside each table, a bit for each of its counts that is not zero: the
    // counted colors come from the set bits in order, rather than from a
    // look at all 2^16 counts of each red.
    constexpr size_t kWords = (size_t(1) << 16) / 64;
    std::vector<std::vector<uint32_t>> tables(redParts, std::vector<uint32_t>(size_t(1) << 16));
    std::vector<std::vector<uint64_t>> present(redParts, std::vector<uint64_t>(kWords));
    std::atomic<bool> outOfMemory{false};
    ParallelFor(256, workers, [&](size_t begin, size_t end, size_t part) {
        std::vector<uint32_t>& table = tables[part];
        std::vector<uint64_t>& bits = present[part];
        try {
            for (size_t red = begin; red < end; ++red) {
                for (size_t i = bucket[red]; i < bucket[red + 1]; ++i) {
                    const uint16_t gb = greenBlue[i];
                    ++table[gb];
                    // A green-blue value of 258 sets bit 2 of word 4; the scan below recovers it
                    // as 4 * 64 + 2.
                    bits[gb >> 6] |= uint64_t(1) << (gb & 63);
                }
                for (size_t word = 0; word < kWords; ++word) {
                    // Clearing the lowest set bit each time visits the values in ascending order,
                    // and the zero test keeps __builtin_ctzll from an undefined argument.
                    for (uint64_t set = bits[word]; set != 0; set &= set - 1) {
                        const uint32_t gb = uint32_t(word * 64) + uint32_t(__builtin_ctzll(set));
                        partColors[part].push_back(uint32_t(red) << 16 | gb);
                        partCounts[part].push_back(table[gb]);
                        // Resetting just the counts that were used leaves the table zero for this
                        // part's next red.
                        table[gb] = 0;
                    }
                    bits[word] = 0;
                }
            }
        } catch (const std::bad_alloc&) {
            // A catch on the calling thread doesn't see a worker's exception by itself, so the
            // failure is carried out in a flag.
            outOfMemory = true;
        }
    });
    if (outOfMemory)
        return Error::outOfMemory;
    // Joined on the threads too: each copies its parts' lists to where they
    // start, into pages no thread has touched yet.
    std::vector<size_t> at(redParts + 1);
    for (size_t part = 0; part < redParts; ++part)
        at[part + 1] = at[part] + partColors[part].size();
    colors_.resize(at[redParts]);
    counts_.resize(at[redParts]);
    ParallelFor(redParts, workers, [&](size_t begin, size_t end, size_t) {
        for (size_t part = begin; part < end; ++part) {
            std::copy(partColors[part].begin(), partColors[part].end(),
                      colors_.begin() + long(at[part]));
            std::copy(partCounts[part].begin(), partCounts[part].end(),
                      counts_.begin() + long(at[part]));
        }
    });
    return Error::none;
}

Error DistinctColors::Count(const RgbImage& image, int threads)
{
    const uint64_t pixels = uint64_t(image.width) * uint64_t(image.height);
    try {
        colors_.clear();
        counts_.clear();
        dense_ = pixels >=
                 kLargeImagePixels; // where a hash table of twice the pixels misses the caches
        if (dense_)
            return CountLarge(image, threads);

        // At least 1024 slots, and at least two per pixel: 1000 pixels give 11 bits, 2048 slots
        // and a shift of 21.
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
        // Each slot's count has to be read out before its position overwrites it; from here on
        // values_ serves PositionOf.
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
