// Refining the module's palette against the photo.
//
// The module's boxes split the color cube by variance and take each box's
// mean as its entry; that is a good start but not a local optimum of the
// error a viewer sees, since a pixel's box is not always its nearest entry.
// Lloyd iterations of weighted k-means close that gap: each distinct color
// goes to its nearest entry, each entry moves to the weighted mean of its
// colors, and the pixel-weighted squared L*a*b* error cannot rise from one
// iteration to the next.  Working on distinct colors rather than pixels
// makes a pass cost what the image's variety costs (a photo of 16 million
// pixels has one or two million).  A pass over many colors first builds a
// grid of candidate entries and asks it for every color: a leaf of the grid
// holds a handful of entries, often one, so an answer costs a few distances
// and no bookkeeping.  Bounds that spare a search while an entry stays
// clearly nearest were slower there: entries move by a unit or more each
// iteration, so half the colors or more needed the search anyway, after a
// distance and the bounds' reads and writes.  A pass over few colors walks
// the entries by L* and keeps the bounds.  Both give the same answers.
//
// Counting the colors of a large image sorts its pixels by red into
// buckets and counts each bucket in a small table, on several threads; its
// indices come last from a byte table over all 2^24 colors.
//
// The sums are integers (L*a*b* in 1/1024 units times pixel counts), so
// the parts the threads add up merge to the same totals in any order and
// the bytes are the same at every thread count.
//
// The file stores 8-bit colors, so the entries are rounded last, each to
// the 8-bit color nearest to it in L*a*b*, and every pixel then takes the
// nearest rounded entry.  Rounding can cost a little, never much; should it
// ever leave the result worse than the start, the start is kept.

#include "polish/refine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <cstdio>
#include <cstdlib>

#include "polish/color_space.h"
#include "polish/distinct_colors.h"
#include "polish/parallel.h"

namespace polish {

namespace {

constexpr double kFixedScale = 1024.0;  // L*a*b* units of the integer sums
constexpr double kErrorScale = 65536.0; // squared-distance units of the error sums

struct ColorSet {
    DistinctColors colors;
    std::vector<Lab> labs;
    std::vector<int32_t> fixedLabs; // three a color
    std::vector<uint8_t> topCells;  // those of the search grid that hold a color
};

struct Sums {
    std::vector<int64_t> weight, lightness, a, b;
    uint64_t error = 0;

    explicit Sums(size_t entries) : weight(entries), lightness(entries), a(entries), b(entries) {}
    void Add(const Sums& other)
    {
        for (size_t i = 0; i < weight.size(); ++i) {
            weight[i] += other.weight[i];
            lightness[i] += other.lightness[i];
            a[i] += other.a[i];
            b[i] += other.b[i];
        }
        error += other.error;
    }
};

Error Prepare(const RgbImage& image, int threads, ColorSet* set)
{
    const Error counted = set->colors.Count(image, threads);
    if (counted != Error::none)
        return counted;
    const size_t count = set->colors.size();
    set->labs.resize(count);
    set->fixedLabs.resize(3 * count);
    std::vector<std::vector<uint8_t>> topCells(PartsFor(count, threads),
                                               std::vector<uint8_t>(NearestEntryGrid::kTopCells));
    ParallelFor(count, threads, [&](size_t begin, size_t end, size_t part) {
        for (size_t i = begin; i < end; ++i) {
            const Lab lab = LabFromRgb8(Unpack(set->colors.color(i)));
            set->labs[i] = lab;
            set->fixedLabs[3 * i + 0] = int32_t(std::lround(lab.lightness * kFixedScale));
            set->fixedLabs[3 * i + 1] = int32_t(std::lround(lab.a * kFixedScale));
            set->fixedLabs[3 * i + 2] = int32_t(std::lround(lab.b * kFixedScale));
            const int cell = NearestEntryGrid::TopCellOf(lab);
            if (cell >= 0)
                topCells[part][size_t(cell)] = 1;
        }
    });
    set->topCells = topCells[0];
    for (const std::vector<uint8_t>& cells : topCells)
        for (size_t c = 0; c < cells.size(); ++c)
            set->topCells[c] |= cells[c];
    return Error::none;
}

std::vector<Lab> LabsOf(const std::vector<Rgb8>& palette)
{
    std::vector<Lab> labs(palette.size());
    for (size_t i = 0; i < palette.size(); ++i)
        labs[i] = LabFromRgb8(palette[i]);
    return labs;
}

// How far each entry moved since the last pass, for the bounds.
struct Motion {
    std::vector<float> moved;
    float largest = 0, secondLargest = 0;
    int largestEntry = -1;

    Motion(const std::vector<Lab>& before, const std::vector<Lab>& after) : moved(before.size())
    {
        for (size_t e = 0; e < before.size(); ++e) {
            moved[e] = std::sqrt(LabDistanceSquared(before[e], after[e]));
            if (moved[e] > largest) {
                secondLargest = largest;
                largest = moved[e];
                largestEntry = int(e);
            } else if (moved[e] > secondLargest) {
                secondLargest = moved[e];
            }
        }
    }
};

// For each distinct color, an upper bound on the distance to its entry and
// a lower bound on the distance to every other entry (Hamerly's bounds).
// Moving the entries loosens them by the moves; while the upper bound stays
// below both the lower one and half the entry's distance to its nearest
// other entry, the entry is still the nearest and no search is needed.
// Late iterations move entries by tenths of a unit, so most colors skip
// the search.  The margin keeps rounding from deciding a near tie.
struct Bounds {
    std::vector<float> upper, lower;
};

bool ClearlyNearest(float upper, float bound)
{
    return upper * (1 + 1e-4f) + 1e-4f < bound;
}

// From this many distinct colors on, a pass builds the grid of candidates
// for its entries (a few milliseconds) rather than walking the entries by
// L* (a few times slower a search).  Both give the same answers.
constexpr size_t kGridColors = 1 << 16;

// Color i's pixels added to the sums of `entry`; `distance` (squared) to
// the error sum when `withError`.
inline void AddColor(const ColorSet& set, size_t i, int entry, float distance, bool withError,
                     Sums* sums)
{
    const int64_t weight = set.colors.count(i);
    sums->weight[size_t(entry)] += weight;
    sums->lightness[size_t(entry)] += weight * set.fixedLabs[3 * i + 0];
    sums->a[size_t(entry)] += weight * set.fixedLabs[3 * i + 1];
    sums->b[size_t(entry)] += weight * set.fixedLabs[3 * i + 2];
    if (withError)
        sums->error += uint64_t(weight) * uint64_t(std::llround(double(distance) * kErrorScale));
}

// One accumulator a part, merged in part order (integer sums: any order
// gives the same totals).
template <class Work>
Sums SumParts(size_t count, size_t entries, int threads, const Work& work)
{
    const size_t parts = threads > 1 ? size_t(threads) : 1;
    std::vector<Sums> partSums(parts, Sums(entries));
    ParallelFor(count, threads,
                [&](size_t begin, size_t end, size_t part) { work(begin, end, &partSums[part]); });
    Sums total(entries);
    for (const Sums& sums : partSums)
        total.Add(sums);
    return total;
}

// Each distinct color to its nearest entry; returns the integer sums (and
// the error sum when `withError`).  `motion` null: a full search for every
// color; otherwise `assignment` and `bounds` hold the last pass's state.
Sums AssignWalking(const ColorSet& set, const std::vector<Lab>& entries, const Motion* motion,
                   bool withError, int threads, std::vector<uint8_t>* assignment, Bounds* bounds)
{
    const NearestEntry nearest(entries);
    return SumParts(
        set.colors.size(), entries.size(), threads, [&](size_t begin, size_t end, Sums* sums) {
            for (size_t i = begin; i < end; ++i) {
                const Lab color = set.labs[i];
                int entry = (*assignment)[i];
                float distance = -1; // squared, once known
                if (motion == nullptr) {
                    float second;
                    entry = nearest.Find(color, -1, &distance, &second);
                    bounds->upper[i] = std::sqrt(distance);
                    bounds->lower[i] = std::sqrt(second);
                } else {
                    float upper = bounds->upper[i] + motion->moved[size_t(entry)];
                    const float lower =
                        bounds->lower[i] -
                        (entry == motion->largestEntry ? motion->secondLargest : motion->largest);
                    const float bound = std::max(lower, nearest.HalfSeparation(entry));
                    if (!ClearlyNearest(upper, bound)) {
                        distance = LabDistanceSquared(color, entries[size_t(entry)]);
                        upper = std::sqrt(distance);
                    }
                    if (ClearlyNearest(upper, bound)) {
                        bounds->upper[i] = upper;
                        bounds->lower[i] = lower;
                    } else {
                        float second;
                        entry = nearest.Find(color, entry, &distance, &second);
                        bounds->upper[i] = std::sqrt(distance);
                        bounds->lower[i] = std::sqrt(second);
                    }
                }
                (*assignment)[i] = uint8_t(entry);
                if (withError && distance < 0)
                    distance = LabDistanceSquared(color, entries[size_t(entry)]);
                AddColor(set, i, entry, distance, withError, sums);
            }
        });
}

// Every color asked of a grid built for the entries; the last pass's
// answer is the hint for colors outside the grid's cells.
Sums AssignOnGrid(const ColorSet& set, const std::vector<Lab>& entries, bool withError,
                  int threads, std::vector<uint8_t>* assignment)
{
    const NearestEntryGrid grid(entries, NearestEntryGrid::Answers::nearest, threads,
                                &set.topCells);
    return SumParts(set.colors.size(), entries.size(), threads,
                    [&](size_t begin, size_t end, Sums* sums) {
                        for (size_t i = begin; i < end; ++i) {
                            const Lab color = set.labs[i];
                            const int entry = grid.Find(color, (*assignment)[i]);
                            (*assignment)[i] = uint8_t(entry);
                            const float distance =
                                withError ? LabDistanceSquared(color, entries[size_t(entry)]) : 0;
                            AddColor(set, i, entry, distance, withError, sums);
                        }
                    });
}

// Each distinct color to its nearest entry; returns the integer sums (and
// the error sum when `withError`).  `motion` null: the first pass of a
// palette (the bounds, used for few colors, are set afresh).
Sums Assign(const ColorSet& set, const std::vector<Lab>& entries, const Motion* motion,
            bool withError, int threads, std::vector<uint8_t>* assignment, Bounds* bounds)
{
    if (set.colors.size() < kGridColors)
        return AssignWalking(set, entries, motion, withError, threads, assignment, bounds);
    return AssignOnGrid(set, entries, withError, threads, assignment);
}

double MeanError(const Sums& sums, uint64_t pixels)
{
    return double(sums.error) / kErrorScale / double(pixels);
}

void MapPixels(const RgbImage& image, const ColorSet& set, const std::vector<uint8_t>& assignment,
               int threads, std::vector<uint8_t>* indices)
{
    const size_t width = size_t(image.width);
    const auto map = [&](const auto& indexOf) {
        ParallelFor(size_t(image.height), threads, [&](size_t begin, size_t end, size_t) {
            for (size_t y = begin; y < end; ++y) {
                const uint8_t* row = image.Row(int32_t(y));
                uint8_t* out = indices->data() + y * width;
                for (size_t x = 0; x < width; ++x)
                    out[x] = indexOf(uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 |
                                     row[3 * x + 2]);
            }
        });
    };
    if (uint64_t(image.width) * uint64_t(image.height) < DistinctColors::kLargeImagePixels) {
        map([&](uint32_t packed) { return assignment[set.colors.PositionOf(packed)]; });
        return;
    }
    // A large image: a byte for each 24-bit color, set only where the image
    // has that color (16 MiB, a quarter of a table of positions).
    const std::unique_ptr<uint8_t[]> entryOf(new uint8_t[size_t(1) << 24]);
    ParallelFor(set.colors.size(), threads, [&](size_t begin, size_t end, size_t) {
        for (size_t i = begin; i < end; ++i)
            entryOf[set.colors.color(i)] = assignment[i];
    });
    map([&](uint32_t packed) { return entryOf[packed]; });
}

bool ValidImage(const RgbImage& image)
{
    return image.width > 0 && image.height > 0 && image.pixels != nullptr &&
           image.rowBytes >= 3 * size_t(image.width);
}

} // namespace

Error RefinePalette(const RgbImage& image, const std::vector<Rgb8>& start,
                    const RefineParameters& parameters, RefineResult* result)
{
    if (!ValidImage(image) || start.empty() || start.size() > kMaxPaletteEntries ||
        parameters.size < 1 || parameters.size > kMaxPaletteEntries ||
        parameters.maxIterations < 0 || !(parameters.threshold >= 0))
        return Error::badParameter;
    try {
        const int threads = ResolveThreads(parameters.threads);
        const uint64_t pixels = uint64_t(image.width) * uint64_t(image.height);
        ColorSet set;
        const Error prepared = Prepare(image, threads, &set);
        if (prepared != Error::none)
            return prepared;
        const size_t count = set.colors.size();
        std::vector<uint8_t> assignment(count);
        result->indices.resize(size_t(pixels));
        result->iterations = 0;

        const size_t bounded = count < kGridColors ? count : 0; // the grid needs no bounds
        Bounds bounds{std::vector<float>(bounded), std::vector<float>(bounded)};
        const std::vector<Lab> startLabs = LabsOf(start);
        const Sums startSums =
            Assign(set, startLabs, nullptr, true, threads, &assignment, &bounds);
        result->startError = MeanError(startSums, pixels);

        if (count <= size_t(parameters.size)) {
            // Every color an entry of its own, in ascending packed order.
            result->palette.resize(count);
            for (size_t i = 0; i < count; ++i) {
                result->palette[i] = Unpack(set.colors.color(i));
                assignment[i] = uint8_t(i);
            }
            result->finalError = 0;
            MapPixels(image, set, assignment, threads, &result->indices);
            return Error::none;
        }

        std::vector<Lab> entries = startLabs;
        std::vector<Lab> assigned = startLabs; // the entries the bounds belong to
        Sums sums = startSums;
        while (result->iterations < parameters.maxIterations) {
            double moved = 0;
            for (size_t e = 0; e < entries.size(); ++e) {
                if (sums.weight[e] == 0)
                    continue; // an empty cluster keeps its entry
                const double weight = double(sums.weight[e]) * kFixedScale;
                const Lab mean{float(double(sums.lightness[e]) / weight),
                               float(double(sums.a[e]) / weight),
                               float(double(sums.b[e]) / weight)};
                moved = std::max(moved, std::sqrt(double(LabDistanceSquared(mean, entries[e]))));
                entries[e] = mean;
            }
            ++result->iterations;
            result->lastMovement = moved;
            if (moved <= parameters.threshold || result->iterations == parameters.maxIterations)
                break;
            const Motion motion(assigned, entries);
            sums = Assign(set, entries, &motion, false, threads, &assignment, &bounds);
            assigned = entries;
        }

        std::vector<Rgb8> rounded(entries.size());
        for (size_t e = 0; e < entries.size(); ++e)
            rounded[e] = NearestRgb8(entries[e]);
        const std::vector<Lab> roundedLabs = LabsOf(rounded);
        const Motion motion(assigned, roundedLabs);
        const Sums finalSums =
            Assign(set, roundedLabs, &motion, true, threads, &assignment, &bounds);
        if (finalSums.error > startSums.error) {
            rounded = start;
            Assign(set, startLabs, nullptr, false, threads, &assignment, &bounds);
            result->finalError = result->startError;
        } else {
            result->finalError = MeanError(finalSums, pixels);
        }
        result->palette = rounded;
        MapPixels(image, set, assignment, threads, &result->indices);
        return Error::none;
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
}

Error WeightedLabError(const RgbImage& image, const std::vector<Rgb8>& palette, double* error)
{
    if (!ValidImage(image) || palette.empty() || palette.size() > kMaxPaletteEntries)
        return Error::badParameter;
    try {
        ColorSet set;
        const Error prepared = Prepare(image, 1, &set);
        if (prepared != Error::none)
            return prepared;
        std::vector<uint8_t> assignment(set.colors.size());
        Bounds bounds{std::vector<float>(set.colors.size()),
                      std::vector<float>(set.colors.size())};
        *error = MeanError(Assign(set, LabsOf(palette), nullptr, true, 1, &assignment, &bounds),
                           uint64_t(image.width) * uint64_t(image.height));
        return Error::none;
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
}

} // namespace polish
