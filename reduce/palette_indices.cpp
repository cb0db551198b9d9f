#include "reduce/palette_indices.h"

#include "core/workers.h"
#include "reduce/census_visitors.h"

namespace {

// Null when the map's rows do not lie one after another, and for a map that
// is none.
const uint8_t* FlatCellMap(CellMap map)
{
    if (map == nullptr)
        return nullptr;
    const uint8_t* const flat = map[0][0];
    for (uint32_t l = 0; l < kLightnessCells; ++l)
        for (uint32_t a = 0; a < kChromaCells; ++a)
            if (map[l][a] != flat + PackCell(l, a, 0))
                return nullptr;
    return flat;
}

// The palette index of a cell, from the flat map when there is one.
struct CellIndex {
    CellMap map;
    const uint8_t* flat;
    uint8_t operator()(uint32_t cell) const
    {
        if (flat != nullptr)
            return flat[cell];
        const CellCoordinates c = UnpackCell(cell);
        return map[c.lightness][c.a][c.b];
    }
};

bool PartUsed(const ColorCellTable& table, uint32_t part)
{
    return (table.usedParts[part / 32] >> (part % 32) & 1u) != 0;
}

// Cell c of `cells` becomes byte c, for c in [0, count), the cells taken
// in parts of kColorTablePartColors.  The byte of cell c goes to byte c,
// which lies in the slot of cell c / 4: a part's bytes land in the slots of
// the part a quarter of its number, never in its own but for part 0's.
// Walking a part forward reads each slot before any byte lands in it; parts
// go in rounds [4^(r-1), 4^r) after part 0 alone, each round writing only
// into slots of parts that the round before has finished reading.  The
// parts of one round write bytes of their own and run side by side.  A part
// that `used` rejects is skipped: its slots were never written, and its
// bytes are never read.
template <typename Used>
void IndexInPlace(uint32_t* cells, uint32_t count, Used used, CellIndex index, WorkerTeam& team)
{
    uint8_t* const bytes = reinterpret_cast<uint8_t*>(cells);
    const uint32_t parts = (count + kColorTablePartColors - 1) / kColorTablePartColors;
    const auto indexPart = [&](uint32_t part) {
        if (!used(part))
            return;
        const uint32_t first = part * kColorTablePartColors;
        const uint32_t end = count - first < kColorTablePartColors ? count
                                                                   : first + kColorTablePartColors;
        for (uint32_t c = first; c < end; ++c)
            bytes[c] = index(cells[c]);
    };
    indexPart(0);
    for (uint32_t lo = 1; lo < parts; lo *= 4) {
        const uint32_t hi = lo * 4 < parts ? lo * 4 : parts;
        team.Run(
            hi - lo, [&](uint32_t task, int) { indexPart(lo + task); }, nullptr);
    }
}

} // namespace

void IndexColorCells(ColorCellTable* table, CellMap map, WorkerTeam& team)
{
    if (table->buffer.data == nullptr || table->indexed)
        return;
    if (table->hashSlots != 0)
        return;
    const CellIndex index{map, FlatCellMap(map)};
    if (table->values.data != nullptr)
        IndexInPlace(
            static_cast<uint32_t*>(table->values.data), table->presentColors,
            [](uint32_t) { return true; }, index, team);
    else
        IndexInPlace(
            static_cast<uint32_t*>(table->buffer.data), 1u << 24,
            [&](uint32_t part) { return PartUsed(*table, part); }, index, team);
    table->indexed = true;
}

void FreeColorCellTable(WorkingMemory& memory, ColorCellTable* table)
{
    for (WorkingMemory::PlainBuffer* buffer : {&table->buffer, &table->values})
        if (buffer->data != nullptr)
            memory.FreePlain(*buffer);
    *table = ColorCellTable{};
}

CellIndexRows::CellIndexRows(const ReductionImage& image, CellMap cellMap,
                             const ColorCellTable& colorCells)
    : image_(image), map_(cellMap),
      flat_(image.width <= 0 || image.height <= 0 ? nullptr : FlatCellMap(cellMap)),
      colorCells_(colorCells)
{
}

// One row from the pixels' colors: each color's palette index from the
// indexed census table, the table's slots asked for ahead (as the census's
// own passes do: the table is larger than the caches).
void CellIndexRows::WriteFromColors(uint32_t begin, uint8_t* row) const
{
    const uint32_t end = begin + uint32_t(image_.width);
    const void* const data = colorCells_.buffer.data;
    if (colorCells_.hashSlots != 0) {
        // A run of one color is found once.
        const census::HashedSlots slots{static_cast<const census::HashSlot*>(data),
                                        colorCells_.hashSlots};
        const CellIndex index{map_, flat_};
        uint32_t lastKey = 0, lastIndex = 0;
        census::ForEachSlot(image_.redPlane, image_.greenPlane, image_.bluePlane, begin, end,
                            slots, 0, [&](uint32_t i, uint32_t key) {
                                if (key != lastKey) {
                                    lastIndex = index(
                                        census::HashedValue(slots.slots, slots.slotCount, key));
                                    lastKey = key;
                                }
                                row[i - begin] = uint8_t(lastIndex);
                            });
        return;
    }
    if (colorCells_.values.data != nullptr) {
        // The count found every pixel's number.
        const auto* const indices = static_cast<const uint8_t*>(colorCells_.values.data);
        const uint32_t* const numbers =
            census::PixelNumbers(static_cast<const census::BitmapWord*>(data));
        for (uint32_t i = begin; i < end; ++i)
            row[i - begin] = indices[numbers[i]];
        return;
    }
    const auto* const indices = static_cast<const uint8_t*>(data);
    census::ForEachSlot(image_.redPlane, image_.greenPlane, image_.bluePlane, begin, end,
                        census::DirectBytes{indices}, 0,
                        [&](uint32_t i, uint32_t color) { row[i - begin] = indices[color]; });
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
            WriteFromColors(uint32_t(start), row);
        else if (flat_ != nullptr)
            for (int32_t c = 0; c < width; ++c)
                row[c] = flat_[PackCell(lightness[c], a[c], b[c])];
        else
            for (int32_t c = 0; c < width; ++c)
                row[c] = map_[lightness[c]][a[c]][b[c]];
    }
}
