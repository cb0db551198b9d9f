#include "polish/color_space.h"

#include <algorithm>
#include <cmath>
#include <limits>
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
constexpr double kWhite[3] = {0.4124564 + 0.3575761 + 0.1804375,
                              0.2126729 + 0.7151522 + 0.0721750,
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

double LinearFromSrgb8(uint8_t channel) { return kLinear.values[channel]; }

double SrgbFromLinear(double linear)
{
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

Lab LabFromLinear(double red, double green, double blue)
{
    const double rgb[3] = {red, green, blue};
    double f[3];
    for (int row = 0; row < 3; ++row) {
        const double t = kToXyz[row][0] * rgb[0] + kToXyz[row][1] * rgb[1] + kToXyz[row][2] * rgb[2];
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
        rgb[row] = kFromXyz[row][0] * xyz[0] + kFromXyz[row][1] * xyz[1] + kFromXyz[row][2] * xyz[2];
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
        const Rgb8 candidate{uint8_t(low[0] + (corner >> 2 & 1)), uint8_t(low[1] + (corner >> 1 & 1)),
                             uint8_t(low[2] + (corner & 1))};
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
    : entries_(entries), inside_(entries.size()), halfSeparation_(entries.size()), sorted_(entries.size()),
      index_(entries.size())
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

constexpr float kCellLightness = 5, kCellChroma = 8, kChromaLow = -112;
constexpr int kLightnessCells = 20, kChromaCells = 28;
constexpr size_t kMostCandidates = 48;

// The cell of a color, or -1 outside the grid.
int CellOf(Lab color)
{
    const int l = int(std::floor(color.lightness / kCellLightness));
    const int a = int(std::floor((color.a - kChromaLow) / kCellChroma));
    const int b = int(std::floor((color.b - kChromaLow) / kCellChroma));
    // L* = 100 exactly belongs to the last cell.
    const int lc = l == kLightnessCells && color.lightness <= 100 ? l - 1 : l;
    if (lc < 0 || lc >= kLightnessCells || a < 0 || a >= kChromaCells || b < 0 || b >= kChromaCells)
        return -1;
    return (lc * kChromaCells + a) * kChromaCells + b;
}

} // namespace

NearestEntryGrid::NearestEntryGrid(const std::vector<Lab>& entries)
    : entries_(entries), walk_(entries), first_(size_t(kLightnessCells) * kChromaCells * kChromaCells + 1)
{
    const size_t count = entries.size();
    std::vector<float> least(count);
    uint32_t cell = 0;
    for (int l = 0; l < kLightnessCells; ++l)
        for (int a = 0; a < kChromaCells; ++a)
            for (int b = 0; b < kChromaCells; ++b, ++cell) {
                const float low[3] = {float(l) * kCellLightness, kChromaLow + float(a) * kCellChroma, kChromaLow + float(b) * kCellChroma};
                const float high[3] = {low[0] + kCellLightness, low[1] + kCellChroma, low[2] + kCellChroma};
                float bound = std::numeric_limits<float>::infinity();
                for (size_t e = 0; e < count; ++e) {
                    const float p[3] = {entries[e].lightness, entries[e].a, entries[e].b};
                    float nearSum = 0, farSum = 0;
                    for (int k = 0; k < 3; ++k) {
                        const float below = low[k] - p[k], above = p[k] - high[k];
                        const float inside = std::max(0.0f, std::max(below, above));
                        const float far = std::max(std::fabs(p[k] - low[k]), std::fabs(p[k] - high[k]));
                        nearSum += inside * inside;
                        farSum += far * far;
                    }
                    least[e] = nearSum;
                    bound = std::min(bound, farSum);
                }
                first_[cell] = uint32_t(candidates_.size());
                // A margin for rounding: a candidate too many costs a
                // distance, one too few a wrong answer.
                const float keep = bound * 1.001f + 1e-3f;
                for (size_t e = 0; e < count; ++e)
                    if (least[e] <= keep)
                        candidates_.push_back(uint8_t(e));
                // Where the palette crowds (entries much closer together
                // than a cell is wide) the list is long and the walk from a
                // neighbour's entry is quicker: an empty list sends the
                // cell's colors there.
                if (candidates_.size() - first_[cell] > kMostCandidates)
                    candidates_.resize(first_[cell]);
            }
    first_[cell] = uint32_t(candidates_.size());
}

int NearestEntryGrid::Find(Lab color, int hint) const
{
    const int cell = CellOf(color);
    if (cell < 0 || first_[size_t(cell)] == first_[size_t(cell) + 1])
        return walk_.Find(color, hint);
    int best = -1;
    float bestDistance = 0;
    for (uint32_t i = first_[size_t(cell)]; i < first_[size_t(cell) + 1]; ++i) {
        const int entry = candidates_[i];
        const float distance = LabDistanceSquared(entries_[size_t(entry)], color);
        if (best < 0 || distance < bestDistance) { // ascending indices: ties keep the lowest
            best = entry;
            bestDistance = distance;
        }
    }
    return best;
}

float NearestEntry::HalfSeparation(int entry) const { return halfSeparation_[size_t(entry)]; }

} // namespace polish
