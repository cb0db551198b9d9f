// sRGB (the standard transfer function, D65 white) to CIE L*a*b* and back,
// and the search for a palette's nearest entry in L*a*b*.
#pragma once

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
    std::vector<float> inside_; // a quarter of the squared distance to the nearest other entry, less a margin
    std::vector<float> halfSeparation_;
    std::vector<Lab> sorted_;   // by L*, then by index
    std::vector<int> index_;
};

// The same answer as NearestEntry for one palette asked many times: L*a*b*
// is cut into cells (5 units of L*, 8 of a* and b*), and each cell keeps
// the entries that can be nearest to some point of it -- those whose least
// distance to the cell is no more than the smallest greatest distance of
// any entry to it.  A query then measures a handful of entries instead of
// walking the palette.  Building costs about a palette's worth of distances
// a cell, so it pays for an image's pixels, not for one pass over a few
// colors.  Colors outside the cells' range, and cells where the palette
// crowds so that more than 48 entries are candidates, take the walk
// (from `hint`, a neighbour's entry, when there is one).
class NearestEntryGrid {
public:
    explicit NearestEntryGrid(const std::vector<Lab>& entries);
    int Find(Lab color, int hint = -1) const;

private:
    std::vector<Lab> entries_;
    NearestEntry walk_;
    std::vector<uint32_t> first_; // cell c's candidates: [first_[c], first_[c + 1])
    std::vector<uint8_t> candidates_;
};

} // namespace polish
