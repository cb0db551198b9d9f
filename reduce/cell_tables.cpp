#include "reduce/cell_tables.h"

#include <stddef.h>

#include "host/buffers.h"

void* AllocCellTable(uint32_t lightnessCells, uint32_t aCells, uint32_t bCells,
                     uint32_t elementSize)
{
    auto** top = static_cast<char***>(AllocWorking(lightnessCells, sizeof(char**)));
    if (top == nullptr)
        return nullptr;
    auto** middle = static_cast<char**>(AllocWorking(lightnessCells * aCells, sizeof(char*)));
    if (middle == nullptr) {
        FreeWorking(top);
        return nullptr;
    }
    auto* cells = static_cast<char*>(AllocWorking(lightnessCells * aCells * bCells, elementSize));
    if (cells == nullptr) {
        FreeWorking(top);
        FreeWorking(middle);
        return nullptr;
    }
    for (uint32_t l = 0; l < lightnessCells; ++l) {
        top[l] = middle + l * aCells;
        for (uint32_t a = 0; a < aCells; ++a)
            middle[l * aCells + a] = cells + size_t(l * aCells + a) * bCells * elementSize;
    }
    return top;
}

void FreeCellTable(void* table)
{
    if (table == nullptr)
        return;
    auto** top = static_cast<char***>(table);
    char** middle = top[0];
    FreeWorking(middle[0]);
    FreeWorking(middle);
    FreeWorking(top);
}
