#include "reduce/palette_indices.h"

namespace {

// Null when the map's rows do not lie one after another, and for an image
// without pixels.
const uint8_t* FlatCellMap(const ReductionImage& image, CellMap map)
{
    if (image.width <= 0 || image.height <= 0 || map == nullptr)
        return nullptr;
    const uint8_t* const flat = map[0][0];
    for (uint32_t l = 0; l < kLightnessCells; ++l)
        for (uint32_t a = 0; a < kChromaCells; ++a)
            if (map[l][a] != flat + PackCell(l, a, 0))
                return nullptr;
    return flat;
}

} // namespace

CellIndexRows::CellIndexRows(const ReductionImage& image, CellMap cellMap)
    : image_(image), map_(cellMap), flat_(FlatCellMap(image, cellMap))
{
}

void CellIndexRows::Write(int32_t first, int32_t count, uint8_t* indices, ptrdiff_t stride) const
{
    const int32_t width = image_.width;
    for (int32_t k = 0; k < count; ++k) {
        const size_t start = size_t(first + k) * size_t(width);
        const uint8_t* lightness = image_.redPlane + start;
        const uint8_t* a = image_.greenPlane + start;
        const uint8_t* b = image_.bluePlane + start;
        uint8_t* row = indices + k * stride;
        if (flat_ != nullptr)
            for (int32_t c = 0; c < width; ++c)
                row[c] = flat_[PackCell(lightness[c], a[c], b[c])];
        else
            for (int32_t c = 0; c < width; ++c)
                row[c] = map_[lightness[c]][a[c]][b[c]];
    }
}
