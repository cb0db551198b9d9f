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
// pixels has one or two million).
//
// Lloyd alone stalls in a local minimum: on photos a few dozen entries
// end up standing for a handful of pixels, or beside another entry, while
// others cover a wide spread of colors.  So the iterations run in three
// rounds, and between two rounds the entries whose removal would cost the
// least (each of their colors on its second nearest entry) are moved to
// split the clusters whose split gains the most (two entries either side
// of the mean along the widest axis), as long as the gain passes the cost.
// On six photos at 4 MP, nine iterations, that took the mean CIEDE2000
// from 1.442 to 1.353 (2 % on one photo, 21 % on the smoothest), where
// doubling the iterations of Lloyd alone had taken it down by 1.5 %.
//
// The rounds of an image of many colors run on bins of them: the colors
// that share their upper bits of red, green and blue, at the weighted mean
// of their colors, with their summed pixels and the exact integer sums of
// their colors, so that an entry moves where its colors take it whenever
// a bin's colors share their nearest entry.  A photo of half a million
// colors or more has 26 to 45 thousand bins, so a pass over them costs
// little more than building the search for it.  The exact colors are
// passed over for the start's error and the first move, for one iteration
// after the rounds, and for the pixels' entries after rounding.
//
// A pass over many points first builds a grid of candidate entries and
// asks it for every point: a leaf of the grid holds a handful of entries,
// often one, so an answer costs a few distances and no bookkeeping.  Bounds
// that spare a search while an entry stays clearly nearest were slower
// there: entries move by a unit or more each iteration, so half the colors
// or more needed the search anyway, after a distance and the bounds' reads
// and writes.  A pass over few points walks the entries by L* and keeps the
// bounds.  Both give the same answers.
//
// Counting the colors of a large image sorts its pixels by red into
// buckets and counts each bucket in a small table, on several threads; its
// indices come last from a byte table over all 2^24 colors.
//
// The sums are integers (L*a*b* in 1/1024 units times pixel counts; the
// moments for the relocation in 1/16 units), so the parts the threads add
// up merge to the same totals in any order and the bytes are the same at
// every thread count.
//
// The file stores 8-bit colors, so the entries are rounded last, each to
// the 8-bit color nearest to it in L*a*b*, and every pixel then takes the
// nearest rounded entry.  Rounding can cost a little, never much; should it
// ever leave the result worse than the start, the start is kept.

#include "polish/refine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <numeric>

#include "polish/color_space.h"
#include "polish/distinct_colors.h"
#include "polish/fill_later.h"
#include "polish/parallel.h"

namespace polish {

namespace {

constexpr double kFixedScale = 1024.0;  // L*a*b* units of the integer sums
constexpr double kErrorScale = 65536.0; // squared-distance units of the error sums
constexpr double kMomentScale = 16.0;   // L*a*b* units of the relocation's moments

// From this many distinct colors on, the rounds run on bins of them, each
// of the colors that share their upper 7 bits of red, green and blue, and
// from kCoarseBinnedColors on, their upper 6 bits.  The six photos have
// 0.42 to 1.3 million colors and 26 to 45 thousand bins of 6 bits, except
// two smooth ones of 71 to 122 thousand colors, which have 3 to 7
// thousand bins of 6 bits, too few for 256 entries (mean CIEDE2000 at
// 4 MP: 0.517 and 0.941 against 0.467 and 0.928 on 18 to 32 thousand
// bins of 7 bits).
constexpr size_t kBinnedColors = kRefineBinnedColors;
constexpr size_t kCoarseBinnedColors = size_t(1) << 18;
// Lloyd's rounds, with a relocation before each but the first.  The
// parameters' defaults, from the mean CIEDE2000 of the six photos at 4 MP:
// 9 iterations 1.3529, 6 1.3571, 12 1.3537, 18 1.3499 (36 no better than
// 18 when every photo had bins of 6 bits); at most 64 entries relocated,
// then 32: 1.3529, where 32 and 16 gave 1.3599 and 96 and 48 1.3537.
constexpr int kRounds = 3;
// Lloyd moves over the exact colors after the rounds on bins: one took the
// same mean from 1.3598 to 1.3529, for one pass more over the colors.
constexpr int kExactMoves = 1;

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

// The image's distinct colors with their pixel counts.
struct ColorSet {
    DistinctColors colors;
    FillLater<Lab> labs;
    FillLater<int32_t> fixedLabs;  // three a color
    std::vector<uint8_t> topCells; // those of the search grid that hold a color

    size_t size() const { return labs.size(); }
    uint64_t weight(size_t i) const { return colors.count(i); }
    void AddTo(size_t i, size_t entry, Sums* sums) const
    {
        const int64_t w = colors.count(i);
        sums->weight[entry] += w;
        sums->lightness[entry] += w * fixedLabs[3 * i + 0];
        sums->a[entry] += w * fixedLabs[3 * i + 1];
        sums->b[entry] += w * fixedLabs[3 * i + 2];
    }
};

// The distinct colors gathered into bins of neighbouring 8-bit colors: a
// bin stands at the weighted mean of its colors with their summed pixels,
// and carries their exact sums, so that an entry's mean is the one the
// colors give whenever a bin's colors share its nearest entry.
struct BinSet {
    std::vector<Lab> labs;
    std::vector<uint64_t> weights;
    std::vector<int64_t> sums; // three a bin: the colors' fixed L*a*b* times their pixels
    std::vector<uint8_t> topCells;

    size_t size() const { return labs.size(); }
    uint64_t weight(size_t i) const { return weights[i]; }
    void AddTo(size_t i, size_t entry, Sums* s) const
    {
        s->weight[entry] += int64_t(weights[i]);
        s->lightness[entry] += sums[3 * i + 0];
        s->a[entry] += sums[3 * i + 1];
        s->b[entry] += sums[3 * i + 2];
    }
};

void MarkTopCells(const Lab* labs, size_t begin, size_t end, std::vector<uint8_t>* cells)
{
    for (size_t i = begin; i < end; ++i) {
        const int cell = NearestEntryGrid::TopCellOf(labs[i]);
        if (cell >= 0)
            (*cells)[size_t(cell)] = 1;
    }
}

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
        }
        MarkTopCells(set->labs.data(), begin, end, &topCells[part]);
    });
    set->topCells = topCells[0];
    for (const std::vector<uint8_t>& cells : topCells)
        for (size_t c = 0; c < cells.size(); ++c)
            set->topCells[c] |= cells[c];
    return Error::none;
}

// The colors' bins, each of the colors that share the kept upper bits of
// red, green and blue, in the order of their first colors.  The colors
// come ascending, so a run of reds that share their kept bits holds its
// bins alone: the runs are gathered on threads, each into a list of its
// own, and the lists joined in order, the same bins at any thread count.
void Gather(const ColorSet& set, int shift, int threads, BinSet* bins)
{
    const int kept = 8 - shift;
    const size_t reds = size_t(1) << kept;
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    std::vector<uint32_t> binOf(size_t(1) << (3 * kept), kNone);
    const size_t parts = PartsFor(reds, threads);
    std::vector<BinSet> partBins(parts);
    std::atomic<bool> outOfMemory{false};
    ParallelFor(reds, threads, [&](size_t firstRed, size_t endRed, size_t part) {
        BinSet& own = partBins[part];
        const auto firstColor = [&](size_t red) {
            return set.colors.FirstNotBelow(uint32_t(red << (16 + shift)));
        };
        try {
            for (size_t i = firstColor(firstRed), end = firstColor(endRed); i < end; ++i) {
                const uint32_t c = set.colors.color(i);
                const uint32_t key = ((c >> 16 & 255) >> shift) << (2 * kept) |
                                     ((c >> 8 & 255) >> shift) << kept | (c & 255) >> shift;
                uint32_t& bin = binOf[key];
                if (bin == kNone) {
                    bin = uint32_t(own.weights.size());
                    own.weights.push_back(0);
                    own.sums.insert(own.sums.end(), 3, 0);
                }
                const int64_t w = set.colors.count(i);
                own.weights[bin] += uint64_t(w);
                for (size_t k = 0; k < 3; ++k)
                    own.sums[3 * bin + k] += w * set.fixedLabs[3 * i + k];
            }
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    });
    if (outOfMemory)
        throw std::bad_alloc();
    for (const BinSet& own : partBins) {
        bins->weights.insert(bins->weights.end(), own.weights.begin(), own.weights.end());
        bins->sums.insert(bins->sums.end(), own.sums.begin(), own.sums.end());
    }
    bins->labs.resize(bins->weights.size());
    for (size_t bin = 0; bin < bins->labs.size(); ++bin) {
        const double weight = double(bins->weights[bin]) * kFixedScale;
        bins->labs[bin] = {float(double(bins->sums[3 * bin + 0]) / weight),
                           float(double(bins->sums[3 * bin + 1]) / weight),
                           float(double(bins->sums[3 * bin + 2]) / weight)};
    }
    bins->topCells.assign(NearestEntryGrid::kTopCells, 0);
    MarkTopCells(bins->labs.data(), 0, bins->labs.size(), &bins->topCells);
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

// From this many points on, a pass builds the grid of candidates for its
// entries (a few milliseconds) rather than walking the entries by L* (a
// few times slower a search).  Both give the same answers.
constexpr size_t kGridColors = 1 << 16;

// What a set's passes keep from one to the next: each point's entry, the
// bounds (for few points) and the entries they belong to (none yet: the
// next pass searches afresh).
struct PassState {
    std::vector<uint8_t> assignment;
    Bounds bounds;
    std::vector<Lab> assigned;

    explicit PassState(size_t points)
        : assignment(points), bounds{std::vector<float>(points < kGridColors ? points : 0),
                                     std::vector<float>(points < kGridColors ? points : 0)}
    {
    }
};

// Point i's pixels added to the sums of `entry`; `distance` (squared) to
// `error` when `withError`.  The error is summed in a local of the loop and
// added to its part's sums once: the parts' sums lie side by side, and
// their error fields share a cache line, which the threads would fight
// over for every point.
template <class Set>
inline void AddPoint(const Set& set, size_t i, int entry, float distance, bool withError,
                     Sums* sums, uint64_t* error)
{
    set.AddTo(i, size_t(entry), sums);
    if (withError)
        *error += set.weight(i) * uint64_t(std::llround(double(distance) * kErrorScale));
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

// Each point to its nearest entry; returns the integer sums (and the error
// sum when `withError`).  `motion` null: a full search for every point;
// otherwise the state's assignment and bounds hold the last pass's.
template <class Set>
Sums AssignWalking(const Set& set, const std::vector<Lab>& entries, const Motion* motion,
                   bool withError, int threads, PassState* state)
{
    const NearestEntry nearest(entries);
    std::vector<uint8_t>& assignment = state->assignment;
    Bounds& bounds = state->bounds;
    return SumParts(
        set.size(), entries.size(), threads, [&](size_t begin, size_t end, Sums* sums) {
            uint64_t error = 0;
            for (size_t i = begin; i < end; ++i) {
                const Lab color = set.labs[i];
                int entry = assignment[i];
                float distance = -1; // squared, once known
                if (motion == nullptr) {
                    float second;
                    entry = nearest.Find(color, -1, &distance, &second);
                    bounds.upper[i] = std::sqrt(distance);
                    bounds.lower[i] = std::sqrt(second);
                } else {
                    float upper = bounds.upper[i] + motion->moved[size_t(entry)];
                    const float lower =
                        bounds.lower[i] -
                        (entry == motion->largestEntry ? motion->secondLargest : motion->largest);
                    const float bound = std::max(lower, nearest.HalfSeparation(entry));
                    if (!ClearlyNearest(upper, bound)) {
                        distance = LabDistanceSquared(color, entries[size_t(entry)]);
                        upper = std::sqrt(distance);
                    }
                    if (ClearlyNearest(upper, bound)) {
                        bounds.upper[i] = upper;
                        bounds.lower[i] = lower;
                    } else {
                        float second;
                        entry = nearest.Find(color, entry, &distance, &second);
                        bounds.upper[i] = std::sqrt(distance);
                        bounds.lower[i] = std::sqrt(second);
                    }
                }
                assignment[i] = uint8_t(entry);
                if (withError && distance < 0)
                    distance = LabDistanceSquared(color, entries[size_t(entry)]);
                AddPoint(set, i, entry, distance, withError, sums, &error);
            }
            sums->error += error;
        });
}

// Every point asked of a grid built for the entries; the last pass's
// answer is the hint for points outside the grid's cells.
template <class Set>
Sums AssignOnGrid(const Set& set, const std::vector<Lab>& entries, bool withError, int threads,
                  PassState* state)
{
    const NearestEntryGrid grid(entries, NearestEntryGrid::Answers::nearest, threads,
                                &set.topCells);
    std::vector<uint8_t>& assignment = state->assignment;
    return SumParts(set.size(), entries.size(), threads,
                    [&](size_t begin, size_t end, Sums* sums) {
                        uint64_t error = 0;
                        for (size_t i = begin; i < end; ++i) {
                            const Lab color = set.labs[i];
                            const int entry = grid.Find(color, assignment[i]);
                            assignment[i] = uint8_t(entry);
                            const float distance =
                                withError ? LabDistanceSquared(color, entries[size_t(entry)]) : 0;
                            AddPoint(set, i, entry, distance, withError, sums, &error);
                        }
                        sums->error += error;
                    });
}

// Each point to its nearest entry; returns the integer sums (and the error
// sum when `withError`).  The bounds, used for few points, carry over from
// the state's last pass unless `fresh`.
template <class Set>
Sums Assign(const Set& set, const std::vector<Lab>& entries, bool withError, bool fresh,
            int threads, PassState* state)
{
    Sums sums(entries.size());
    if (set.size() < kGridColors) {
        if (fresh || state->assigned.empty()) {
            sums = AssignWalking(set, entries, nullptr, withError, threads, state);
        } else {
            const Motion motion(state->assigned, entries);
            sums = AssignWalking(set, entries, &motion, withError, threads, state);
        }
    } else {
        sums = AssignOnGrid(set, entries, withError, threads, state);
    }
    state->assigned = entries;
    return sums;
}

// Each entry moved to the weighted mean of its points (an entry no point
// chose keeps its place); returns the largest move.
double MoveToMeans(const Sums& sums, std::vector<Lab>* entries)
{
    double moved = 0;
    for (size_t e = 0; e < entries->size(); ++e) {
        if (sums.weight[e] == 0)
            continue;
        const double weight = double(sums.weight[e]) * kFixedScale;
        const Lab mean{float(double(sums.lightness[e]) / weight),
                       float(double(sums.a[e]) / weight), float(double(sums.b[e]) / weight)};
        moved = std::max(moved, std::sqrt(double(LabDistanceSquared(mean, (*entries)[e]))));
        (*entries)[e] = mean;
    }
    return moved;
}

// Lloyd iterations over `set`: at most `iterations` (at least one) moves
// of the entries, fewer once no entry moves by more than `threshold`.
// `known`, when given, holds the sums of the entries' assignment, which
// the first move then needs no pass for.  Returns the moves made.
template <class Set>
int Iterate(const Set& set, const Sums* known, int iterations, double threshold, int threads,
            PassState* state, std::vector<Lab>* entries, double* lastMove)
{
    Sums sums = known ? *known : Assign(set, *entries, false, false, threads, state);
    for (int done = 1;; ++done) {
        *lastMove = MoveToMeans(sums, entries);
        if (*lastMove <= threshold || done >= iterations)
            return done;
        sums = Assign(set, *entries, false, false, threads, state);
    }
}


// What a pass with the second nearest entry tells of each entry: its
// points' pixels, what the error would grow by were the entry gone (each
// point on its second nearest), and the points' first and second moments
// in 1/16 units (integers, as the other sums).
struct EntryStats {
    static constexpr size_t kMoments = 9; // l, a, b, ll, aa, bb, la, lb, ab
    std::vector<int64_t> weight;
    std::vector<uint64_t> removal;
    std::vector<int64_t> moments; // kMoments an entry

    explicit EntryStats(size_t entries)
        : weight(entries), removal(entries), moments(kMoments * entries)
    {
    }
    void Add(const EntryStats& other)
    {
        for (size_t e = 0; e < weight.size(); ++e) {
            weight[e] += other.weight[e];
            removal[e] += other.removal[e];
        }
        for (size_t k = 0; k < moments.size(); ++k)
            moments[k] += other.moments[k];
    }
};

template <class Set>
EntryStats Survey(const Set& set, const std::vector<Lab>& entries, int threads)
{
    const NearestEntryGrid grid(entries, NearestEntryGrid::Answers::nearestAndSecond, threads,
                                &set.topCells);
    const size_t parts = threads > 1 ? size_t(threads) : 1;
    std::vector<EntryStats> partStats(parts, EntryStats(entries.size()));
    ParallelFor(set.size(), threads, [&](size_t begin, size_t end, size_t part) {
        EntryStats& stats = partStats[part];
        for (size_t i = begin; i < end; ++i) {
            const Lab color = set.labs[i];
            float first, second;
            const size_t e = size_t(grid.Find(color, -1, &first, &second));
            const uint64_t w = set.weight(i);
            const int64_t sw = int64_t(w);
            stats.weight[e] += sw;
            // Capped: a point far from every entry but one must not
            // overflow the sum (two entries or more: a second is found).
            const float gap = std::min(second - first, 1e6f);
            stats.removal[e] += w * uint64_t(std::llround(double(gap) * kErrorScale));
            const int64_t q[3] = {std::lround(color.lightness * kMomentScale),
                                  std::lround(color.a * kMomentScale),
                                  std::lround(color.b * kMomentScale)};
            int64_t* m = &stats.moments[EntryStats::kMoments * e];
            m[0] += sw * q[0];
            m[1] += sw * q[1];
            m[2] += sw * q[2];
            m[3] += sw * q[0] * q[0];
            m[4] += sw * q[1] * q[1];
            m[5] += sw * q[2] * q[2];
            m[6] += sw * q[0] * q[1];
            m[7] += sw * q[0] * q[2];
            m[8] += sw * q[1] * q[2];
        }
    });
    EntryStats stats(entries.size());
    for (const EntryStats& part : partStats)
        stats.Add(part);
    return stats;
}

// Lloyd settles in a local minimum where some entries stand for few pixels
// (or share their place with another) while others cover a spread of
// colors.  An entry whose removal costs less than splitting another's
// colors gains is moved there: the two go to either side of that cluster's
// mean along its widest axis.  Returns the entries moved (pairs).
template <class Set>
int Relocate(const Set& set, int most, int threads, std::vector<Lab>* entries)
{
    const size_t n = entries->size();
    if (n < 2 || most <= 0)
        return 0;
    const EntryStats stats = Survey(set, *entries, threads);
    struct Split {
        double gain;
        Lab low, high;
    };
    std::vector<Split> splits(n);
    for (size_t e = 0; e < n; ++e) {
        splits[e].gain = 0;
        if (stats.weight[e] == 0)
            continue;
        const double w = double(stats.weight[e]);
        const int64_t* m = &stats.moments[EntryStats::kMoments * e];
        const double mean[3] = {double(m[0]) / w, double(m[1]) / w, double(m[2]) / w};
        double c[3][3];
        const int pairs[3][3] = {{3, 6, 7}, {6, 4, 8}, {7, 8, 5}};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                c[r][k] = (double(m[pairs[r][k]]) / w - mean[r] * mean[k]) /
                          (kMomentScale * kMomentScale);
        double v[3] = {1, 1, 1}, lambda = 0;
        for (int it = 0; it < 24; ++it) {
            double u[3];
            for (int r = 0; r < 3; ++r)
                u[r] = c[r][0] * v[0] + c[r][1] * v[1] + c[r][2] * v[2];
            const double norm = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            if (!(norm > 0))
                break;
            lambda = norm;
            for (int r = 0; r < 3; ++r)
                v[r] = u[r] / norm;
        }
        if (!(lambda > 0))
            continue;
        // Splitting a normal spread at its mean takes 2/pi of its variance
        // along the axis; the halves' means lie sqrt(2/pi) sigma out.
        splits[e].gain = 0.6366 * lambda * w * kErrorScale;
        const double t = 0.7979 * std::sqrt(lambda);
        const double centre[3] = {mean[0] / kMomentScale, mean[1] / kMomentScale,
                                  mean[2] / kMomentScale};
        splits[e].low = {float(centre[0] - t * v[0]), float(centre[1] - t * v[1]),
                         float(centre[2] - t * v[2])};
        splits[e].high = {float(centre[0] + t * v[0]), float(centre[1] + t * v[1]),
                          float(centre[2] + t * v[2])};
    }
    std::vector<size_t> donors(n), receivers(n);
    std::iota(donors.begin(), donors.end(), 0);
    std::iota(receivers.begin(), receivers.end(), 0);
    std::stable_sort(donors.begin(), donors.end(),
                     [&](size_t p, size_t q) { return stats.removal[p] < stats.removal[q]; });
    std::stable_sort(receivers.begin(), receivers.end(),
                     [&](size_t p, size_t q) { return splits[p].gain > splits[q].gain; });
    std::vector<uint8_t> used(n);
    int moved = 0;
    size_t d = 0;
    for (size_t r = 0; r < n && moved < most; ++r) {
        const size_t receiver = receivers[r];
        if (used[receiver])
            continue;
        while (d < n && (used[donors[d]] || donors[d] == receiver))
            ++d;
        if (d == n)
            break;
        const size_t donor = donors[d];
        if (!(double(stats.removal[donor]) < splits[receiver].gain))
            break;
        used[donor] = used[receiver] = 1;
        (*entries)[receiver] = splits[receiver].low;
        (*entries)[donor] = splits[receiver].high;
        ++moved;
    }
    return moved;
}

// The Lloyd rounds over `points`, a relocation before each but the first
// (at most `relocations` entries, then half as many); `known`, when given,
// the sums of the entries' assignment.
template <class Set>
void RunRounds(const Set& points, const Sums* known, const RefineParameters& parameters,
               int threads, PassState* state, std::vector<Lab>* entries, RefineResult* result)
{
    const int moves = parameters.maxIterations;
    const int rounds = std::min(kRounds, moves);
    int relocations = parameters.relocations;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) {
            if (Relocate(points, relocations, threads, entries) > 0)
                known = nullptr;
            relocations /= 2;
        }
        result->iterations +=
            Iterate(points, known, moves * (round + 1) / rounds - moves * round / rounds,
                    parameters.threshold, threads, state, entries, &result->lastMovement);
        known = nullptr;
    }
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
        parameters.maxIterations < 0 || !(parameters.threshold >= 0) || parameters.relocations < 0)
        return Error::badParameter;
    try {
        const int threads = ResolveThreads(parameters.threads);
        const uint64_t pixels = uint64_t(image.width) * uint64_t(image.height);
        ColorSet set;
        const Error prepared = Prepare(image, threads, &set);
        if (prepared != Error::none)
            return prepared;
        const size_t count = set.colors.size();
        PassState exact(count);
        result->indices.resize(size_t(pixels));
        result->iterations = 0;
        result->lastMovement = 0;

        const std::vector<Lab> startLabs = LabsOf(start);
        const Sums startSums = Assign(set, startLabs, true, true, threads, &exact);
        result->startError = MeanError(startSums, pixels);

        if (count <= size_t(parameters.size)) {
            // Every color an entry of its own, in ascending packed order.
            result->palette.resize(count);
            for (size_t i = 0; i < count; ++i) {
                result->palette[i] = Unpack(set.colors.color(i));
                exact.assignment[i] = uint8_t(i);
            }
            result->finalError = 0;
            MapPixels(image, set, exact.assignment, threads, &result->indices);
            return Error::none;
        }

        std::vector<Lab> entries = startLabs;
        if (parameters.maxIterations > 0) {
            if (count >= kBinnedColors) {
                BinSet bins;
                Gather(set, count < kCoarseBinnedColors ? 1 : 2, threads, &bins);
                PassState binned(bins.size());
                RunRounds(bins, &startSums, parameters, threads, &binned, &entries, result);
                if (kExactMoves > 0)
                    result->iterations += Iterate(set, nullptr, kExactMoves, parameters.threshold,
                                                  threads, &exact, &entries,
                                                  &result->lastMovement);
            } else {
                RunRounds(set, &startSums, parameters, threads, &exact, &entries, result);
            }
        }

        std::vector<Rgb8> rounded(entries.size());
        for (size_t e = 0; e < entries.size(); ++e)
            rounded[e] = NearestRgb8(entries[e]);
        const std::vector<Lab> roundedLabs = LabsOf(rounded);
        const Sums finalSums = Assign(set, roundedLabs, true, false, threads, &exact);
        if (finalSums.error > startSums.error) {
            rounded = start;
            Assign(set, startLabs, false, true, threads, &exact);
            result->finalError = result->startError;
        } else {
            result->finalError = MeanError(finalSums, pixels);
        }
        result->palette = rounded;
        MapPixels(image, set, exact.assignment, threads, &result->indices);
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
        PassState state(set.size());
        *error = MeanError(Assign(set, LabsOf(palette), true, true, 1, &state),
                           uint64_t(image.width) * uint64_t(image.height));
        return Error::none;
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
}

} // namespace polish
