// Tables over the quantized L*a*b* cell space and the palette they produce.
#pragma once

#include <stdint.h>

enum { kLightnessCells = 128, kChromaCells = 32 };

// A cell table is reached through two pointer levels:
// table[L][a] is a row of 32 elements over b.
typedef uint32_t*** CellHistogram; // pixel counts
typedef uint8_t*** CellMap;        // palette indexes

// The palette: `count` entries whose three channel arrays lie in one block,
// red first, green `count` bytes later, blue 2 x `count` bytes later.
struct PaletteTable {
    int32_t count;
    uint8_t* red;
    uint8_t* green;
    uint8_t* blue;
};
