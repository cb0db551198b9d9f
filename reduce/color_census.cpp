// The cell histogram by distinct color.
//
// Everything the first stage computes for a pixel - its conditioned levels,
// their linear light, its L*a*b* and its cell - depends on the pixel's color
// alone.  A photograph of 16 megapixels holds 30 thousand to 1.25 million
// distinct colors, so the work is done once per color, in four steps:
//
// 1. Count: a table of counts filled from the planes.  For a large image it
//    holds 2^24 counts, one per 24-bit color (64 MiB); for a smaller one,
//    where that is less, it is a hash table of the colors present with a
//    quarter more slots than the image has pixels (8 bytes a slot), so that
//    a thumbnail's export needs a few hundred kilobytes instead.  From about
//    1.6 million pixels on, where that takes less than the hash table, the
//    colors are counted through a presence bitmap: a bit for each of the
//    2^24 colors in Morton order, marked from the planes, with a rank a
//    word (the bits set before it), 3 MiB in all.  The present colors are
//    then numbered in Morton order (a color's number: its word's rank plus
//    the bits set below it), and a second pass counts each pixel at its
//    color's number in an array of one value a present color, keeping the
//    number for each pixel.  The table, the values and the numbers' stretch
//    ahead fit the caches far better than a hash table of 8 bytes a slot
//    and more slots than pixels, whose probes miss them at every pixel.
// 2. Convert: for every color present, condition it, add count x level to
//    the channel sums, convert it to L*a*b* and widen the bounds.  The
//    L*a*b* values are kept per color when they fit a budget of about a byte
//    a pixel; otherwise step 3 converts again (the worst case: every pixel a
//    color of its own).
// 3. Cells: with the bounds finished, every color's cell; the color's count
//    goes into the histogram and the table slot now names the cell.
// 4. Rewrite: each pixel's cell from the table into the planes.  A caller
//    that looks pixels up later (the BMP rows) may instead keep the table,
//    which by then names every present color's cell, and leave the planes
//    as they are: one pass over the pixels fewer.  Once the cell map is
//    known, the 2^24 table's cells give way to their palette indices,
//    the table rewritten in place as a byte a color (palette_indices.cpp);
//    so do the bitmap's values, and the rows then take each pixel's index
//    at its kept number.
//
// The results are those of the per-pixel loops bit for bit: each color gets
// what the same functions with the same arguments give (converted a batch at
// a time, four colors side by side: color_batch.cpp), the sums are integer
// sums, the bounds a minimum and maximum (both independent of order, and a
// value that is no number never enters them), and the histogram counts
// integers.  So the steps can run on several threads, each over its own
// share of pixels or colors, and merge afterwards.  In step 1 each thread
// counts the pixels of its own range of red levels in the 2^24 table, and of
// its own range of home slots in the hash table (a probe stops at the end of
// the range, and the few colors it would carry past are placed afterwards);
// in the bitmap each thread marks and counts the pixels of its own range of
// red levels, ranges of four levels at a time, so that a word (two low bits
// of each channel) and the numbers of its colors belong to one thread.  The
// cell counts of step 3 are added atomically when more than one thread
// fills the 2^24 table's histogram, and by the calling thread from the kept
// L*a*b* entries for the hash table and the bitmap.  The order in which the
// colors are visited - the table's, the bitmap's or the hash's - moves no
// result.
//
// Linear light comes from a table with one entry per level (the
// converter's), made with the same power function call as a single level
// would be.

#include "reduce/color_census.h"

#include <stdint.h>
#include <string.h>

#include <thread>

#include "core/cpu_dispatch.h"

#if LUMBRA_SIMD_SSE2
#include <emmintrin.h>
#endif

#include "core/workers.h"
#include "core/zero_fill.h"
#include "reduce/cell_grid.h"
#include "reduce/cell_tables.h"
#include "reduce/census_visitors.h"
#include "reduce/color_batch.h"

namespace {

using namespace census;

constexpr uint32_t kColorCount = 1u << 24;
// Pixels a task of steps 1 and 4: a multiple of the progress interval.
constexpr uint32_t kPixelsPerTask = 1u << 16;
// Colors (slots of the hash table) a task of steps 2 and 3, and a part of
// the 2^24 table that is cleared only when a pixel falls into it:
// 16 x 32 x 32 neighbouring colors.  A hash table has fewer parts: it is
// smaller than 2^24 slots.
constexpr uint32_t kColorsPerTask = kColorTablePartColors;
constexpr uint32_t kColorTasks = kColorTableParts;
// What the kept L*a*b* values may take beyond one byte a pixel.
constexpr uint64_t kLabStoreAllowance = uint64_t(16) << 20;

// More slots than the image can have colors, so that a probe always ends at
// the color or at a free slot, and at most four in five are taken.
uint64_t HashSlotsFor(uint32_t pixelCount)
{
    return uint64_t(pixelCount) + pixelCount / 4 + 1;
}

// The tables a census can count in.
enum class CensusTable { kHash, kBitmap, kFull };

// The presence bitmap's words and ranks: 3 MiB.
constexpr uint64_t kBitmapBytes = uint64_t(kBitmapWords) * sizeof(BitmapWord);
// The bitmap's words of a part of colors (kColorsPerTask colors).
constexpr uint32_t kPartWords = kBitmapWords / kColorTasks;

// The most each table can take for `pixelCount` pixels.  The bitmap's
// buffer holds each pixel's number after the words, and its values are one
// for each color present, at most one a pixel.
uint64_t HashBytes(uint32_t pixelCount)
{
    return HashSlotsFor(pixelCount) * sizeof(HashSlot);
}
uint64_t BitmapBytes(uint32_t pixelCount)
{
    const uint64_t colors = pixelCount < kColorCount ? pixelCount : kColorCount;
    return kBitmapBytes + (uint64_t(pixelCount) + colors) * sizeof(uint32_t);
}
constexpr uint64_t kFullTableBytes = uint64_t(kColorCount) * sizeof(uint32_t);

// The table for `pixelCount` pixels.  While a hash table takes less than
// the 2^24 counts (up to about 6.7 million pixels) the colors are counted
// in a hash table or in the bitmap, whichever takes less at most: the hash
// table up to about 1.6 million pixels, the bitmap from there on (its passes
// touch a few megabytes where the hash table's probes range over tens of
// megabytes).  Beyond, the 2^24 counts, whose passes find a color's count
// or palette index at its Morton index directly and so run faster than the
// bitmap's, which count bits to find a number.
CensusTable SmallestTable(uint32_t pixelCount)
{
    if (HashBytes(pixelCount) >= kFullTableBytes)
        return CensusTable::kFull;
    return HashBytes(pixelCount) <= BitmapBytes(pixelCount) ? CensusTable::kHash
                                                            : CensusTable::kBitmap;
}

// The table the census of `pixelCount` pixels counts in.  A hash table has
// at most kColorTasks parts, as the 2^24 table has.
CensusTable TableFor(uint32_t pixelCount, ColorTableChoice choice)
{
    switch (choice) {
    case ColorTableChoice::kHash:
        return HashSlotsFor(pixelCount) <= kColorCount ? CensusTable::kHash : CensusTable::kFull;
    case ColorTableChoice::kBitmap: return CensusTable::kBitmap;
    case ColorTableChoice::kFull: return CensusTable::kFull;
    case ColorTableChoice::kSmaller: break;
    }
    return SmallestTable(pixelCount);
}

typedef float Lab[3];

// The share of one worker in step 2, merged afterwards.
struct alignas(64) WorkerShare {
    int64_t sums[3];
    float minimum[3];
    float maximum[3];
};

// Progress of the four steps over one rising scale of pixelCount, told
// each time it passes another multiple of the progress interval (and once at
// the start).
class ProgressScale {
public:
    ProgressScale(ProgressSink& progress, uint32_t pixelCount)
        : progress_(progress), pixelCount_(pixelCount)
    {
    }
    // Step `step` of kSteps has done `done` of `total`.
    void Report(int step, uint64_t done, uint64_t total)
    {
        if (total == 0)
            return;
        const uint64_t scaled = (uint64_t(step) * total + done) * pixelCount_ / (kSteps * total);
        const uint64_t interval = scaled / kProgressInterval;
        if (told_ && interval <= lastInterval_)
            return;
        told_ = true;
        lastInterval_ = interval;
        progress_.Report(int32_t(interval * kProgressInterval), int32_t(pixelCount_));
    }
    static constexpr int kSteps = 4;
    static constexpr uint32_t kProgressInterval = 8192;

private:
    ProgressSink& progress_;
    uint64_t pixelCount_;
    bool told_ = false;
    uint64_t lastInterval_ = 0;
};

class ColorCensus {
public:
    ColorCensus(const ReductionParams& params, const ReductionImage& image, uint32_t pixelCount,
                WorkerTeam& team, WorkingMemory& memory, ProgressSink& progress,
                ColorTableChoice choice)
        : red_(image.redPlane), green_(image.greenPlane), blue_(image.bluePlane),
          pixelCount_(pixelCount), team_(team), threads_(team_.Threads()), memory_(memory),
          progress_(progress, pixelCount), converter_(params),
          hashed_(TableFor(pixelCount, choice) == CensusTable::kHash),
          bitmap_(TableFor(pixelCount, choice) == CensusTable::kBitmap),
          slotCount_(hashed_ ? uint32_t(HashSlotsFor(pixelCount)) : kColorCount),
          colorTasks_((slotCount_ + kColorsPerTask - 1) / kColorsPerTask)
    {
    }
    ~ColorCensus()
    {
        if (labStore_ != nullptr)
            memory_.FreePlain(labBuffer_);
        if (valuesBuffer_.data != nullptr)
            memory_.FreePlain(valuesBuffer_);
        if (tableBuffer_.data != nullptr)
            memory_.FreePlain(tableBuffer_);
    }

    bool AllocateTable()
    {
        const uint64_t bytes = hashed_   ? uint64_t(slotCount_) * sizeof(HashSlot)
                               : bitmap_ ? kBitmapBytes + uint64_t(pixelCount_) * sizeof(uint32_t)
                                         : kFullTableBytes;
        if (!memory_.AllocatePlain(int32_t(bytes), &tableBuffer_)) {
            tableBuffer_ = WorkingMemory::PlainBuffer{};
            return false;
        }
        if (hashed_) {
            slots_ = static_cast<HashSlot*>(tableBuffer_.data);
        } else if (bitmap_) {
            words_ = static_cast<BitmapWord*>(tableBuffer_.data);
            numbers_ = PixelNumbers(words_);
        } else
            table_ = static_cast<uint32_t*>(tableBuffer_.data);
        return true;
    }
    // False when the memory for the bitmap's values could not be had.
    bool CountColors();
    void ConvertColors(ColorCensusStatistics* statistics);
    void CountCells(CellHistogram histogram);
    void RewritePlanes();
    // The progress the rewrite tells, for a census that keeps its table
    // instead: the host sees the same rising scale either way.
    void ReportRewriteSkipped()
    {
        const uint32_t tasks = PixelTasks();
        for (uint32_t done = 1; done <= tasks; ++done)
            progress_.Report(3, done, tasks);
    }
    // Hands the table, by now every present color's cell, to the caller
    // instead of releasing it.
    ColorCellTable HandOverCellTable()
    {
        ColorCellTable kept{};
        kept.buffer = tableBuffer_;
        kept.hashSlots = hashed_ ? slotCount_ : 0;
        kept.values = valuesBuffer_;
        kept.presentColors = bitmap_ ? distinct_ : 0;
        for (uint32_t part = 0; part < colorTasks_ && !hashed_ && !bitmap_; ++part)
            if (PartUsed(part))
                kept.usedParts[part / 32] |= 1u << (part % 32);
        tableBuffer_ = WorkingMemory::PlainBuffer{};
        valuesBuffer_ = WorkingMemory::PlainBuffer{};
        numbers_ = nullptr;
        table_ = nullptr;
        slots_ = nullptr;
        words_ = nullptr;
        values_ = nullptr;
        return kept;
    }

private:
    uint32_t PixelTasks() const { return (pixelCount_ + kPixelsPerTask - 1) / kPixelsPerTask; }
    void RunPixelTasks(int step, const std::function<void(uint32_t begin, uint32_t end)>& body);
    void RunColorTasks(int step, const std::function<void(uint32_t task, int worker)>& body);
    struct RedRanges {
        uint32_t first[kMaximumWorkerThreads + 1];
    };
    RedRanges BalancedRedRanges() const;
    // Only the parts of the table that some pixel's color falls into are
    // cleared (by the first thread to count into one) and read later: most
    // of the time of clearing all 64 MiB would go into the system's first
    // touch of pages that a photograph never uses.
    void PreparePart(uint32_t part)
    {
        uint8_t& state = partState_[part];
        if (__atomic_load_n(&state, __ATOMIC_ACQUIRE) == kPartReady)
            return;
        uint8_t unused = kPartUnused;
        if (__atomic_compare_exchange_n(&state, &unused, kPartClearing, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_ACQUIRE)) {
            ZeroFill(table_ + part * kColorsPerTask, kColorsPerTask * sizeof(uint32_t));
            __atomic_store_n(&state, kPartReady, __ATOMIC_RELEASE);
            return;
        }
        while (__atomic_load_n(&state, __ATOMIC_ACQUIRE) != kPartReady)
            std::this_thread::yield();
    }
    void Count(uint32_t color)
    {
        PreparePart(color / kColorsPerTask);
        ++table_[color];
    }
    bool PartUsed(uint32_t task) const
    {
        if (bitmap_)
            return firstNumber_[task + 1] != firstNumber_[task];
        return hashed_ || partState_[task] == kPartReady;
    }
    void MarkPresentColors();
    void RankPresentColors();
    // False when the memory for the values could not be had.
    bool CountInBitmap();
    template <typename Slots, typename Counter>
    void CountInRedRanges(Slots slots, Counter count);
    // The colors a thread's probes carried past the end of its share, with
    // their counts.
    struct SpillList {
        static constexpr uint32_t kSlots = 128;
        uint32_t count = 0;
        // More colors than kSlots ran past the end: their counts are lost.
        bool overflowed = false;
        HashSlot slots[kSlots];
        HashSlot discard{};

        HashSlot* SlotOf(uint32_t key)
        {
            for (uint32_t k = 0; k < count; ++k)
                if (slots[k].key == key)
                    return &slots[k];
            if (count == kSlots) {
                overflowed = true;
                return &discard;
            }
            slots[count] = HashSlot{key, 0};
            return &slots[count++];
        }
    };
    // Counts pixels into a range of hash slots: the slot of a key, claimed
    // when the color is new, is found by a probe from its home in the range
    // that stays inside it.  Over the whole table (no spill list) the probe
    // runs on from the last slot to slot 0.  A thread that counts the pixels
    // whose home lies in its own share stops at the end of the share
    // instead, so that no other thread ever touches its slots and no slot
    // needs an atomic operation; the few colors whose probe would run past
    // the end are counted aside and placed once every thread is done
    // (PlaceSpilled).  Most pixels find their color, or a free slot, at its
    // home: that case takes one well-predicted branch.
    struct HashCounter {
        HashSlot* slots;
        uint32_t end; // of the range
        SpillList* spill;

        void operator()(uint32_t key, uint32_t home) const { ++SlotOf(key, home)->value; }
        // The slot of `key`, whose home is `home`, claimed when it is new.
        HashSlot* SlotOf(uint32_t key, uint32_t home) const
        {
            HashSlot* slot = &slots[home];
            const uint32_t held = slot->key;
            if (held != key && held != 0)
                return Probe(key, home);
            slot->key = key;
            return slot;
        }
        // The slot of `key`, which is neither at nor free at its home.
        HashSlot* Probe(uint32_t key, uint32_t home) const
        {
            for (uint32_t i = home;;) {
                if (++i == end) {
                    if (spill != nullptr)
                        return spill->SlotOf(key);
                    i = 0;
                }
                HashSlot& slot = slots[i];
                if (slot.key == key)
                    return &slot;
                if (slot.key == 0) {
                    slot.key = key;
                    return &slot;
                }
            }
        }
    };
    HashCounter WholeTableCounter() { return HashCounter{slots_, slotCount_, nullptr}; }
    void CountHashedOnOneThread();
    void PlaceSpilled(const SpillList& spilled);
    // The count, later the cell, of the color at table index (or hash slot)
    // `color`.
    // For the bitmap `color` is the color's number.
    uint32_t& Value(uint32_t color)
    {
        return hashed_ ? slots_[color].value : bitmap_ ? values_[color] : table_[color];
    }
    void ClearHashTable();
    enum : uint8_t { kPartUnused, kPartClearing, kPartReady };
    // Converts the colors present in the table part of `task` a batch at a
    // time, in table order: visit(colors, counts, batch) for each batch,
    // where entry i of the batch holds the levels and L*a*b* of the color
    // at table index colors[i], counts[i] its pixels.
    template <typename Visit>
    void ConvertPresentColors(uint32_t task, Visit visit) const;
    // visit(color) for every color present in the table part of `task`, in
    // table order.
    template <typename Visit>
    void ForEachPresentColor(uint32_t task, Visit visit) const;
    // visit(first, present) for the hash slots of the part of `task`,
    // sixteen at a time: bit q of `present` tells whether slot first + q
    // holds a color.
    template <typename Visit>
    void ForEachPresentSlotGroup(uint32_t task, Visit visit) const;
    void KeepLabValues();

    uint8_t* const red_;
    uint8_t* const green_;
    uint8_t* const blue_;
    const uint32_t pixelCount_;
    WorkerTeam& team_;
    const int threads_;
    WorkingMemory& memory_;
    ProgressScale progress_;
    ColorConverter converter_;
    // The hash table, the presence bitmap, or the 2^24 counts in Morton
    // order.
    const bool hashed_;
    const bool bitmap_;
    const uint32_t slotCount_;
    const uint32_t colorTasks_;
    WorkingMemory::PlainBuffer tableBuffer_{};
    uint32_t* table_ = nullptr;
    HashSlot* slots_ = nullptr;
    BitmapWord* words_ = nullptr;
    // The bitmap's number of the first present color of each part, and after
    // the last part the colors present.
    uint32_t firstNumber_[kColorTasks + 1] = {};
    WorkingMemory::PlainBuffer valuesBuffer_{};
    uint32_t* values_ = nullptr;
    // Each pixel's color's number, found once by the count for the passes
    // after it; after the bitmap in its buffer.
    uint32_t* numbers_ = nullptr;
    WorkingMemory::PlainBuffer labBuffer_{};
    Lab* labStore_ = nullptr;
    LabBounds bounds_{};
    uint32_t labOffsets_[kColorTasks] = {};
    uint32_t distinct_ = 0; // colors present
    uint8_t partState_[kColorTasks] = {};
    WorkerShare shares_[kMaximumWorkerThreads];
};

void ColorCensus::RunPixelTasks(int step,
                                const std::function<void(uint32_t begin, uint32_t end)>& body)
{
    const uint32_t tasks = PixelTasks();
    team_.Run(
        tasks,
        [&](uint32_t task, int) {
            const uint32_t begin = task * kPixelsPerTask;
            const uint32_t rest = pixelCount_ - begin;
            body(begin, begin + (rest < kPixelsPerTask ? rest : kPixelsPerTask));
        },
        [&](uint32_t done) {
            if (step >= 0)
                progress_.Report(step, done, tasks);
        });
}

void ColorCensus::RunColorTasks(int step,
                                const std::function<void(uint32_t task, int worker)>& body)
{
    const uint32_t tasks = colorTasks_;
    team_.Run(tasks, body, [&](uint32_t done) {
        if (step >= 0)
            progress_.Report(step, done, tasks);
    });
}

// All of it before any pixel is counted: unlike the 2^24 counts, a color's
// slot depends on the colors before it.
void ColorCensus::ClearHashTable()
{
    HashSlot* const slots = slots_;
    const uint32_t slotCount = slotCount_;
    RunColorTasks(-1, [=](uint32_t task, int) {
        const uint32_t first = task * kColorsPerTask;
        const uint32_t rest = slotCount - first;
        ZeroFill(slots + first,
                 (rest < kColorsPerTask ? rest : kColorsPerTask) * sizeof(HashSlot));
    });
}

// On the calling thread alone: the counter claims slots without atomics.
void ColorCensus::CountHashedOnOneThread()
{
    const uint8_t* const red = red_;
    const uint8_t* const green = green_;
    const uint8_t* const blue = blue_;
    const HashedSlots hashed{slots_, slotCount_};
    const uint32_t slotCount = slotCount_;
    const HashCounter count = WholeTableCounter();
    const auto body = [&](uint32_t begin, uint32_t end) {
        ForEachKeyWithHomeIn(red, green, blue, begin, end, 0, slotCount, hashed, count);
    };
    if (threads_ == 1) {
        // The team runs the pixel tasks one after another on this thread,
        // telling their progress.
        RunPixelTasks(0, body);
        return;
    }
    // Again after the threads' count, whose progress is told.
    for (uint32_t begin = 0; begin < pixelCount_; begin += kPixelsPerTask) {
        const uint32_t rest = pixelCount_ - begin;
        body(begin, begin + (rest < kPixelsPerTask ? rest : kPixelsPerTask));
    }
}

// The colors a thread counted past the end of its share, placed as a single
// thread would have placed them: by a probe on from their home, over the
// slots all threads have taken by now.
void ColorCensus::PlaceSpilled(const SpillList& spilled)
{
    const HashCounter whole = WholeTableCounter();
    for (uint32_t k = 0; k < spilled.count; ++k) {
        const HashSlot& color = spilled.slots[k];
        whole.SlotOf(color.key, HomeSlot(color.key, slotCount_))->value += color.value;
    }
}

// The bitmap's bits for every pixel's color, each thread marking the words of
// its own range of red levels when there are several: a word holds the
// colors of four neighbouring levels of each channel, and the ranges' bounds
// are multiples of four.
void ColorCensus::MarkPresentColors()
{
    BitmapWord* const words = words_;
    RunColorTasks(-1, [=](uint32_t task, int) {
        ZeroFill(words + task * kPartWords, kPartWords * sizeof(BitmapWord));
    });
    const uint8_t* const red = red_;
    const uint8_t* const green = green_;
    const uint8_t* const blue = blue_;
    const PresenceBits presence{words};
    const auto mark = [=](uint32_t, uint32_t color) {
        // The half without a branch: which one it is follows no pattern.
        uint32_t* const halves = &words[color >> 6].low;
        halves[color >> 5 & 1] |= 1u << (color & 31);
    };
    if (threads_ == 1) {
        RunPixelTasks(-1, [=](uint32_t begin, uint32_t end) {
            ForEachSlot(red, green, blue, begin, end, presence, 1, mark);
        });
        return;
    }
    const RedRanges ranges = BalancedRedRanges();
    const uint32_t pixelCount = pixelCount_;
    team_.Run(
        uint32_t(threads_),
        [&](uint32_t part, int) {
            const uint32_t lo = ranges.first[part], hi = ranges.first[part + 1];
            if (lo != hi)
                ForEachSlotInRedRange(red, green, blue, 0, pixelCount, lo, hi, presence, mark);
        },
        nullptr);
}

// The ranks of the bitmap's words and the first number of each part: the
// bits of each part counted side by side, added up, then each part's ranks
// written from its first number.
void ColorCensus::RankPresentColors()
{
    BitmapWord* const words = words_;
    uint32_t* const first = firstNumber_;
    RunColorTasks(-1, [=](uint32_t task, int) {
        uint32_t n = 0;
        for (uint32_t w = task * kPartWords; w < (task + 1) * kPartWords; ++w)
            n += BitsSet64(words[w].Bits());
        first[task + 1] = n;
    });
    first[0] = 0;
    for (uint32_t task = 0; task < kColorTasks; ++task)
        first[task + 1] += first[task];
    distinct_ = first[kColorTasks];
    RunColorTasks(-1, [=](uint32_t task, int) {
        uint32_t n = first[task];
        for (uint32_t w = task * kPartWords; w < (task + 1) * kPartWords; ++w) {
            words[w].rank = n;
            n += BitsSet64(words[w].Bits());
        }
    });
}

// Marks and ranks the colors present, then, with one value a present color,
// counts every pixel at its color's number, as the 2^24 table's count does
// at its Morton index.
bool ColorCensus::CountInBitmap()
{
    MarkPresentColors();
    RankPresentColors();
    if (!memory_.AllocatePlain(int32_t(uint64_t(distinct_) * sizeof(uint32_t)), &valuesBuffer_)) {
        valuesBuffer_ = WorkingMemory::PlainBuffer{};
        return false;
    }
    uint32_t* const values = static_cast<uint32_t*>(valuesBuffer_.data);
    values_ = values;
    const uint32_t* const first = firstNumber_;
    RunColorTasks(-1, [=](uint32_t task, int) {
        ZeroFill(values + first[task], (first[task + 1] - first[task]) * sizeof(uint32_t));
    });
    const uint8_t* const red = red_;
    const uint8_t* const green = green_;
    const uint8_t* const blue = blue_;
    uint32_t* const numbers = numbers_;
    const NumberedValues<uint32_t> numbered{PresentColors{words_}, values};
    const auto count = [=](uint32_t i, uint32_t number) {
        numbers[i] = number;
        ++values[number];
    };
    if (threads_ == 1) {
        RunPixelTasks(0, [=](uint32_t begin, uint32_t end) {
            ForEachSlot(red, green, blue, begin, end, numbered, 1, count);
        });
        return true;
    }
    CountInRedRanges(numbered, count);
    return true;
}

bool ColorCensus::CountColors()
{
    if (hashed_)
        ClearHashTable();
    progress_.Report(0, 0, 1);
    if (bitmap_)
        return CountInBitmap();
    const uint8_t* const red = red_;
    const uint8_t* const green = green_;
    const uint8_t* const blue = blue_;
    const DirectSlots direct{table_};
    if (hashed_ && threads_ == 1) {
        CountHashedOnOneThread();
        return true;
    }
    if (threads_ == 1) {
        RunPixelTasks(0, [=](uint32_t begin, uint32_t end) {
            ForEachSlot(red, green, blue, begin, end, direct, 1,
                        [this](uint32_t, uint32_t color) { Count(color); });
        });
        return true;
    }
    if (hashed_) {
        // The colors of a red level lie all over the hash table: each thread
        // counts the pixels whose color's home lies in its own share of the
        // slots instead.
        const HashedSlots hashed{slots_, slotCount_};
        const uint32_t pixelCount = pixelCount_;
        const uint32_t threads = uint32_t(threads_);
        const uint32_t slotCount = slotCount_;
        ProgressScale& progress = progress_;
        SpillList spilled[kMaximumWorkerThreads];
        team_.Run(
            threads,
            [&](uint32_t part, int worker) {
                const uint32_t lo = uint32_t(uint64_t(slotCount) * part / threads);
                const uint32_t hi = uint32_t(uint64_t(slotCount) * (part + 1) / threads);
                const HashCounter count{slots_, hi, &spilled[part]};
                for (uint32_t begin = 0; begin < pixelCount; begin += kPixelsPerTask) {
                    const uint32_t rest = pixelCount - begin;
                    const uint32_t end = begin + (rest < kPixelsPerTask ? rest : kPixelsPerTask);
                    ForEachKeyWithHomeIn(red, green, blue, begin, end, lo, hi, hashed, count);
                    if (worker == 0)
                        progress.Report(0, end, pixelCount);
                }
            },
            nullptr);
        bool overflowed = false;
        for (uint32_t part = 0; part < threads; ++part)
            overflowed |= spilled[part].overflowed;
        if (overflowed) {
            // So many colors crowd the end of a share that their counts
            // could not all be kept aside (an image made for it): counted
            // again from a clear table by one thread.
            ClearHashTable();
            CountHashedOnOneThread();
            return true;
        }
        for (uint32_t part = 0; part < threads; ++part)
            PlaceSpilled(spilled[part]);
        return true;
    }
    CountInRedRanges(direct, [this](uint32_t, uint32_t color) { Count(color); });
    return true;
}

// Each thread counts the pixels of its own range of red levels, so that no
// two threads ever count into the same slot; every thread reads the whole
// red plane, sixteen levels at a time.
template <typename Slots, typename Counter>
void ColorCensus::CountInRedRanges(Slots slots, Counter count)
{
    const uint8_t* const red = red_;
    const uint8_t* const green = green_;
    const uint8_t* const blue = blue_;
    const RedRanges ranges = BalancedRedRanges();
    const uint32_t pixelCount = pixelCount_;
    ProgressScale& progress = progress_;
    team_.Run(
        uint32_t(threads_),
        [&](uint32_t part, int worker) {
            const uint32_t lo = ranges.first[part], hi = ranges.first[part + 1];
            if (lo == hi)
                return;
            for (uint32_t begin = 0; begin < pixelCount; begin += kPixelsPerTask) {
                const uint32_t rest = pixelCount - begin;
                const uint32_t end = begin + (rest < kPixelsPerTask ? rest : kPixelsPerTask);
                ForEachSlotInRedRange(red, green, blue, begin, end, lo, hi, slots, count);
                if (worker == 0)
                    progress.Report(0, end, pixelCount);
            }
        },
        nullptr);
}

// Red levels split into one range a thread, each holding about as many
// pixels: ranges.first[k] up to ranges.first[k + 1].  Bounds are multiples
// of four, so that two threads rarely share a cache line of the table.
ColorCensus::RedRanges ColorCensus::BalancedRedRanges() const
{
    // Every sixteenth pixel is enough to balance the work.
    constexpr uint32_t kStride = 16;
    uint32_t redLevels_[256] = {};
    for (uint32_t i = 0; i < pixelCount_; i += kStride)
        ++redLevels_[red_[i]];
    const uint64_t sampled = (uint64_t(pixelCount_) + kStride - 1) / kStride;
    RedRanges ranges{};
    int part = 0;
    uint64_t seen = 0;
    for (uint32_t v = 0; v < 256; v += 4) {
        seen +=
            uint64_t(redLevels_[v]) + redLevels_[v + 1] + redLevels_[v + 2] + redLevels_[v + 3];
        while (part + 1 < threads_ && seen * uint64_t(threads_) >= uint64_t(part + 1) * sampled)
            ranges.first[++part] = v + 4;
    }
    while (part < threads_)
        ranges.first[++part] = 256;
    return ranges;
}

// Which of the sixteen hash slots from `slots` hold a color (bit q for slot
// q), found without a branch a slot: a third of a photograph's slots are
// taken, in no pattern a branch predictor could learn.
inline uint32_t PresentSlots16(const HashSlot* slots)
{
#if LUMBRA_SIMD_SSE2
    // Each load holds two slots, key and value; the keys of four slots are
    // the even lanes of two loads.
    const __m128i zero = _mm_setzero_si128();
    __m128i empty[4];
    for (int q = 0; q < 4; ++q) {
        const __m128 pair0 =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + 4 * q)));
        const __m128 pair1 =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + 4 * q + 2)));
        const __m128i keys =
            _mm_castps_si128(_mm_shuffle_ps(pair0, pair1, _MM_SHUFFLE(2, 0, 2, 0)));
        empty[q] = _mm_cmpeq_epi32(keys, zero);
    }
    return ~uint32_t(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(empty[0], empty[1]),
                                                       _mm_packs_epi32(empty[2], empty[3])))) &
           0xFFFFu;
#else
    uint32_t present = 0;
    for (uint32_t q = 0; q < 16; ++q)
        present |= uint32_t(slots[q].key != 0) << q;
    return present;
#endif
}

// The bits set in a 16-bit mask, without the library call that
// __builtin_popcount becomes for a processor not known to count them.
inline uint32_t BitsSet16(uint32_t bits)
{
    bits = bits - ((bits >> 1) & 0x5555u);
    bits = (bits & 0x3333u) + ((bits >> 2) & 0x3333u);
    bits = (bits + (bits >> 4)) & 0x0F0Fu;
    return (bits + (bits >> 8)) & 0x1Fu;
}

template <typename Visit>
void ColorCensus::ForEachPresentSlotGroup(uint32_t task, Visit visit) const
{
    const uint32_t first = task * kColorsPerTask;
    const uint32_t rest = slotCount_ - first;
    const uint32_t end = first + (rest < kColorsPerTask ? rest : kColorsPerTask);
    uint32_t k = first;
    for (; k + 16 <= end; k += 16)
        visit(k, PresentSlots16(slots_ + k));
    uint32_t present = 0;
    for (uint32_t q = 0; k + q < end; ++q)
        present |= uint32_t(slots_[k + q].key != 0) << q;
    if (present != 0)
        visit(k, present);
}

template <typename Visit>
void ColorCensus::ForEachPresentColor(uint32_t task, Visit visit) const
{
    if (bitmap_) {
        for (uint32_t n = firstNumber_[task]; n < firstNumber_[task + 1]; ++n)
            visit(n);
        return;
    }
    if (hashed_) {
        ForEachPresentSlotGroup(task, [&](uint32_t group, uint32_t present) {
            while (present != 0) {
                visit(group + uint32_t(__builtin_ctz(present)));
                present &= present - 1;
            }
        });
        return;
    }
    const uint32_t first = task * kColorsPerTask;
    const uint32_t* const slot = table_ + first;
    for (uint32_t k = 0; k < kColorsPerTask; k += 16) {
        // Which of sixteen slots hold a count, found without a branch a slot.
        uint32_t present = 0;
#if LUMBRA_SIMD_SSE2
        const __m128i zero = _mm_setzero_si128();
        __m128i empty[4];
        for (int q = 0; q < 4; ++q)
            empty[q] = _mm_cmpeq_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot + k + 4 * q)), zero);
        present = ~uint32_t(_mm_movemask_epi8(_mm_packs_epi16(
                      _mm_packs_epi32(empty[0], empty[1]), _mm_packs_epi32(empty[2], empty[3])))) &
                  0xFFFFu;
#else
        for (uint32_t q = 0; q < 16; ++q)
            present |= uint32_t(slot[k + q] != 0) << q;
#endif
        while (present != 0) {
            visit(first + k + uint32_t(__builtin_ctz(present)));
            present &= present - 1;
        }
    }
}

template <typename Visit>
void ColorCensus::ConvertPresentColors(uint32_t task, Visit visit) const
{
    ColorBatch batch;
    uint32_t colors[kColorBatchSize];
    uint32_t counts[kColorBatchSize];
    const auto convert = [&]() {
        converter_.Convert(batch);
        visit(colors, counts, batch);
        batch.size = 0;
    };
    const auto add = [&](uint32_t color, uint32_t rgb, uint32_t count) {
        const uint32_t i = batch.size;
        colors[i] = color;
        counts[i] = count;
        batch.red[i] = uint8_t(rgb >> 16);
        batch.green[i] = uint8_t(rgb >> 8);
        batch.blue[i] = uint8_t(rgb);
        if (++batch.size == kColorBatchSize)
            convert();
    };
    if (hashed_) {
        ForEachPresentColor(task, [&](uint32_t color) {
            const HashSlot slot = slots_[color];
            add(color, slot.key & (kKeyUsed - 1), slot.value);
        });
    } else if (bitmap_) {
        // The colors of the part's words in Morton order, which is the order
        // of their numbers.
        uint32_t n = firstNumber_[task];
        for (uint32_t w = task * kPartWords; w < (task + 1) * kPartWords; ++w)
            for (uint64_t word = words_[w].Bits(); word != 0; word &= word - 1, ++n)
                add(n, kMortonColors.Of(w * 64 + uint32_t(__builtin_ctzll(word))), values_[n]);
    } else {
        ForEachPresentColor(
            task, [&](uint32_t color) { add(color, kMortonColors.Of(color), table_[color]); });
    }
    if (batch.size != 0)
        convert();
}

// The worker's sums and bounds with a batch of colors added, counts[i]
// pixels of color i.  Kept in locals through the loop: stored through the
// share, every float store would reload the other bounds.
void AddBatch(WorkerShare& share, const uint32_t* counts, const ColorBatch& batch)
{
    int64_t sum0 = share.sums[0], sum1 = share.sums[1], sum2 = share.sums[2];
    float minimum0 = share.minimum[0], minimum1 = share.minimum[1], minimum2 = share.minimum[2];
    float maximum0 = share.maximum[0], maximum1 = share.maximum[1], maximum2 = share.maximum[2];
    for (uint32_t i = 0; i < batch.size; ++i) {
        // The sums take the truncated levels as they are, negative ones
        // included; only the linearization treats a negative level as 0.
        const int64_t count = counts[i];
        sum0 += count * batch.level[0][i];
        sum1 += count * batch.level[1][i];
        sum2 += count * batch.level[2][i];
        const float value0 = batch.lab[0][i], value1 = batch.lab[1][i], value2 = batch.lab[2][i];
        maximum0 = value0 > maximum0 ? value0 : maximum0;
        maximum1 = value1 > maximum1 ? value1 : maximum1;
        maximum2 = value2 > maximum2 ? value2 : maximum2;
        minimum0 = value0 < minimum0 ? value0 : minimum0;
        minimum1 = value1 < minimum1 ? value1 : minimum1;
        minimum2 = value2 < minimum2 ? value2 : minimum2;
    }
    share.sums[0] = sum0, share.sums[1] = sum1, share.sums[2] = sum2;
    share.minimum[0] = minimum0, share.minimum[1] = minimum1, share.minimum[2] = minimum2;
    share.maximum[0] = maximum0, share.maximum[1] = maximum1, share.maximum[2] = maximum2;
}

// The L*a*b* values are kept when they fit: colors are numbered in table
// order within each task's share of the table, from an offset per task.
void ColorCensus::KeepLabValues()
{
    uint32_t present[kColorTasks];
    team_.Run(
        colorTasks_,
        [&](uint32_t task, int) {
            uint32_t n = 0;
            if (bitmap_) {
                present[task] = firstNumber_[task + 1] - firstNumber_[task];
                return;
            }
            if (hashed_) {
                ForEachPresentSlotGroup(task,
                                        [&](uint32_t, uint32_t group) { n += BitsSet16(group); });
                present[task] = n;
                return;
            }
            const uint32_t* slot = table_ + task * kColorsPerTask;
            if (!PartUsed(task)) {
                present[task] = 0;
                return;
            }
            for (uint32_t k = 0; k < kColorsPerTask; ++k)
                n += slot[k] != 0;
            present[task] = n;
        },
        nullptr);
    uint64_t distinct = 0;
    for (uint32_t task = 0; task < colorTasks_; ++task) {
        labOffsets_[task] = uint32_t(distinct);
        distinct += present[task];
    }
    distinct_ = uint32_t(distinct);
    const uint64_t bytes = distinct * sizeof(Lab);
    if (bytes > uint64_t(pixelCount_) + kLabStoreAllowance || bytes > uint64_t(INT32_MAX))
        return;
    // Not cleared: every value is written in step 2 before step 3 reads it,
    // and the workers of step 2 touch its pages for the first time.
    if (memory_.AllocatePlain(int32_t(bytes), &labBuffer_))
        labStore_ = static_cast<Lab*>(labBuffer_.data);
}

void ColorCensus::ConvertColors(ColorCensusStatistics* statistics)
{
    KeepLabValues();
    for (WorkerShare& share : shares_) {
        share = WorkerShare{};
        for (int k = 0; k < 3; ++k) {
            share.minimum[k] = 100.0f;
            share.maximum[k] = 0.0f;
        }
    }
    RunColorTasks(1, [&](uint32_t task, int worker) {
        if (!PartUsed(task))
            return;
        WorkerShare& share = shares_[worker];
        Lab* kept = labStore_ != nullptr ? labStore_ + labOffsets_[task] : nullptr;
        ConvertPresentColors(
            task, [&](const uint32_t*, const uint32_t* counts, const ColorBatch& batch) {
                AddBatch(share, counts, batch);
                if (kept == nullptr)
                    return;
                for (uint32_t i = 0; i < batch.size; ++i)
                    for (int k = 0; k < 3; ++k)
                        kept[i][k] = batch.lab[k][i];
                kept += batch.size;
            });
    });

    ColorCensusStatistics& s = *statistics;
    s = ColorCensusStatistics{};
    for (int k = 0; k < 3; ++k) {
        s.bounds.minimum[k] = 100.0f;
        s.bounds.maximum[k] = 0.0f;
    }
    for (const WorkerShare& share : shares_) {
        s.redSum += share.sums[0];
        s.greenSum += share.sums[1];
        s.blueSum += share.sums[2];
        for (int k = 0; k < 3; ++k) {
            if (share.maximum[k] > s.bounds.maximum[k])
                s.bounds.maximum[k] = share.maximum[k];
            if (share.minimum[k] < s.bounds.minimum[k])
                s.bounds.minimum[k] = share.minimum[k];
        }
    }
    FinishLabBounds(s.bounds);
    bounds_ = s.bounds;
}

void ColorCensus::CountCells(CellHistogram histogram)
{
    uint32_t* const cells = histogram[0][0];
    const LabBounds bounds = bounds_;
    const auto cellOf = [&](const float* lab) {
        return PackCell(CellOf(lab[0], bounds.minimum[0], bounds.range[0], kLightnessCells - 1),
                        CellOf(lab[1], bounds.minimum[1], bounds.range[1], kChromaCells - 1),
                        CellOf(lab[2], bounds.minimum[2], bounds.range[2], kChromaCells - 1));
    };
    if ((hashed_ || bitmap_) && threads_ > 1 && labStore_ != nullptr) {
        // A part of the hash table holds colors from all over the image, so
        // threads adding counts atomically would fight over the histogram's
        // busiest cache lines; with the bitmap's colors, fewer a part than
        // the 2^24 table holds, the atomic additions themselves cost more
        // than adding up afterwards.  The threads find the cells, each
        // color's count and cell move into its kept L*a*b* entry (used up by
        // then), and the calling thread adds the counts in afterwards from
        // those entries alone, which lie side by side.
        RunColorTasks(2, [&](uint32_t task, int) {
            Lab* kept = labStore_ + labOffsets_[task];
            ForEachPresentColor(task, [&](uint32_t color) {
                const uint32_t cell = cellOf(*kept);
                uint32_t& value = Value(color);
                memcpy(&(*kept)[0], &value, sizeof(uint32_t));
                memcpy(&(*kept)[1], &cell, sizeof(uint32_t));
                value = cell;
                ++kept;
            });
        });
        const Lab* const kept = labStore_;
        for (uint32_t n = 0; n < distinct_; ++n) {
            uint32_t count, cell;
            memcpy(&count, &kept[n][0], sizeof count);
            memcpy(&cell, &kept[n][1], sizeof cell);
            cells[cell] += count;
        }
        return;
    }
    const bool shared = threads_ > 1;
    const auto countCell = [&](uint32_t color, const float* lab) {
        const uint32_t count = Value(color);
        const uint32_t cell = cellOf(lab);
        if (shared)
            __atomic_fetch_add(&cells[cell], count, __ATOMIC_RELAXED);
        else
            cells[cell] += count;
        Value(color) = cell;
    };
    RunColorTasks(2, [&](uint32_t task, int) {
        if (!PartUsed(task))
            return;
        if (labStore_ == nullptr) {
            ConvertPresentColors(
                task, [&](const uint32_t* colors, const uint32_t*, const ColorBatch& batch) {
                    for (uint32_t i = 0; i < batch.size; ++i) {
                        const float lab[3] = {batch.lab[0][i], batch.lab[1][i], batch.lab[2][i]};
                        countCell(colors[i], lab);
                    }
                });
            return;
        }
        const Lab* kept = labStore_ + labOffsets_[task];
        ForEachPresentColor(task, [&](uint32_t color) { countCell(color, *kept++); });
    });
}

void ColorCensus::RewritePlanes()
{
    const uint32_t* const table = table_;
    uint8_t* const red = red_;
    uint8_t* const green = green_;
    uint8_t* const blue = blue_;
    const auto write = [=](uint32_t i, uint32_t cell) {
        const CellCoordinates coordinates = UnpackCell(cell);
        red[i] = coordinates.lightness;
        green[i] = coordinates.a;
        blue[i] = coordinates.b;
    };
    if (hashed_) {
        const HashedSlots hashed{slots_, slotCount_};
        RunPixelTasks(3, [=](uint32_t begin, uint32_t end) {
            uint32_t lastKey = 0, lastCell = 0;
            ForEachSlot(red, green, blue, begin, end, hashed, 0, [&](uint32_t i, uint32_t key) {
                if (key != lastKey) {
                    lastCell = HashedValue(slots_, slotCount_, key);
                    lastKey = key;
                }
                write(i, lastCell);
            });
        });
        return;
    }
    if (bitmap_) {
        const uint32_t* const values = values_;
        const uint32_t* const numbers = numbers_;
        RunPixelTasks(3, [=](uint32_t begin, uint32_t end) {
            for (uint32_t i = begin; i < end; ++i)
                write(i, values[numbers[i]]);
        });
        return;
    }
    RunPixelTasks(3, [=](uint32_t begin, uint32_t end) {
        ForEachSlot(red, green, blue, begin, end, DirectSlots{table}, 0,
                    [=](uint32_t i, uint32_t color) { write(i, table[color]); });
    });
}

} // namespace

uint64_t ColorTableBytes(uint32_t pixelCount)
{
    switch (SmallestTable(pixelCount)) {
    case CensusTable::kHash: return HashBytes(pixelCount);
    case CensusTable::kBitmap: return BitmapBytes(pixelCount);
    case CensusTable::kFull: break;
    }
    return kFullTableBytes;
}

ColorCensusResult TakeColorCensus(const ReductionParams& params, const ReductionImage& image,
                                  uint32_t pixelCount, WorkerTeam& team, WorkingMemory& memory,
                                  ProgressSink& progress, ColorTableChoice choice,
                                  CensusPlanes planes)
{
    ColorCensusResult result{};
    ColorCensus census(params, image, pixelCount, team, memory, progress, choice);
    if (!census.AllocateTable())
        return result;
    if (!census.CountColors())
        return result;
    census.ConvertColors(&result.statistics);
    result.converted = true;
    result.histogram = AllocCountTable(memory);
    if (result.histogram == nullptr)
        return result;
    census.CountCells(result.histogram);
    if (planes == CensusPlanes::kKeepColors) {
        census.ReportRewriteSkipped();
        result.colorCells = census.HandOverCellTable();
    } else {
        census.RewritePlanes();
    }
    return result;
}
