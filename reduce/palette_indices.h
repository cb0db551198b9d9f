// The palette indices of a reduced image: each pixel's cell looked up in the
// cell map, the cell taken from the planes as ReduceColors leaves them (its
// cell coordinates), or, when the reduction kept its census table, from the
// table at the pixel's color.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/indexed_rows.h"
#include "reduce/cell_types.h"
#include "reduce/reduction_image.h"

class CellIndexRows final : public IndexedRows {
public:
    // The image, the map and the kept census table (none: the planes hold
    // cell coordinates) of a successful reduction; all are read, never
    // changed, and must outlive the object.
    CellIndexRows(const ReductionImage& image, CellMap cellMap,
                  const ColorCellTable& colorCells = ColorCellTable{});

    void Write(int32_t first, int32_t count, uint8_t* indices, ptrdiff_t stride) const override;

private:
    void WriteFromColors(size_t start, uint8_t* row) const;

    ReductionImage image_;
    CellMap map_;
    // The map as one flat table when its rows lie one after another, as the
    // reduction makes it: a look-up then needs no pointer loads.
    const uint8_t* flat_;
    ColorCellTable colorCells_;
};
