// sRGB (the standard transfer function, D65 white) to CIE L*a*b* and back,
// and the search for a palette's nearest entry in L*a*b*.
#pragma once

#include <limits>
#include <vector>

#include "polish/polish_types.h"

namespace polish {

struct Lab {
    float lightness;
    float a;
    float b;
};

inline float LabDistanceSquared(Lab p, Lab q)
{
    const float dl = p.lightness - q.lightness;
    const float da = p.a - q.a;
    const float db = p.b - q.b;
    return dl * dl + da * da + db * db;
}

// The linear-light value of an 8-bit sRGB channel, from a table.
double LinearFromSrgb8(uint8_t channel);
// The sRGB-encoded value (0..1) of a linear-light value (0..1).
double SrgbFromLinear(double linear);

Lab LabFromLinear(double red, double green, double blue);
Lab LabFromRgb8(Rgb8 color);

void LinearFromLab(Lab lab, double rgb[3]);

// The 8-bit sRGB color nearest in L*a*b* to `target` among the corners of
// the 8-bit cube around its exact (clamped) sRGB position; ties go to the
// lowest packed color.
Rgb8 NearestRgb8(Lab target);

// The nearest palette entry of a color: entries sorted by L*, the search
// walks out from the color's L* both ways and stops a way once the L*
// difference alone passes the best distance found.  Exact ties go to the
// lowest index.
//
// A hint (the entry a neighbouring pixel or the last iteration chose) gives
// the search a tight bound from the start, and ends it at once when the
// color lies well inside half the distance from the hint to its nearest
// other entry: then no other entry can be as near (triangle inequality,
// with a margin for rounding).
class NearestEntry {
public:
    explicit NearestEntry(const std::vector<Lab>& entries);
    int Find(Lab color, int hint = -1) const;
    int Find(Lab color, int hint, float* distanceSquared) const;
    // The full search (no early end), which also gives a lower bound on the
    // squared distance to every entry but the nearest.
    int Find(Lab color, int hint, float* distanceSquared, float* secondSquared) const;
    // Half the distance from `entry` to its nearest other entry: a color
    // nearer than this to `entry` has no nearer entry.
    float HalfSeparation(int entry) const;

private:
    std::vector<Lab> entries_;
    std::vector<float>
        inside_; // a quarter of the squared distance to the nearest other entry, less a margin
    std::vector<float> halfSeparation_;
    std::vector<Lab> sorted_; // by L*, then by index
    std::vector<int> index_;
};

// The same answers as NearestEntry for one palette asked many times.
// L*a*b* is cut into cells (10 units of L*, 16 of a* and b*), and each
// cell keeps the entries that can be nearest to some point of it: those
// whose least distance to the cell is no more than the smallest greatest
// distance of any entry to it (built for the two nearest, the second
// smallest, so that the second distance is exact too).  Where more than a
// dozen entries are kept, the cell is halved along each axis and each
// half keeps those of its parent's that pass the same test, down to cells
// of 10/32 by 16/32 units.  A query then measures a handful of entries,
// wherever the palette crowds.  Building costs a few palettes' worth of
// distances a cell, so it pays for an image's pixels or a photo's
// distinct colors, not for one pass over a few colors.  Colors outside
// the cells' range take the walk (from `hint`, a neighbour's entry, when
// there is one).
class NearestEntryGrid {
public:
    enum class Answers { nearest, nearestAndSecond };
    // Built on `threads` threads (the answers do not depend on it).
    // `only`, when given, marks the top cells to build (TopCellOf): colors
    // in the others take the walk.
    explicit NearestEntryGrid(const std::vector<Lab>& entries, Answers answers = Answers::nearest,
                              int threads = 1, const std::vector<uint8_t>* only = nullptr);
    // The top cell of a color, 0 .. kTopCells - 1, or -1 outside them.
    static int TopCellOf(Lab color);
    static const size_t kTopCells;
    int Find(Lab color, int hint = -1) const;
    // As NearestEntry's full search; `secondSquared` is exact when the grid
    // was built for Answers::nearestAndSecond.
    int Find(Lab color, int hint, float* distanceSquared, float* secondSquared) const;
    float HalfSeparation(int entry) const { return walk_.HalfSeparation(entry); }

private:
    struct Candidate {
        float lightness, a, b;
        uint32_t index;
    };
    struct Node {
        uint32_t first = 0, count = 0; // candidates_[first, first + count)
        int32_t children = -1;         // the first of 8 in nodes_, -1: a leaf, kNotBuilt
    };
    static constexpr int32_t kNotBuilt = -2;

    std::vector<Lab> entries_;
    NearestEntry walk_;
    std::vector<Node> nodes_; // the top cells in order, then the halves
    std::vector<Candidate> candidates_;

    struct Tree {
        std::vector<Node> nodes;
        std::vector<Candidate> candidates;
    };
    // The top cells part, part + parts, ... into `tree`.
    void BuildCells(Tree* tree, size_t part, size_t parts, const std::vector<uint8_t>* only,
                    Answers answers, const std::vector<uint8_t>& all);
    // The node of a cell, its halves (if any) and candidates put in `tree`.
    Node Build(Tree* tree, const float low[3], const float size[3], const uint8_t* from,
               size_t count, int depth, Answers answers) const;
    // The leaf holding `color`, or -1 outside the cells.
    int LeafOf(Lab color) const;
};

// The top cells' sides are powers of two, so that every cell's corners and
// the scaling of a color to the cells are exact in single precision.
constexpr float kGridCellLightness = 8, kGridCellChroma = 16, kGridChromaLow = -112;
constexpr int kGridLightnessCells = 13, kGridChromaCells = 14; // L* 0..104, a* and b* -112..112
constexpr int kGridHalvings = 4;

// The color's place on the grid of the smallest cells, or false outside
// the top cells.
__attribute__((always_inline)) inline bool GridCoordinates(Lab color, int fine[3])
{
    constexpr float kScale = float(1 << kGridHalvings);
    const float l = color.lightness * (kScale / kGridCellLightness);
    const float a = (color.a - kGridChromaLow) * (kScale / kGridCellChroma);
    const float b = (color.b - kGridChromaLow) * (kScale / kGridCellChroma);
    if (!(l >= 0 && l < kScale * kGridLightnessCells && a >= 0 && a < kScale * kGridChromaCells &&
          b >= 0 && b < kScale * kGridChromaCells))
        return false;
    fine[0] = int(l);
    fine[1] = int(a);
    fine[2] = int(b);
    return true;
}

inline int NearestEntryGrid::TopCellOf(Lab color)
{
    int fine[3];
    if (!GridCoordinates(color, fine))
        return -1;
    return ((fine[0] >> kGridHalvings) * kGridChromaCells + (fine[1] >> kGridHalvings)) *
               kGridChromaCells +
           (fine[2] >> kGridHalvings);
}

__attribute__((always_inline)) inline int NearestEntryGrid::LeafOf(Lab color) const
{
    int fine[3];
    if (!GridCoordinates(color, fine))
        return -1;
    int node = ((fine[0] >> kGridHalvings) * kGridChromaCells + (fine[1] >> kGridHalvings)) *
                   kGridChromaCells +
               (fine[2] >> kGridHalvings);
    if (nodes_[size_t(node)].children == kNotBuilt)
        return -1;
    // Each halving takes the next bit of each coordinate, in the order
    // Build gives the eight halves.
    for (int bit = kGridHalvings - 1; nodes_[size_t(node)].children >= 0; --bit)
        node = nodes_[size_t(node)].children +
               ((fine[0] >> bit & 1) << 2 | (fine[1] >> bit & 1) << 1 | (fine[2] >> bit & 1));
    return node;
}

__attribute__((always_inline)) inline int NearestEntryGrid::Find(Lab color, int hint) const
{
    const int leaf = LeafOf(color);
    if (leaf < 0)
        return walk_.Find(color, hint);
    const Node& node = nodes_[size_t(leaf)];
    const Candidate* c = candidates_.data() + node.first;
    int best = -1;
    float bestDistance = 0;
    for (uint32_t i = 0; i < node.count; ++i) {
        const float dl = c[i].lightness - color.lightness, da = c[i].a - color.a,
                    db = c[i].b - color.b;
        const float distance = dl * dl + da * da + db * db;
        if (best < 0 || distance < bestDistance) { // ascending indices: ties keep the lowest
            best = int(c[i].index);
            bestDistance = distance;
        }
    }
    return best;
}

__attribute__((always_inline)) inline int
NearestEntryGrid::Find(Lab color, int hint, float* distanceSquared, float* secondSquared) const
{
    const int leaf = LeafOf(color);
    if (leaf < 0)
        return walk_.Find(color, hint, distanceSquared, secondSquared);
    const Node& node = nodes_[size_t(leaf)];
    const Candidate* c = candidates_.data() + node.first;
    int best = -1;
    float bestDistance = std::numeric_limits<float>::infinity(), second = bestDistance;
    for (uint32_t i = 0; i < node.count; ++i) {
        const float dl = c[i].lightness - color.lightness, da = c[i].a - color.a,
                    db = c[i].b - color.b;
        const float distance = dl * dl + da * da + db * db;
        if (distance < bestDistance) {
            second = bestDistance;
            best = int(c[i].index);
            bestDistance = distance;
        } else if (distance < second) {
            second = distance;
        }
    }
    *distanceSquared = bestDistance;
    *secondSquared = second;
    return best;
}

} // namespace polish
