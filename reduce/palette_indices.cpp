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
    : image_(image), map_(cellMap), flat_(FlatCellMap(image, cellMap)), colorCells_(colorCells)
{
}

namespace {

// Calls put(k, cell) for pixel begin + k of [begin, end) with its color's
// cell from the census table, the table's slots asked for ahead (as the
// census's own passes do: the table is larger than the caches).
template <typename Put>
void ForEachCellOfColor(const ReductionImage& image, const ColorCellTable& table, uint32_t begin,
                        uint32_t end, Put put)
{
    const void* const data = table.buffer.data;
    if (table.hashSlots != 0) {
        // A run of one color is found once.
        const census::HashedSlots slots{static_cast<const census::HashSlot*>(data),
                                        table.hashSlots};
        uint32_t lastKey = 0, lastCell = 0;
        census::ForEachSlot(image.redPlane, image.greenPlane, image.bluePlane, begin, end, slots,
                            0, [&](uint32_t i, uint32_t key) {
                                if (key != lastKey) {
                                    lastCell =
                                        census::HashedValue(slots.slots, slots.slotCount, key);
                                    lastKey = key;
                                }
                                put(i - begin, lastCell);
                            });
        return;
    }
    const auto* const cells = static_cast<const uint32_t*>(data);
    census::ForEachSlot(image.redPlane, image.greenPlane, image.bluePlane, begin, end,
                        census::DirectSlots{cells}, 0,
                        [&](uint32_t i, uint32_t color) { put(i - begin, cells[color]); });
}

} // namespace

// One row from the pixels' colors: each color's cell from the census table,
// then its index from the map.
void CellIndexRows::WriteFromColors(size_t start, uint8_t* row) const
{
    const uint32_t begin = uint32_t(start);
    const uint32_t end = begin + uint32_t(image_.width);
    if (flat_ != nullptr) {
        const uint8_t* const flat = flat_;
        ForEachCellOfColor(image_, colorCells_, begin, end,
                           [=](uint32_t k, uint32_t cell) { row[k] = flat[cell]; });
        return;
    }
    const CellMap map = map_;
    ForEachCellOfColor(image_, colorCells_, begin, end, [=](uint32_t k, uint32_t cell) {
        const CellCoordinates c = UnpackCell(cell);
        row[k] = map[c.lightness][c.a][c.b];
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
        if (colorCells_.buffer.data != nullptr)
            WriteFromColors(start, row);
        else if (flat_ != nullptr)
            for (int32_t c = 0; c < width; ++c)
                row[c] = flat_[PackCell(lightness[c], a[c], b[c])];
        else
            for (int32_t c = 0; c < width; ++c)
                row[c] = map_[lightness[c]][a[c]][b[c]];
    }
}
