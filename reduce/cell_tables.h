// Cell tables: 128 x 32 x 32 elements over the quantized L*a*b* cells, held
// in three zero-filled working blocks (top pointers, middle pointers, cells)
// and reached as table[L][a][b].
#pragma once

#include <stdint.h>

#include "reduce/cell_types.h"

// A table of `elementSize`-byte elements (4 for counts, 1 for palette
// indexes), all zero; none when working memory runs out, with nothing left
// behind.  The dimensions are always 128, 32, 32.
void* AllocCellTable(uint32_t lightnessCells, uint32_t aCells, uint32_t bCells,
                     uint32_t elementSize);

// Releases the three blocks of a table from AllocCellTable; none is ignored.
void FreeCellTable(void* table);

inline CellHistogram AllocCountTable()
{
    return static_cast<CellHistogram>(AllocCellTable(kLightnessCells, kChromaCells, kChromaCells, 4));
}

inline CellMap AllocByteTable()
{
    return static_cast<CellMap>(AllocCellTable(kLightnessCells, kChromaCells, kChromaCells, 1));
}
