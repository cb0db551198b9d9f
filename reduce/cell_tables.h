// Cell tables: 128 x 32 x 32 elements over the quantized L*a*b* cells, held
// in three zero-filled blocks of the reduction's working memory (top
// pointers, middle pointers, cells) and reached as table[L][a][b].
#pragma once

#include <stdint.h>

#include "core/working_memory.h"
#include "reduce/cell_types.h"

// A table of `elementSize`-byte elements (4 for counts, 1 for palette
// indexes), all zero; none when working memory runs out, with nothing left
// behind.  The dimensions are always 128, 32, 32.
void* AllocCellTable(WorkingMemory& memory, uint32_t lightnessCells, uint32_t aCells,
                     uint32_t bCells, uint32_t elementSize);

// Releases the three blocks of a table from AllocCellTable; none is ignored.
void FreeCellTable(WorkingMemory& memory, void* table);

inline CellHistogram AllocCountTable(WorkingMemory& memory)
{
    return static_cast<CellHistogram>(
        AllocCellTable(memory, kLightnessCells, kChromaCells, kChromaCells, 4));
}

inline CellMap AllocByteTable(WorkingMemory& memory)
{
    return static_cast<CellMap>(
        AllocCellTable(memory, kLightnessCells, kChromaCells, kChromaCells, 1));
}
