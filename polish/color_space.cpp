#include "polish/color_space.h"

#include "polish/parallel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>

namespace polish {

namespace {

// sRGB primaries, D65; the white point is the sum of each row, so that
// R = G = B maps to a* = b* = 0 exactly.
constexpr double kToXyz[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                                 {0.2126729, 0.7151522, 0.0721750},
                                 {0.0193339, 0.1191920, 0.9503041}};
constexpr double kFromXyz[3][3] = {{3.2404542, -1.5371385, -0.4985314},
                                   {-0.9692660, 1.8760108, 0.0415560},
                                   {0.0556434, -0.2040259, 1.0572252}};
constexpr double kWhite[3] = {0.4124564 + 0.3575761 + 0.1804375, 0.2126729 + 0.7151522 + 0.0721750,
                              0.0193339 + 0.1191920 + 0.9503041};
constexpr double kDelta = 6.0 / 29.0;

double LabF(double t)
{
    return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0 / 29.0;
}
double LabFInverse(double f)
{
    return f > kDelta ? f * f * f : 3 * kDelta * kDelta * (f - 4.0 / 29.0);
}

struct LinearTable {
    double values[256];
    LinearTable()
    {
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            values[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
    }
};
const LinearTable kLinear;

} // namespace

double LinearFromSrgb8(uint8_t channel)
{
    return kLinear.values[channel];
}

double SrgbFromLinear(double linear)
{
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

Lab LabFromLinear(double red, double green, double blue)
{
    const double rgb[3] = {red, green, blue};
    double f[3];
    for (int row = 0; row < 3; ++row) {
        const double t =
            kToXyz[row][0] * rgb[0] + kToXyz[row][1] * rgb[1] + kToXyz[row][2] * rgb[2];
        f[row] = LabF(t / kWhite[row]);
    }
    return {float(116 * f[1] - 16), float(500 * (f[0] - f[1])), float(200 * (f[1] - f[2]))};
}

Lab LabFromRgb8(Rgb8 color)
{
    return LabFromLinear(kLinear.values[color.red], kLinear.values[color.green],
                         kLinear.values[color.blue]);
}

void LinearFromLab(Lab lab, double rgb[3])
{
    const double fy = (lab.lightness + 16.0) / 116.0;
    const double f[3] = {fy + lab.a / 500.0, fy, fy - lab.b / 200.0};
    double xyz[3];
    for (int i = 0; i < 3; ++i)
        xyz[i] = LabFInverse(f[i]) * kWhite[i];
    for (int row = 0; row < 3; ++row)
        rgb[row] =
            kFromXyz[row][0] * xyz[0] + kFromXyz[row][1] * xyz[1] + kFromXyz[row][2] * xyz[2];
}

Rgb8 NearestRgb8(Lab target)
{
    double linear[3];
    LinearFromLab(target, linear);
    int low[3];
    for (int i = 0; i < 3; ++i) {
        const double encoded = SrgbFromLinear(std::clamp(linear[i], 0.0, 1.0)) * 255.0;
        low[i] = std::clamp(int(std::floor(encoded)), 0, 254);
    }
    Rgb8 best{};
    float bestDistance = 0;
    bool found = false;
    for (int corner = 0; corner < 8; ++corner) { // packed order: blue bit lowest
        const Rgb8 candidate{uint8_t(low[0] + (corner >> 2 & 1)),
                             uint8_t(low[1] + (corner >> 1 & 1)), uint8_t(low[2] + (corner & 1))};
        const float distance = LabDistanceSquared(LabFromRgb8(candidate), target);
        if (!found || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
            found = true;
        }
    }
    return best;
}

NearestEntry::NearestEntry(const std::vector<Lab>& entries)
    : entries_(entries), inside_(entries.size()), halfSeparation_(entries.size()),
      sorted_(entries.size()), index_(entries.size())
{
    for (size_t i = 0; i < entries.size(); ++i) {
        float separation = -1;
        for (size_t j = 0; j < entries.size(); ++j) {
            const float distance = LabDistanceSquared(entries[i], entries[j]);
            if (j != i && (separation < 0 || distance < separation))
                separation = distance;
        }
        // No other entry: every color is inside.  A duplicate: none is.
        inside_[i] = separation < 0 ? 1e30f : separation * 0.25f * 0.999f;
        halfSeparation_[i] = separation < 0 ? 1e30f : 0.5f * std::sqrt(separation);
    }
    std::iota(index_.begin(), index_.end(), 0);
    std::stable_sort(index_.begin(), index_.end(), [&](int p, int q) {
        return entries[size_t(p)].lightness < entries[size_t(q)].lightness;
    });
    for (size_t i = 0; i < index_.size(); ++i)
        sorted_[i] = entries[size_t(index_[i])];
}

int NearestEntry::Find(Lab color, int hint) const
{
    float unused;
    return Find(color, hint, &unused);
}

int NearestEntry::Find(Lab color, int hint, float* distanceSquared) const
{
    if (hint >= 0 && size_t(hint) < entries_.size()) {
        const float distance = LabDistanceSquared(entries_[size_t(hint)], color);
        if (distance < inside_[size_t(hint)]) {
            *distanceSquared = distance;
            return hint;
        }
    }
    float unused;
    return Find(color, hint, distanceSquared, &unused);
}

int NearestEntry::Find(Lab color, int hint, float* distanceSquared, float* secondSquared) const
{
    int best = -1;
    float bestDistance = 0;
    float second = std::numeric_limits<float>::infinity();
    if (hint >= 0 && size_t(hint) < entries_.size()) {
        best = hint;
        bestDistance = LabDistanceSquared(entries_[size_t(hint)], color);
    }
    const int count = int(sorted_.size());
    int up = int(std::lower_bound(sorted_.begin(), sorted_.end(), color.lightness,
                                  [](const Lab& entry, float l) { return entry.lightness < l; }) -
                 sorted_.begin());
    int down = up - 1;
    const auto consider = [&](int position) {
        const int index = index_[size_t(position)];
        if (index == best)
            return;
        const float distance = LabDistanceSquared(sorted_[size_t(position)], color);
        if (best < 0 || distance < bestDistance || (distance == bestDistance && index < best)) {
            if (best >= 0)
                second = std::min(second, bestDistance);
            best = index;
            bestDistance = distance;
        } else {
            second = std::min(second, distance);
        }
    };
    // A way ends where L* alone is farther than the second nearest found:
    // past it lies neither the nearest nor the second (strictly greater: an
    // entry at the same distance may still have a lower index).
    while (up < count || down >= 0) {
        if (up < count) {
            const float dl = sorted_[size_t(up)].lightness - color.lightness;
            if (best >= 0 && dl * dl > second) {
                up = count;
            } else {
                consider(up++);
            }
        }
        if (down >= 0) {
            const float dl = color.lightness - sorted_[size_t(down)].lightness;
            if (best >= 0 && dl * dl > second) {
                down = -1;
            } else {
                consider(down--);
            }
        }
    }
    *distanceSquared = bestDistance;
    *secondSquared = second;
    return best;
}

namespace {

// A cell keeping more candidates than this is halved, at most
// kGridHalvings times.
constexpr size_t kFewCandidates = 8, kFewCandidatesForTwo = 24;
// Each cell tests its entries against this many entries nearest its centre.
constexpr size_t kReferences = 4;

} // namespace

const size_t NearestEntryGrid::kTopCells =
    size_t(kGridLightnessCells) * kGridChromaCells * kGridChromaCells;

NearestEntryGrid::NearestEntryGrid(const std::vector<Lab>& entries, Answers answers, int threads,
                                   const std::vector<uint8_t>* only)
    : entries_(entries), walk_(entries), nodes_(kTopCells)
{
    std::vector<uint8_t> all(entries.size());
    std::iota(all.begin(), all.end(), 0);
    const size_t cells = nodes_.size();
    // The top cells are built in parts, each into a tree of its own, and
    // the trees then laid one after the other; where a node lies does not
    // change an answer.  Part p takes every parts-th cell from p on: the
    // palette's crowded cells lie together.
    const size_t parts = PartsFor(cells, threads);
    std::vector<Tree> trees(parts);
    std::atomic<bool> outOfMemory{false};
    ParallelFor(parts, threads, [&](size_t, size_t, size_t part) {
        try {
            BuildCells(&trees[part], part, parts, only, answers, all);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    });
    // The callers report a failed allocation; a thread cannot throw it.
    if (outOfMemory)
        throw std::bad_alloc();
    std::vector<uint32_t> nodeBase(trees.size()), candidateBase(trees.size());
    for (size_t part = 0; part < trees.size(); ++part) {
        nodeBase[part] = uint32_t(nodes_.size());
        candidateBase[part] = uint32_t(candidates_.size());
        nodes_.insert(nodes_.end(), trees[part].nodes.begin(), trees[part].nodes.end());
        candidates_.insert(candidates_.end(), trees[part].candidates.begin(),
                           trees[part].candidates.end());
    }
    const auto relocate = [&](Node& node, size_t part) {
        if (node.children == kNotBuilt)
            return;
        if (node.children >= 0)
            node.children += int32_t(nodeBase[part]);
        else
            node.first += candidateBase[part];
    };
    for (size_t part = 0; part < trees.size(); ++part) {
        for (size_t cell = part; cell < cells; cell += parts)
            relocate(nodes_[cell], part);
        for (size_t i = nodeBase[part]; i < nodeBase[part] + trees[part].nodes.size(); ++i)
            relocate(nodes_[i], part);
    }
}

void NearestEntryGrid::BuildCells(Tree* tree, size_t part, size_t parts,
                                  const std::vector<uint8_t>* only, Answers answers,
                                  const std::vector<uint8_t>& all)
{
    const float size[3] = {kGridCellLightness, kGridCellChroma, kGridCellChroma};
    for (size_t cell = part; cell < kTopCells; cell += parts) {
        if (only && !(*only)[cell]) {
            nodes_[cell].children = kNotBuilt;
            continue;
        }
        const int l = int(cell) / (kGridChromaCells * kGridChromaCells);
        const int a = int(cell) / kGridChromaCells % kGridChromaCells,
                  b = int(cell) % kGridChromaCells;
        const float low[3] = {float(l) * kGridCellLightness,
                              kGridChromaLow + float(a) * kGridCellChroma,
                              kGridChromaLow + float(b) * kGridCellChroma};
        nodes_[cell] = Build(tree, low, size, all.data(), all.size(), 0, answers);
    }
}

NearestEntryGrid::Node NearestEntryGrid::Build(Tree* tree, const float low[3], const float size[3],
                                               const uint8_t* from, size_t count, int depth,
                                               Answers answers) const
{
    // First the cheap test: an entry whose least distance to the cell is
    // more than the smallest (second smallest) greatest distance of any
    // entry is never the nearest (second nearest) there.
    float least[kMaxPaletteEntries], greatest[kMaxPaletteEntries];
    float bound = std::numeric_limits<float>::infinity(), secondBound = bound;
    for (size_t i = 0; i < count; ++i) {
        const Lab& e = entries_[from[i]];
        const float p[3] = {e.lightness, e.a, e.b};
        float nearSum = 0, farSum = 0;
        for (int k = 0; k < 3; ++k) {
            const float below = low[k] - p[k], above = p[k] - (low[k] + size[k]);
            const float inside = std::max(0.0f, std::max(below, above));
            const float far = std::max(below, above) + size[k];
            nearSum += inside * inside;
            farSum += far * far;
        }
        least[i] = nearSum;
        greatest[i] = farSum;
        if (farSum < bound) {
            secondBound = bound;
            bound = farSum;
        } else if (farSum < secondBound) {
            secondBound = farSum;
        }
    }
    // A margin for rounding: a candidate too many costs a distance, one too
    // few a wrong answer.
    const float keep = (answers == Answers::nearest ? bound : secondBound) * 1.001f + 1e-3f;
    const double lo[3] = {low[0], low[1], low[2]};
    const double hi[3] = {lo[0] + size[0], lo[1] + size[1], lo[2] + size[2]};
    // The entries nearest to the cell's centre are the likeliest to be
    // nearer than a far entry everywhere in the cell.
    std::pair<double, uint8_t> byCentre[kMaxPaletteEntries]; // distance, position in `from`
    size_t passed = 0;
    for (size_t i = 0; i < count; ++i) {
        if (least[i] > keep)
            continue;
        const Lab& e = entries_[from[i]];
        const double c[3] = {(lo[0] + hi[0]) / 2 - e.lightness, (lo[1] + hi[1]) / 2 - e.a,
                             (lo[2] + hi[2]) / 2 - e.b};
        byCentre[passed++] = {c[0] * c[0] + c[1] * c[1] + c[2] * c[2], uint8_t(i)};
    }
    const size_t referenceCount = std::min(kReferences, passed);
    std::partial_sort(byCentre, byCentre + referenceCount, byCentre + passed);

    // Entry e is nearer than r at p when |p - e|^2 - |p - r|^2, which is
    // linear in p, is below zero; its least value over the box is at the
    // corner each coordinate's sign picks.  r beats e everywhere in the
    // cell when that least value is above a margin wider than the rounding
    // of a distance in single precision (their greatest distances bound
    // the distances a query measures).
    const auto beatenEverywhere = [&](size_t e, size_t r) {
        const Lab& pe = entries_[from[e]];
        const Lab& pr = entries_[from[r]];
        const double ve[3] = {pe.lightness, pe.a, pe.b}, vr[3] = {pr.lightness, pr.a, pr.b};
        double value = 0;
        for (int k = 0; k < 3; ++k) {
            const double slope = 2 * (vr[k] - ve[k]);
            value += slope * (slope > 0 ? lo[k] : hi[k]) + ve[k] * ve[k] - vr[k] * vr[k];
        }
        return value > 1e-5 * (double(greatest[e]) + double(greatest[r])) + 1e-4;
    };
    const size_t beatenLimit = answers == Answers::nearest ? 1 : 2;
    uint8_t kept[kMaxPaletteEntries];
    size_t keptCount = 0;
    for (size_t i = 0; i < count; ++i) {
        if (least[i] > keep)
            continue;
        size_t beaten = 0;
        for (size_t r = 0; r < referenceCount && beaten < beatenLimit; ++r)
            if (byCentre[r].second != i && from[byCentre[r].second] != from[i] &&
                beatenEverywhere(i, byCentre[r].second))
                ++beaten;
        if (beaten < beatenLimit)
            kept[keptCount++] = from[i];
    }
    const size_t few = answers == Answers::nearest ? kFewCandidates : kFewCandidatesForTwo;
    if (keptCount > few && depth < kGridHalvings) {
        Node node;
        node.children = int32_t(tree->nodes.size());
        tree->nodes.resize(tree->nodes.size() + 8);
        const float half[3] = {size[0] / 2, size[1] / 2, size[2] / 2};
        for (int child = 0; child < 8; ++child) {
            const float childLow[3] = {child & 4 ? low[0] + half[0] : low[0],
                                       child & 2 ? low[1] + half[1] : low[1],
                                       child & 1 ? low[2] + half[2] : low[2]};
            const Node built = Build(tree, childLow, half, kept, keptCount, depth + 1, answers);
            tree->nodes[size_t(node.children + child)] = built;
        }
        return node;
    }
    Node node;
    node.first = uint32_t(tree->candidates.size());
    node.count = uint32_t(keptCount);
    for (size_t i = 0; i < keptCount; ++i) // ascending, as the list they came from
        tree->candidates.push_back(
            {entries_[kept[i]].lightness, entries_[kept[i]].a, entries_[kept[i]].b, kept[i]});
    return node;
}

float NearestEntry::HalfSeparation(int entry) const
{
    return halfSeparation_[size_t(entry)];
}

} // namespace polish
