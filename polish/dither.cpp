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
// error that grows along the row and comes out as a smear.
//
// One pass, in order: the result depends on nothing but the inputs.

#include "polish/dither.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "polish/color_space.h"

namespace polish {

namespace {

struct Tap {
    int dx, dy, weight;
};

struct Kernel {
    std::vector<Tap> taps;
    int divisor;
    int rows; // 1 + the largest dy
    int reach; // the largest |dx|
};

Kernel KernelOf(DitherKernel kernel)
{
    switch (kernel) {
    case DitherKernel::sierraTwoRow:
        return {{{1, 0, 4}, {2, 0, 3}, {-2, 1, 1}, {-1, 1, 2}, {0, 1, 3}, {1, 1, 2}, {2, 1, 1}}, 16, 2, 2};
    case DitherKernel::jarvisJudiceNinke:
        return {{{1, 0, 7}, {2, 0, 5}, {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
                 {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}},
                48, 3, 2};
    case DitherKernel::floydSteinberg:
        break;
    }
    return {{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}, 16, 2, 1};
}

struct Vec3 {
    float v[3];
};

} // namespace

Error DitherToPalette(const RgbImage& image, const std::vector<Rgb8>& palette,
                      const DitherParameters& parameters, std::vector<uint8_t>* indices)
{
    if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr ||
        image.rowBytes < 3 * size_t(image.width) || palette.empty() ||
        palette.size() > kMaxPaletteEntries || !(parameters.strength >= 0 && parameters.strength <= 1))
        return Error::badParameter;
    try {
        const bool linear = parameters.space == DitherSpace::linearLight;
        const Kernel kernel = KernelOf(parameters.kernel);
        const float strength = float(parameters.strength);
        const size_t width = size_t(image.width);

        std::vector<Lab> labs(palette.size());
        std::vector<Vec3> entries(palette.size()); // in the space the error lives in
        std::unordered_map<uint32_t, uint8_t> exact;
        for (size_t i = palette.size(); i-- > 0;) { // the lowest index wins
            labs[i] = LabFromRgb8(palette[i]);
            if (linear)
                entries[i] = {{float(LinearFromSrgb8(palette[i].red)), float(LinearFromSrgb8(palette[i].green)),
                               float(LinearFromSrgb8(palette[i].blue))}};
            else
                entries[i] = {{labs[i].lightness, labs[i].a, labs[i].b}};
            exact[Pack(palette[i])] = uint8_t(i);
        }
        const NearestEntryGrid nearest(labs);

        // `rows` error rows, each with `reach` spare pixels on both sides.
        const size_t stride = width + 2 * size_t(kernel.reach);
        std::vector<Vec3> errors(size_t(kernel.rows) * stride, Vec3{{0, 0, 0}});
        indices->resize(width * size_t(image.height));

        for (int32_t y = 0; y < image.height; ++y) {
            const uint8_t* row = image.Row(y);
            uint8_t* out = indices->data() + size_t(y) * width;
            Vec3* here = errors.data() + size_t(y % kernel.rows) * stride + size_t(kernel.reach);
            const bool reverse = (y & 1) != 0;
            int previous = -1;
            for (size_t step = 0; step < width; ++step) {
                const size_t x = reverse ? width - 1 - step : step;
                const Rgb8 source{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
                Vec3 carried = here[x];
                here[x] = Vec3{{0, 0, 0}};

                const auto hit = exact.find(Pack(source));
                if (hit != exact.end()) {
                    out[x] = hit->second;
                    continue;
                }
                Vec3 target;
                Lab lab;
                if (linear) {
                    const float base[3] = {float(LinearFromSrgb8(source.red)), float(LinearFromSrgb8(source.green)),
                                           float(LinearFromSrgb8(source.blue))};
                    for (int c = 0; c < 3; ++c)
                        target.v[c] = std::clamp(base[c] + carried.v[c], 0.0f, 1.0f);
                    lab = LabFromLinear(target.v[0], target.v[1], target.v[2]);
                } else {
                    const Lab base = LabFromRgb8(source);
                    target = {{std::clamp(base.lightness + carried.v[0], 0.0f, 100.0f), base.a + carried.v[1],
                               base.b + carried.v[2]}};
                    // Keep the target inside the colors the file can hold.
                    double rgb[3];
                    lab = {target.v[0], target.v[1], target.v[2]};
                    LinearFromLab(lab, rgb);
                    if (rgb[0] < 0 || rgb[0] > 1 || rgb[1] < 0 || rgb[1] > 1 || rgb[2] < 0 || rgb[2] > 1) {
                        lab = LabFromLinear(std::clamp(rgb[0], 0.0, 1.0), std::clamp(rgb[1], 0.0, 1.0),
                                            std::clamp(rgb[2], 0.0, 1.0));
                        target = {{lab.lightness, lab.a, lab.b}};
                    }
                }
                const int entry = nearest.Find(lab, previous);
                previous = entry;
                out[x] = uint8_t(entry);
                if (strength == 0)
                    continue;
                Vec3 error;
                for (int c = 0; c < 3; ++c)
                    error.v[c] = (target.v[c] - entries[size_t(entry)].v[c]) * strength;
                for (const Tap& tap : kernel.taps) {
                    if (y + tap.dy >= image.height)
                        continue;
                    const ptrdiff_t nx = ptrdiff_t(x) + (reverse ? -tap.dx : tap.dx);
                    Vec3* destination =
                        errors.data() + size_t((y + tap.dy) % kernel.rows) * stride + size_t(kernel.reach);
                    const float share = float(tap.weight) / float(kernel.divisor);
                    for (int c = 0; c < 3; ++c)
                        destination[nx].v[c] += error.v[c] * share;
                }
            }
        }
        return Error::none;
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
}

} // namespace polish
