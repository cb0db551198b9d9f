#include "reduce/palette_indices.h"

#include "reduce/census_visitors.h"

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

CellIndexRows::CellIndexRows(const ReductionImage& image, CellMap cellMap,
                             const ColorCellTable& colorCells)
    : image_(image), map_(cellMap), flat_(FlatCellMap(image, cellMap)),
      colorCells_(static_cast<const uint32_t*>(colorCells.buffer.data))
{
}

// One row from the pixels' colors: each color's cell from the census table
// (asked for ahead, as the census's own passes do: the table is larger than
// the caches), then its index from the map.
void CellIndexRows::WriteFromColors(size_t start, uint8_t* row) const
{
    const uint32_t begin = uint32_t(start);
    const uint32_t end = begin + uint32_t(image_.width);
    const census::DirectSlots slots{colorCells_};
    const uint32_t* const cells = colorCells_;
    if (flat_ != nullptr) {
        const uint8_t* const flat = flat_;
        census::ForEachSlot(image_.redPlane, image_.greenPlane, image_.bluePlane, begin, end, slots,
                            0, [=](uint32_t i, uint32_t color) { row[i - begin] = flat[cells[color]]; });
        return;
    }
    const CellMap map = map_;
    census::ForEachSlot(image_.redPlane, image_.greenPlane, image_.bluePlane, begin, end, slots, 0,
                        [=](uint32_t i, uint32_t color) {
                            const CellCoordinates cell = UnpackCell(cells[color]);
                            row[i - begin] = map[cell.lightness][cell.a][cell.b];
                        });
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
        if (colorCells_ != nullptr)
            WriteFromColors(start, row);
        else if (flat_ != nullptr)
            for (int32_t c = 0; c < width; ++c)
                row[c] = flat_[PackCell(lightness[c], a[c], b[c])];
        else
            for (int32_t c = 0; c < width; ++c)
                row[c] = map_[lightness[c]][a[c]][b[c]];
    }
}
