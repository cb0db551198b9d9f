// The palette indices of a reduced image: each pixel's cell coordinates (the
// planes as ReduceColors leaves them) looked up in the cell map.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/indexed_rows.h"
#include "reduce/cell_types.h"
#include "reduce/reduction_image.h"

class CellIndexRows final : public IndexedRows {
public:
    // The image and the map of a successful reduction; both are read, never
    // changed, and must outlive the object.
    CellIndexRows(const ReductionImage& image, CellMap cellMap);

    void Write(int32_t first, int32_t count, uint8_t* indices, ptrdiff_t stride) const override;

private:
    ReductionImage image_;
    CellMap map_;
    // The map as one flat table when its rows lie one after another, as the
    // reduction makes it: a look-up then needs no pointer loads.
    const uint8_t* flat_;
};
