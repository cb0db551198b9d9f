// Error diffusion.
//
// Each pixel takes the entry nearest to it and hands the difference on to
// the neighbours not yet visited, so that a region's average stays the
// source's.  Rows alternate direction (serpentine), which keeps the
// kernel's bias from drawing diagonal worms.  Where the error lives is a
// choice: in linear light the averages the eye makes of fine patterns are
// right (what the blurred CIEDE2000 measures); in L*a*b* the steps are even
// but a mix of a dark and a light entry comes out too dark.  The nearest
// entry is chosen in L*a*b* either way.
//
// The error of a pixel is taken after clamping its target to the color
// cube: a saturated sky the palette cannot reach would otherwise pass on an
// error that grows along the row and comes out as a smear.  Clamping alone
// is not enough at full strength: where the source sits on a face of the
// cube just beyond the palette's reach (a yellow with red at 255, the
// nearest entries at 253), the clamp throws away the clipped channel's
// error every time but keeps the others', which then grow until a far
// entry is chosen, whose error in the clipped channel is thrown away
// again: the region drifts to one wrong color.  A clamped pixel therefore
// passes on only a share of its error, which lets that drift die out.
//
// Serpentine diffusion is sequential all through: a row's first pixel needs
// the previous row's last two.  So the image is cut into bands of a fixed
// number of rows, whatever the number of threads, and each band is
// dithered on its own, from zero error.  A band that starts from zero error
// would show a seam: its first rows keep runs of one entry that the rows
// around them break up.  So each band first dithers the last rows of the
// band above it again, throwing their indices away, and its first row gets
// the kind of error a row gets in the middle of a band.  The result depends
// on nothing but the inputs.

#include "polish/dither.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "polish/color_space.h"
#include "polish/parallel.h"

namespace polish {

namespace {

struct Tap {
    int dx, dy;
    float share;
};

// The kernels, fixed at compile time so that the taps unroll.
struct FloydSteinberg {
    static constexpr int rows = 2, reach = 1;
    static constexpr Tap taps[] = {
        {1, 0, 7 / 16.0f}, {-1, 1, 3 / 16.0f}, {0, 1, 5 / 16.0f}, {1, 1, 1 / 16.0f}};
};
struct SierraTwoRow {
    static constexpr int rows = 2, reach = 2;
    static constexpr Tap taps[] = {{1, 0, 4 / 16.0f},  {2, 0, 3 / 16.0f}, {-2, 1, 1 / 16.0f},
                                   {-1, 1, 2 / 16.0f}, {0, 1, 3 / 16.0f}, {1, 1, 2 / 16.0f},
                                   {2, 1, 1 / 16.0f}};
};
struct JarvisJudiceNinke {
    static constexpr int rows = 3, reach = 2;
    static constexpr Tap taps[] = {{1, 0, 7 / 48.0f},  {2, 0, 5 / 48.0f},  {-2, 1, 3 / 48.0f},
                                   {-1, 1, 5 / 48.0f}, {0, 1, 7 / 48.0f},  {1, 1, 5 / 48.0f},
                                   {2, 1, 3 / 48.0f},  {-2, 2, 1 / 48.0f}, {-1, 2, 3 / 48.0f},
                                   {0, 2, 5 / 48.0f},  {1, 2, 3 / 48.0f},  {2, 2, 1 / 48.0f}};
};
constexpr int kMostKernelRows = 3, kMostKernelReach = 2;

struct Vec3 {
    float v[3];
};

// LabFromLinear in single precision, for the targets, which are single
// precision to begin with.  The cube root comes from a table of the roots
// at 256 points of each binary octave of 2^-7 .. 2, joined by straight
// lines: within 5e-7 of the root.  Over 20 million colors of the cube,
// L* came within 5e-5 of LabFromLinear's, a* within 2.3e-4 and b* within
// 9e-5 -- a four-thousandth of the least difference the eye sees -- and
// no division or call is left.
class FastLab {
public:
    FastLab()
    {
        for (uint32_t i = 0; i <= kKnots; ++i) {
            const uint32_t bits = kFirstBits + (i << kFractionBits);
            float t;
            memcpy(&t, &bits, sizeof t);
            root_[i] = float(std::cbrt(double(t)));
        }
        for (uint32_t i = 0; i < kKnots; ++i)
            step_[i] = root_[i + 1] - root_[i];
    }

    Lab operator()(const float rgb[3]) const
    {
        // The rows of the sRGB-to-XYZ matrix, each divided by its sum (the
        // white point's coordinate).
        constexpr double kWhiteX = 0.4124564 + 0.3575761 + 0.1804375;
        constexpr double kWhiteY = 0.2126729 + 0.7151522 + 0.0721750;
        constexpr double kWhiteZ = 0.0193339 + 0.1191920 + 0.9503041;
        constexpr float kX[3] = {float(0.4124564 / kWhiteX), float(0.3575761 / kWhiteX),
                                 float(0.1804375 / kWhiteX)};
        constexpr float kY[3] = {float(0.2126729 / kWhiteY), float(0.7151522 / kWhiteY),
                                 float(0.0721750 / kWhiteY)};
        constexpr float kZ[3] = {float(0.0193339 / kWhiteZ), float(0.1191920 / kWhiteZ),
                                 float(0.9503041 / kWhiteZ)};
        const float fx = F(kX[0] * rgb[0] + kX[1] * rgb[1] + kX[2] * rgb[2]);
        const float fy = F(kY[0] * rgb[0] + kY[1] * rgb[1] + kY[2] * rgb[2]);
        const float fz = F(kZ[0] * rgb[0] + kZ[1] * rgb[1] + kZ[2] * rgb[2]);
        return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
    }

private:
    static constexpr uint32_t kFirstBits = 0x3C000000u; // 2^-7, below (6/29)^3
    static constexpr int kFractionBits = 23 - 8;        // 256 knots an octave
    static constexpr uint32_t kKnots = 8 * 256;         // 2^-7 .. 2
    float root_[kKnots + 1];
    float step_[kKnots];

    float F(float t) const
    {
        constexpr float kDelta = 6.0f / 29.0f;
        if (!(t > kDelta * kDelta * kDelta))
            return t / (3 * kDelta * kDelta) + 4.0f / 29.0f;
        uint32_t bits;
        memcpy(&bits, &t, sizeof bits);
        const uint32_t knot = std::min((bits - kFirstBits) >> kFractionBits, kKnots - 1);
        const float fraction =
            float(bits - kFirstBits - (knot << kFractionBits)) * (1.0f / (1 << kFractionBits));
        return root_[knot] + fraction * step_[knot];
    }
};

// The palette's colors with the lowest index of each, found by the packed
// color in an open-addressing table of four times the palette's size that
// stays in the first-level cache.
class ExactColors {
public:
    explicit ExactColors(const std::vector<Rgb8>& palette)
    {
        for (size_t i = palette.size(); i-- > 0;) { // the lowest index written last
            const uint32_t key = Pack(palette[i]) + 1;
            size_t slot = SlotOf(key);
            while (keys_[slot] != 0 && keys_[slot] != key)
                slot = (slot + 1) & (kSlots - 1);
            keys_[slot] = key;
            values_[slot] = uint8_t(i);
        }
    }
    // The entry of that color, or -1.
    int Find(uint32_t packed) const
    {
        const uint32_t key = packed + 1;
        for (size_t slot = SlotOf(key);; slot = (slot + 1) & (kSlots - 1)) {
            if (keys_[slot] == key)
                return values_[slot];
            if (keys_[slot] == 0)
                return -1;
        }
    }

private:
    static constexpr size_t kSlots = 4 * kMaxPaletteEntries;
    static size_t SlotOf(uint32_t key) { return size_t((key * 0x9E3779B1u) >> 22); }
    uint32_t keys_[kSlots] = {}; // packed color + 1; 0 is an empty slot
    uint8_t values_[kSlots] = {};
};
static_assert(4 * kMaxPaletteEntries == 1 << 10, "ExactColors hashes to 10 bits");

// What every band shares: the palette in both spaces, and the search.
struct Setting {
    const RgbImage& image;
    bool linear;
    float strength;
    float clampedStrength; // for a target clamped to the cube
    std::vector<Lab> labs;
    std::vector<Vec3> entries; // in the space the error lives in
    ExactColors exact;
    NearestEntryGrid nearest;
    FastLab fastLab;
    float linearOf[256];

    Setting(const RgbImage& source, const std::vector<Rgb8>& palette,
            const DitherParameters& parameters, int threads)
        : image(source), linear(parameters.space == DitherSpace::linearLight),
          strength(float(parameters.strength)),
          clampedStrength(float(parameters.strength * parameters.clampedShare)),
          labs(LabsOf(palette)), entries(palette.size()), exact(palette),
          nearest(labs, NearestEntryGrid::Answers::nearest, threads)
    {
        for (int v = 0; v < 256; ++v)
            linearOf[v] = float(LinearFromSrgb8(uint8_t(v)));
        for (size_t i = 0; i < palette.size(); ++i)
            entries[i] = linear ? Vec3{{linearOf[palette[i].red], linearOf[palette[i].green],
                                        linearOf[palette[i].blue]}}
                                : Vec3{{labs[i].lightness, labs[i].a, labs[i].b}};
    }

    static std::vector<Lab> LabsOf(const std::vector<Rgb8>& palette)
    {
        std::vector<Lab> labs(palette.size());
        for (size_t i = 0; i < palette.size(); ++i)
            labs[i] = LabFromRgb8(palette[i]);
        return labs;
    }

    // The pixel's target (its color plus the error carried to it, inside
    // the color cube) in the error's space, and its L*a*b*; true when the
    // target had to be clamped.
    __attribute__((always_inline)) bool Target(Rgb8 source, const Vec3& carried, Vec3* target,
                                               Lab* lab) const
    {
        if (linear) {
            const float r = linearOf[source.red] + carried.v[0];
            const float g = linearOf[source.green] + carried.v[1];
            const float b = linearOf[source.blue] + carried.v[2];
            target->v[0] = std::clamp(r, 0.0f, 1.0f);
            target->v[1] = std::clamp(g, 0.0f, 1.0f);
            target->v[2] = std::clamp(b, 0.0f, 1.0f);
            *lab = fastLab(target->v);
            return std::min({r, g, b}) < 0 || std::max({r, g, b}) > 1;
        }
        return LabTarget(source, carried, target, lab);
    }

    bool LabTarget(Rgb8 source, const Vec3& carried, Vec3* target, Lab* lab) const
    {
        const Lab base = LabFromRgb8(source);
        const float lightness = base.lightness + carried.v[0];
        *target = {
            {std::clamp(lightness, 0.0f, 100.0f), base.a + carried.v[1], base.b + carried.v[2]}};
        // Keep the target inside the colors the file can hold.
        double rgb[3];
        *lab = {target->v[0], target->v[1], target->v[2]};
        LinearFromLab(*lab, rgb);
        if (rgb[0] < 0 || rgb[0] > 1 || rgb[1] < 0 || rgb[1] > 1 || rgb[2] < 0 || rgb[2] > 1) {
            *lab = LabFromLinear(std::clamp(rgb[0], 0.0, 1.0), std::clamp(rgb[1], 0.0, 1.0),
                                 std::clamp(rgb[2], 0.0, 1.0));
            *target = {{lab->lightness, lab->a, lab->b}};
            return true;
        }
        return target->v[0] != lightness;
    }
};

// The error rows of one band, as many as the largest kernel needs, each
// with spare pixels on both sides for the taps that fall off the row.
struct ErrorRows {
    size_t stride;
    std::vector<Vec3> values;

    explicit ErrorRows(size_t width)
        : stride(width + 2 * size_t(kMostKernelReach)), values(size_t(kMostKernelRows) * stride)
    {
    }
    Vec3* Row(int32_t y, int rows)
    {
        return values.data() + size_t(y % rows) * stride + kMostKernelReach;
    }
};

// Dithers rows [lead, end), keeping the indices of [first, end).
template <class Kernel>
void DitherBand(const Setting& s, int32_t lead, int32_t first, int32_t end, ErrorRows* scratch,
                uint8_t* indices)
{
    const size_t width = size_t(s.image.width);
    std::fill(scratch->values.begin(), scratch->values.end(), Vec3{{0, 0, 0}});
    for (int32_t y = lead; y < end; ++y) {
        const uint8_t* row = s.image.Row(y);
        uint8_t* out = y >= first ? indices + size_t(y) * width : nullptr;
        Vec3* rows[Kernel::rows];
        for (int dy = 0; dy < Kernel::rows; ++dy)
            rows[dy] = scratch->Row(y + dy, Kernel::rows);
        // The last row of the band passes nothing down: no row of it is left.
        const int reachedRows = std::min(Kernel::rows, end - y);
        const bool reverse = (y & 1) != 0;
        const ptrdiff_t direction = reverse ? -1 : 1;
        int previous = -1;
        for (size_t step = 0; step < width; ++step) {
            const size_t x = reverse ? width - 1 - step : step;
            const Rgb8 source{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
            const Vec3 carried = rows[0][x];
            rows[0][x] = Vec3{{0, 0, 0}};

            const int exact = s.exact.Find(Pack(source));
            if (exact >= 0) {
                if (out)
                    out[x] = uint8_t(exact);
                continue;
            }
            Vec3 target;
            Lab lab;
            const float strength = s.Target(source, carried, &target, &lab) ? s.clampedStrength
                                                                            : s.strength;
            const int entry = s.nearest.Find(lab, previous);
            previous = entry;
            if (out)
                out[x] = uint8_t(entry);
            const Vec3& chosen = s.entries[size_t(entry)];
            const float error[3] = {(target.v[0] - chosen.v[0]) * strength,
                                    (target.v[1] - chosen.v[1]) * strength,
                                    (target.v[2] - chosen.v[2]) * strength};
            for (const Tap& tap : Kernel::taps) {
                if (tap.dy >= reachedRows)
                    continue;
                float* destination = rows[tap.dy][ptrdiff_t(x) + direction * tap.dx].v;
                destination[0] += error[0] * tap.share;
                destination[1] += error[1] * tap.share;
                destination[2] += error[2] * tap.share;
            }
        }
    }
}

using BandFunction = void (*)(const Setting&, int32_t, int32_t, int32_t, ErrorRows*, uint8_t*);

BandFunction BandFunctionOf(DitherKernel kernel)
{
    switch (kernel) {
    case DitherKernel::sierraTwoRow: return DitherBand<SierraTwoRow>;
    case DitherKernel::jarvisJudiceNinke: return DitherBand<JarvisJudiceNinke>;
    case DitherKernel::floydSteinberg: break;
    }
    return DitherBand<FloydSteinberg>;
}

} // namespace

Error DitherToPalette(const RgbImage& image, const std::vector<Rgb8>& palette,
                      const DitherParameters& parameters, std::vector<uint8_t>* indices)
{
    if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr ||
        image.rowBytes < 3 * size_t(image.width) || palette.empty() ||
        palette.size() > kMaxPaletteEntries ||
        !(parameters.strength >= 0 && parameters.strength <= 1) ||
        !(parameters.clampedShare >= 0 && parameters.clampedShare <= 1))
        return Error::badParameter;
    try {
        const int threads = ResolveThreads(parameters.threads);
        const Setting setting(image, palette, parameters, threads);
        const size_t width = size_t(image.width);
        indices->resize(width * size_t(image.height));
        const int32_t bandRows = kDitherBandRows, leadRows = kDitherLeadRows;
        const size_t bands = (size_t(image.height) + bandRows - 1) / bandRows;
        // Allocated here, where a failure can still be reported.
        std::vector<ErrorRows> scratch(PartsFor(bands, threads), ErrorRows(width));
        const BandFunction ditherBand = BandFunctionOf(parameters.kernel);
        // Bands cost what their pixels cost, so each thread takes the next
        // band left rather than a fixed run of them.
        std::atomic<size_t> nextBand{0};
        ParallelFor(scratch.size(), threads, [&](size_t, size_t, size_t part) {
            for (size_t band; (band = nextBand++) < bands;) {
                const int32_t first = int32_t(band * bandRows);
                const int32_t last = std::min(image.height, first + bandRows);
                ditherBand(setting, std::max(0, first - leadRows), first, last, &scratch[part],
                           indices->data());
            }
        });
        return Error::none;
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
}

} // namespace polish
