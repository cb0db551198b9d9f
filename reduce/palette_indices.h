// The palette indices of a reduced image: each pixel's index from the cell
// map at its cell, the cell taken from the planes (their cell coordinates),
// or, when the reduction kept its census table, from that table at the
// pixel's color, which by then names the color's palette index.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/indexed_rows.h"
#include "reduce/cell_types.h"
#include "reduce/reduction_image.h"

class WorkerTeam; // core/workers.h

// Puts in the place of every present color's cell in the 2^24 `table` (as
// the census leaves it) the palette index `map` gives that cell, and marks
// the table `indexed`, on the threads of `team`.  The table is rewritten in
// place as a byte a color: no memory is asked for.  A hash table keeps its
// cells: the rows probe its slots anyway, and a look-up in the map then
// costs less than a pass over every slot.
void IndexColorCells(ColorCellTable* table, CellMap map, WorkerTeam& team);

// Gives back the memory of a kept census table and leaves it empty.
void FreeColorCellTable(WorkingMemory& memory, ColorCellTable* table);

class CellIndexRows final : public IndexedRows {
public:
    // The image, the map and the kept census table (none: the planes hold
    // cell coordinates), of a successful reduction, the table passed
    // through IndexColorCells; all are read, never changed, and must outlive
    // the object.  With an indexed 2^24 table the map is not read.
    CellIndexRows(const ReductionImage& image, CellMap cellMap,
                  const ColorCellTable& colorCells = ColorCellTable{});

    void Write(int32_t first, int32_t count, uint8_t* indices, ptrdiff_t stride) const override;

private:
    void WriteFromColors(uint32_t begin, uint8_t* row) const;

    ReductionImage image_;
    CellMap map_;
    // The map as one flat table when its rows lie one after another, as the
    // reduction makes it: a look-up then needs no pointer loads.
    const uint8_t* flat_;
    ColorCellTable colorCells_;
};
