#include "reduce/palette_map.h"

#include <math.h>

#include "reduce/cell_tables.h"
#include "reduce/conversion_constants.h"

namespace {

void MapBoxCells(CellMap map, const ColorBox& box, uint8_t index)
{
    for (uint32_t l = box.lLo; l < box.lHi; ++l)
        for (uint32_t a = box.aLo; a < box.aHi; ++a) {
            uint8_t* row = map[l][a];
            for (uint32_t b = box.bLo; b < box.bHi; ++b)
                row[b] = index;
        }
}

// A mean cell coordinate back on its axis' L*a*b* scale: the lower edge of
// the cell, formed in double and handed on in single precision.
float LabFromCell(const LabBounds& bounds, float mean, int axis, float cellFactor)
{
    return static_cast<float>(double(mean) * bounds.range[axis] * cellFactor +
                              bounds.minimum[axis]);
}

void SetPaletteColor(LabConversion fromLab, const LabBounds& bounds, PaletteTable* palette,
                     int32_t k, const ColorBox& box, float exponent)
{
    const float lightness = LabFromCell(bounds, box.mean[0], 0, kOneHundredTwentySeventh);
    const float a = LabFromCell(bounds, box.mean[1], 1, kOneThirtyFirst);
    const float b = LabFromCell(bounds, box.mean[2], 2, kOneThirtyFirst);
    float red, green, blue;
    fromLab(lightness, a, b, red, green, blue);
    palette->red[k] = PaletteLevel(red, exponent);
    palette->green[k] = PaletteLevel(green, exponent);
    palette->blue[k] = PaletteLevel(blue, exponent);
}

void ClearPaletteArrays(PaletteTable* palette)
{
    palette->red = nullptr;
    palette->green = nullptr;
    palette->blue = nullptr;
}

} // namespace

uint8_t LevelFromScaled(float scaled)
{
    if (scaled > 254.0f)
        scaled = 255.0f;
    return TruncatedLevel(scaled);
}

uint8_t PaletteLevel(float component, float exponent)
{
    if (component < 0.0f)
        component = 0.0f;
    // The double power function on the widened floats, never the float one.
    const float encoded = static_cast<float>(pow(double(component), double(exponent)));
    return LevelFromScaled(static_cast<float>(double(encoded) * 255.0));
}

CellMap BuildPaletteAndMap(const ReductionParams& params, const LabBounds& bounds,
                           int32_t boxCount, const ColorBox* boxes, WorkingMemory& memory,
                           PaletteTable* palette)
{
    const int32_t colorCount = params.colorCount;
    const float exponent = static_cast<float>(1.0 / params.effectiveGamma);
    CellMap map = AllocByteTable(memory);
    // On either failure the palette is left without arrays, so that nothing
    // of an earlier export is taken for this one's.
    if (map == nullptr) {
        ClearPaletteArrays(palette);
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(memory.Allocate(3, uint32_t(colorCount)));
    if (block == nullptr) {
        FreeCellTable(memory, map);
        ClearPaletteArrays(palette);
        return nullptr;
    }
    palette->red = block;
    palette->green = block + colorCount;
    palette->blue = block + 2 * colorCount;
    for (int32_t k = 0; k < boxCount; ++k) {
        MapBoxCells(map, boxes[k], uint8_t(k));
        SetPaletteColor(params.fromLab, bounds, palette, k, boxes[k], exponent);
    }
    return map;
}
