// How the color census's tables are laid out and walked: the slot of a color
// in the 2^24 table (Morton order) and in the hash table, and the pixel
// passes that visit each pixel's slot in order, asking for slots ahead of
// time because the tables are larger than the caches.  See color_census.cpp.
#pragma once

#include <stdint.h>

#include "core/cpu_dispatch.h"

#if LUMBRA_SIMD_SSE2
#include <emmintrin.h>
#endif

namespace census {

// How many pixels ahead a pixel pass asks for its table slot.
constexpr uint32_t kLookAhead = 24;

// A slot of the hash table.  The key is the color as
// red << 16 | green << 8 | blue with kKeyUsed set; a free slot holds zeros.
struct HashSlot {
    uint32_t key;
    uint32_t value; // the color's count, then its cell
};
constexpr uint32_t kKeyUsed = 1u << 24;

inline uint32_t HashKey(uint8_t red, uint8_t green, uint8_t blue)
{
    return kKeyUsed | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
}

// Where the probe for a key starts: the high half of a multiplicative hash
// scaled to the slot count.
inline uint32_t HomeSlot(uint32_t key, uint32_t slotCount)
{
    return uint32_t((uint64_t(key * 0x9E3779B1u) * slotCount) >> 32);
}

// The value of a color present in the hash table.
inline uint32_t HashedValue(const HashSlot* slots, uint32_t slotCount, uint32_t key)
{
    uint32_t i = HomeSlot(key, slotCount);
    while (slots[i].key != key)
        if (++i == slotCount)
            i = 0;
    return slots[i].value;
}

// The table is laid out in Morton order: the bits of red, green and blue
// interleaved, red's highest first.  Colors near one another then lie near
// one another in memory, and a photograph's pixels, whose neighbours differ
// by a few levels, touch few cache lines and pages of the 64 MiB.
struct MortonOrder {
    // Bit k of a level moved to bit 3k + 2 (red), 3k + 1 (green), 3k (blue).
    uint32_t spread[3][256];
    MortonOrder()
    {
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t bits = 0;
            for (uint32_t k = 0; k < 8; ++k)
                bits |= ((v >> k) & 1u) << (3 * k);
            for (uint32_t c = 0; c < 3; ++c)
                spread[c][v] = bits << (2 - c);
        }
    }
    uint32_t Index(uint8_t red, uint8_t green, uint8_t blue) const
    {
        return spread[0][red] | spread[1][green] | spread[2][blue];
    }
    // Every third bit of `bits`, from bit 0, packed into a level.
    static uint8_t Compact(uint32_t bits)
    {
        bits &= 0x249249u;
        bits = (bits ^ (bits >> 2)) & 0x0C30C3u;
        bits = (bits ^ (bits >> 4)) & 0x00F00Fu;
        bits = (bits ^ (bits >> 8)) & 0x0000FFu;
        return uint8_t(bits);
    }
    static uint8_t Red(uint32_t index) { return Compact(index >> 2); }
    static uint8_t Green(uint32_t index) { return Compact(index >> 1); }
    static uint8_t Blue(uint32_t index) { return Compact(index); }
};

// The color of a table index as red << 16 | green << 8 | blue, from what
// each byte of the index holds of the three levels.
struct MortonColors {
    uint32_t part[3][256];
    MortonColors()
    {
        for (uint32_t p = 0; p < 3; ++p)
            for (uint32_t v = 0; v < 256; ++v) {
                const uint32_t index = v << (8 * p);
                part[p][v] = uint32_t(MortonOrder::Red(index)) << 16 |
                             uint32_t(MortonOrder::Green(index)) << 8 | MortonOrder::Blue(index);
            }
    }
    uint32_t Of(uint32_t index) const
    {
        return part[0][index & 0xFFu] | part[1][(index >> 8) & 0xFFu] | part[2][index >> 16];
    }
};

inline const MortonOrder kMortonOrder;
inline const MortonColors kMortonColors;

// Pixels whose table entries are made at once before their slots are visited.
constexpr uint32_t kStretch = 2048;

// How a pixel pass finds a color's slot: Entry gives a color's entry (what
// the pass visits), Slot the address of the slot where its search starts.
// In the 2^24 table the entry is the Morton index of the color and its slot
// is its count; in the hash table the entry is the key and the slot its home.
struct DirectSlots {
    const uint32_t* table;
    static uint32_t Entry(uint8_t red, uint8_t green, uint8_t blue)
    {
        return kMortonOrder.Index(red, green, blue);
    }
    const void* Slot(uint32_t entry) const { return &table[entry]; }
};
// The 2^24 table once it holds a byte a color (a palette index), at the
// same Morton index.
struct DirectBytes {
    const uint8_t* bytes;
    static uint32_t Entry(uint8_t red, uint8_t green, uint8_t blue)
    {
        return kMortonOrder.Index(red, green, blue);
    }
    const void* Slot(uint32_t entry) const { return &bytes[entry]; }
};
struct HashedSlots {
    const HashSlot* slots;
    uint32_t slotCount;
    static uint32_t Entry(uint8_t red, uint8_t green, uint8_t blue)
    {
        return HashKey(red, green, blue);
    }
    const void* Slot(uint32_t entry) const { return &slots[HomeSlot(entry, slotCount)]; }
};

// The bits set in a word, without the library call that __builtin_popcountll
// becomes for a processor not known to count them.
inline uint32_t BitsSet64(uint64_t bits)
{
    bits = bits - ((bits >> 1) & 0x5555555555555555u);
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return uint32_t((bits * 0x0101010101010101u) >> 56);
}

// The presence bitmap: bit m % 64 of word m / 64 is set when the color of
// Morton index m is present, and the word's rank counts the bits set in the
// words before it.  The present colors are numbered in Morton order from 0:
// the color at Morton index m has the number its word's rank plus the bits
// set below bit m % 64 of the word, and one value a present color (its
// count, later its cell or its palette index) lies in an array at that
// number.  A word's bits and rank lie side by side, so that finding a
// number mostly takes one cache line; the bits are two halves of 32, which
// a 32-bit processor handles as they are.
constexpr uint32_t kBitmapWords = (1u << 24) / 64;
struct BitmapWord {
    uint32_t low, high; // bits 0-31 and 32-63, one after the other
    uint32_t rank;
    uint64_t Bits() const { return uint64_t(high) << 32 | low; }
};
// The buffer of a bitmap census holds the words, then each pixel's color's
// number (4 bytes a pixel), which the count finds and the later passes read.
inline uint32_t* PixelNumbers(BitmapWord* words)
{
    return reinterpret_cast<uint32_t*>(words + kBitmapWords);
}
inline const uint32_t* PixelNumbers(const BitmapWord* words)
{
    return reinterpret_cast<const uint32_t*>(words + kBitmapWords);
}
// The bitmap while it is marked.
struct PresenceBits {
    const BitmapWord* words;
    static uint32_t Entry(uint8_t red, uint8_t green, uint8_t blue)
    {
        return kMortonOrder.Index(red, green, blue);
    }
    const void* Slot(uint32_t entry) const { return &words[entry >> 6]; }
};
struct PresentColors {
    const BitmapWord* words;
    static uint32_t Entry(uint8_t red, uint8_t green, uint8_t blue)
    {
        return kMortonOrder.Index(red, green, blue);
    }
    const void* Slot(uint32_t entry) const { return &words[entry >> 6]; }
    uint32_t Number(uint32_t entry) const
    {
        const BitmapWord& word = words[entry >> 6];
        const uint64_t below = (uint64_t(1) << (entry & 63)) - 1;
        return word.rank + BitsSet64(word.Bits() & below);
    }
};

// Calls visit(k, entries[k]) for k in [0, n), asking for the slot of the
// entry a little ahead first (for writing when `forWriting` is 1): the table
// is larger than the caches.
template <typename Slots, typename Visit>
void VisitWithLookAhead(const uint32_t* entries, uint32_t n, Slots slots, int forWriting,
                        Visit visit)
{
    const uint32_t asking = n > kLookAhead ? n - kLookAhead : 0;
    uint32_t k = 0;
    for (; k < asking; ++k) {
        if (forWriting)
            __builtin_prefetch(slots.Slot(entries[k + kLookAhead]), 1);
        else
            __builtin_prefetch(slots.Slot(entries[k + kLookAhead]), 0);
        visit(k, entries[k]);
    }
    for (; k < n; ++k)
        visit(k, entries[k]);
}

// The values of the present colors at their numbers, reached through the
// bitmap: a pass with these slots visits each pixel's number instead of its
// entry.  Finding the number takes the word and the rank, and the value
// lies in an array at the number, so both are asked for ahead, one after
// the other.
template <typename Value>
struct NumberedValues {
    PresentColors present;
    Value* values;
    static uint32_t Entry(uint8_t red, uint8_t green, uint8_t blue)
    {
        return kMortonOrder.Index(red, green, blue);
    }
};
template <typename Value>
struct ValueSlots {
    Value* values;
    const void* Slot(uint32_t number) const { return &values[number]; }
};

// Calls visit(k, number) for k in [0, n) with the number of the color at
// Morton index entries[k], n at most kStretch: the numbers of all n found
// first, the words and ranks asked for ahead, then visited with the values
// asked for ahead (for writing when `forWriting` is 1).
template <typename Value, typename Visit>
void VisitWithLookAhead(const uint32_t* entries, uint32_t n, NumberedValues<Value> slots,
                        int forWriting, Visit visit)
{
    uint32_t numbers[kStretch];
    const PresentColors present = slots.present;
    VisitWithLookAhead(entries, n, present, 0,
                       [&](uint32_t k, uint32_t entry) { numbers[k] = present.Number(entry); });
    VisitWithLookAhead(numbers, n, ValueSlots<Value>{slots.values}, forWriting, visit);
}

// Calls visit(i, entry) for every pixel i in [begin, end) in order, with the
// entry of its color, the entries made a stretch at a time and the slots
// asked for ahead.
template <typename Slots, typename Visit>
void ForEachSlot(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint32_t begin,
                 uint32_t end, Slots slots, int forWriting, Visit visit)
{
    uint32_t entries[kStretch];
    for (uint32_t first = begin; first < end; first += kStretch) {
        const uint32_t n = end - first < kStretch ? end - first : kStretch;
        for (uint32_t k = 0; k < n; ++k)
            entries[k] = Slots::Entry(red[first + k], green[first + k], blue[first + k]);
        VisitWithLookAhead(entries, n, slots, forWriting,
                           [&](uint32_t k, uint32_t entry) { visit(first + k, entry); });
    }
}

// Calls visit(i) for every pixel i in [begin, end) whose red level lies in
// [lo, hi), in ascending order.
template <typename Visit>
void ForEachPixelInRedRange(const uint8_t* red, uint32_t begin, uint32_t end, uint32_t lo,
                            uint32_t hi, Visit visit)
{
    uint32_t i = begin;
#if LUMBRA_SIMD_SSE2
    // (level - lo) mod 256 <= hi - lo - 1, sixteen levels at once.
    const __m128i low = _mm_set1_epi8(char(lo));
    const __m128i last = _mm_set1_epi8(char(hi - lo - 1));
    for (; i + 16 <= end; i += 16) {
        const __m128i offset =
            _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(red + i)), low);
        unsigned mask =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(offset, last), last)));
        while (mask != 0) {
            visit(i + unsigned(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < end; ++i)
        if (red[i] >= lo && red[i] < hi)
            visit(i);
}

// Calls visit(i, entry) with the entry of every pixel i in [begin, end)
// whose red level lies in [lo, hi), in order, asking for slots ahead as
// ForEachSlot does.
template <typename Slots, typename Visit>
void ForEachSlotInRedRange(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                           uint32_t begin, uint32_t end, uint32_t lo, uint32_t hi, Slots slots,
                           Visit visit)
{
    uint32_t entries[kStretch];
    uint32_t pixels[kStretch];
    for (uint32_t first = begin; first < end; first += kStretch) {
        const uint32_t last = end - first < kStretch ? end : first + kStretch;
        uint32_t n = 0;
        ForEachPixelInRedRange(red, first, last, lo, hi, [&](uint32_t i) {
            pixels[n] = i;
            entries[n++] = Slots::Entry(red[i], green[i], blue[i]);
        });
        VisitWithLookAhead(entries, n, slots, 1,
                           [&](uint32_t k, uint32_t entry) { visit(pixels[k], entry); });
    }
}

#if LUMBRA_SIMD_SSE2
// HomeSlot of four keys at once: the same two multiplications, two lanes at
// a time (each 32 x 32 -> 64-bit product of the even lanes).
inline __m128i HomeSlots4(__m128i keys, __m128i slotCount)
{
    const __m128i factor = _mm_set1_epi32(int32_t(0x9E3779B1u));
    const __m128i evenHash = _mm_mul_epu32(keys, factor);
    const __m128i oddHash = _mm_mul_epu32(_mm_srli_epi64(keys, 32), factor);
    const __m128i evenHome = _mm_srli_epi64(_mm_mul_epu32(evenHash, slotCount), 32);
    const __m128i oddHome = _mm_mul_epu32(oddHash, slotCount);
    return _mm_or_si128(evenHome, _mm_and_si128(oddHome, _mm_set_epi32(-1, 0, -1, 0)));
}
#endif

// Pixels a stretch of ForEachKeyWithHomeIn: its keys and homes lie on the
// stack of a worker thread.
constexpr uint32_t kHomeStretch = 1024;

// Calls visit(key, home) with the key and home slot of every pixel in
// [begin, end) whose home slot lies in [lo, hi), in order, asking for the
// home slots ahead as ForEachSlot does.
template <typename Visit>
void ForEachKeyWithHomeIn(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                          uint32_t begin, uint32_t end, uint32_t lo, uint32_t hi,
                          HashedSlots slots, Visit visit)
{
    uint32_t keys[kHomeStretch];
    uint32_t homes[kHomeStretch];
    const uint32_t width = hi - lo;
    for (uint32_t first = begin; first < end; first += kHomeStretch) {
        const uint32_t last = end - first < kHomeStretch ? end : first + kHomeStretch;
        uint32_t n = 0;
        uint32_t i = first;
#if LUMBRA_SIMD_SSE2
        // Sixteen keys a step, built from the planes' bytes, with their
        // homes; those outside the range are written and then overwritten.
        const __m128i used = _mm_set1_epi8(char(kKeyUsed >> 24));
        const __m128i slotCount = _mm_set1_epi32(int32_t(slots.slotCount));
        const __m128i sign = _mm_set1_epi32(INT32_MIN);
        const __m128i low = _mm_set1_epi32(int32_t(lo));
        const __m128i limit = _mm_xor_si128(_mm_set1_epi32(int32_t(width)), sign);
        for (; i + 16 <= last; i += 16) {
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + i));
            const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + i));
            const __m128i blueGreen[2] = {_mm_unpacklo_epi8(b, g), _mm_unpackhi_epi8(b, g)};
            const __m128i redUsed[2] = {_mm_unpacklo_epi8(r, used), _mm_unpackhi_epi8(r, used)};
            for (int h = 0; h < 2; ++h) {
                const __m128i quad[2] = {_mm_unpacklo_epi16(blueGreen[h], redUsed[h]),
                                         _mm_unpackhi_epi16(blueGreen[h], redUsed[h])};
                for (int q = 0; q < 2; ++q) {
                    const __m128i home = HomeSlots4(quad[q], slotCount);
                    // home - lo < hi - lo, unsigned.
                    const __m128i inside =
                        _mm_cmplt_epi32(_mm_xor_si128(_mm_sub_epi32(home, low), sign), limit);
                    const unsigned mask = unsigned(_mm_movemask_ps(_mm_castsi128_ps(inside)));
                    uint32_t quadKeys[4], quadHomes[4];
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(quadKeys), quad[q]);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(quadHomes), home);
                    for (uint32_t k = 0; k < 4; ++k) {
                        keys[n] = quadKeys[k];
                        homes[n] = quadHomes[k];
                        n += (mask >> k) & 1u;
                    }
                }
            }
        }
#endif
        for (; i < last; ++i) {
            const uint32_t key = HashKey(red[i], green[i], blue[i]);
            const uint32_t home = HomeSlot(key, slots.slotCount);
            keys[n] = key;
            homes[n] = home;
            n += home - lo < width;
        }
        for (uint32_t k = 0; k < n; ++k) {
            if (k + kLookAhead < n)
                __builtin_prefetch(&slots.slots[homes[k + kLookAhead]], 1);
            visit(keys[k], homes[k]);
        }
    }
}

} // namespace census
