// Tables over the quantized L*a*b* cell space and the palette they produce.
#pragma once

#include <stdint.h>

#include "core/working_memory.h"

enum { kLightnessCells = 128, kChromaCells = 32 };

// A cell table is reached through two pointer levels:
// table[L][a] is a row of 32 elements over b.
typedef uint32_t*** CellHistogram; // pixel counts
typedef uint8_t*** CellMap;        // palette indexes

// A cell as one number, (L x 32 + a) x 32 + b: its offset in a table's
// block of cells.
inline uint32_t PackCell(uint32_t lightness, uint32_t a, uint32_t b)
{
    return (lightness * kChromaCells + a) * kChromaCells + b;
}

struct CellCoordinates {
    uint8_t lightness; // 0..127
    uint8_t a;         // 0..31
    uint8_t b;         // 0..31
};

inline CellCoordinates UnpackCell(uint32_t cell)
{
    return CellCoordinates{uint8_t(cell / (kChromaCells * kChromaCells)),
                           uint8_t(cell / kChromaCells % kChromaCells),
                           uint8_t(cell % kChromaCells)};
}

// The palette: `count` entries whose three channel arrays lie in one block,
// red first, green `count` bytes later, blue 2 x `count` bytes later.
struct PaletteTable {
    int32_t count;
    uint8_t* red;
    uint8_t* green;
    uint8_t* blue;
};

// The parts of the census's 2^24 table: kColorTablePartColors neighbouring
// colors each (in Morton order), cleared only when a pixel's color falls
// into one.
constexpr uint32_t kColorTablePartColors = 1u << 14;
constexpr uint32_t kColorTableParts = (1u << 24) / kColorTablePartColors;

// The color census's table kept past the census, for every color the image
// holds (census_visitors.h): in the 2^24 table at the color's Morton index,
// in a hash table of `hashSlots` slots (0: another table) as the slot's
// value, or, when `values.data` is set, in the presence bitmap's `values`
// at the color's number, `buffer` then holding the bitmap and its ranks.
// The census leaves the color's cell there (PackCell); once the cell map is
// known, IndexColorCells (palette_indices.h) puts the color's palette index
// in its place in the 2^24 table or the values and sets `indexed`: a byte
// at the Morton index (the table's first 16 MiB) or at the color's number;
// a hash table keeps the cells.  Entries of colors the image lacks may hold
// anything.  `usedParts` has bit p % 32 of word p / 32 set for each part p
// of the 2^24 table that some pixel's color falls into; the others were
// never written.  `buffer.data` is null when no table is kept.  The caller
// releases it with FreeColorCellTable (palette_indices.h).
struct ColorCellTable {
    WorkingMemory::PlainBuffer buffer;
    uint32_t hashSlots;
    WorkingMemory::PlainBuffer values;
    uint32_t presentColors; // the bitmap's values
    bool indexed;
    uint32_t usedParts[kColorTableParts / 32];
};
