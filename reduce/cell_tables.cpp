/*
 * Builds a three-level table from separate blocks, so that table[l][a][b] follows two pointers to
 * a row in one contiguous run of cells. FreeCellTable finds the blocks again through top[0] and
 * middle[0], so callers must leave these pointers unchanged.
 */
#include "reduce/cell_tables.h"

#include <stddef.h>

void* AllocCellTable(WorkingMemory& memory, uint32_t lightnessCells, uint32_t aCells,
                     uint32_t bCells, uint32_t elementSize)
{
    auto** top = static_cast<char***>(memory.Allocate(lightnessCells, sizeof(char**)));
    if (top == nullptr)
        return nullptr;
    auto** middle = static_cast<char**>(memory.Allocate(lightnessCells * aCells, sizeof(char*)));
    if (middle == nullptr) {
        memory.Free(top);
        return nullptr;
    }
    auto* cells =
        static_cast<char*>(memory.Allocate(lightnessCells * aCells * bCells, elementSize));
    if (cells == nullptr) {
        memory.Free(top);
        memory.Free(middle);
        return nullptr;
    }
    for (uint32_t l = 0; l < lightnessCells; ++l) {
        top[l] = middle + l * aCells;
        // For 4-byte counts in 32 x 32 rows, l = 1 and a = 2 give row 34, at byte 4352.
        for (uint32_t a = 0; a < aCells; ++a)
            middle[l * aCells + a] = cells + size_t(l * aCells + a) * bCells * elementSize;
    }
    return top;
}

void FreeCellTable(WorkingMemory& memory, void* table)
{
    if (table == nullptr)
        return;
    auto** top = static_cast<char***>(table);
    char** middle = top[0];
    // Innermost first, since each block's address is read from the one above it.
    memory.Free(middle[0]);
    memory.Free(middle);
    memory.Free(top);
}
