// Small images for the polishing tests, made in the test so that each
// shows what it is for, and the nearest entry found the slow, sure way.
#pragma once

#include <stdint.h>

#include <vector>

#include "polish/color_space.h"
#include "polish/polish_types.h"

namespace polish_test {

using polish::Rgb8;

struct OwnedImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    polish::RgbImage View() const
    {
        polish::RgbImage image;
        image.width = width;
        image.height = height;
        image.rowBytes = 3 * size_t(width);
        image.pixels = pixels.data();
        return image;
    }
    Rgb8 At(int32_t x, int32_t y) const
    {
        const uint8_t* p = pixels.data() + 3 * (size_t(y) * size_t(width) + size_t(x));
        return {p[0], p[1], p[2]};
    }
    void Set(int32_t x, int32_t y, Rgb8 color)
    {
        uint8_t* p = pixels.data() + 3 * (size_t(y) * size_t(width) + size_t(x));
        p[0] = color.red;
        p[1] = color.green;
        p[2] = color.blue;
    }
};

inline OwnedImage Blank(int32_t width, int32_t height)
{
    OwnedImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(3 * size_t(width) * size_t(height), 0);
    return image;
}

// Smooth color sweeps with a little noise: many distinct colors, like a
// photo's, from a fixed seed.
inline OwnedImage Sweeps(int32_t width, int32_t height, uint32_t seed = 1)
{
    OwnedImage image = Blank(width, height);
    uint32_t state = seed;
    const auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        return int(state >> 29) - 4; // -4..3
    };
    const auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.Set(x, y,
                      {clamp(255 * x / width + noise()), clamp(255 * y / height + noise()),
                       clamp(128 + 100 * ((x + y) % 64 - 32) / 32 + noise())});
    return image;
}

// The 4 x 4 x 4 grid of colors 0, 85, 170, 255: a poor but valid start.
inline std::vector<Rgb8> CoarseGrid()
{
    std::vector<Rgb8> palette;
    for (int r = 0; r < 4; ++r)
        for (int g = 0; g < 4; ++g)
            for (int b = 0; b < 4; ++b)
                palette.push_back({uint8_t(85 * r), uint8_t(85 * g), uint8_t(85 * b)});
    return palette;
}

inline std::vector<polish::Lab> LabsOf(const std::vector<Rgb8>& palette)
{
    std::vector<polish::Lab> labs;
    for (Rgb8 color : palette)
        labs.push_back(polish::LabFromRgb8(color));
    return labs;
}

// Entry by entry, exact ties to the lowest index.
inline uint8_t BruteNearest(const std::vector<polish::Lab>& entries, polish::Lab color)
{
    size_t best = 0;
    for (size_t e = 1; e < entries.size(); ++e)
        if (polish::LabDistanceSquared(entries[e], color) <
            polish::LabDistanceSquared(entries[best], color))
            best = e;
    return uint8_t(best);
}

} // namespace polish_test
