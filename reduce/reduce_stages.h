// The stages of the color reduction and how the driver calls them.
#pragma once

#include <stdint.h>

#include "reduce/cell_types.h"

struct ExportGlobals;
struct ColorBox; // reduce/color_box.h

// Runs the whole reduction on the planes of `globals`: fills cellMap and
// palette and rewrites the planes as cell coordinates.  1 on success; 0 after
// showing "Out of Memory." with result memFullErr.
int ReduceColors(ExportGlobals* globals);

// Conditions and converts every pixel, fills labBounds and the channel means,
// rewrites the planes as cell coordinates and returns the pixel counts per
// cell; none when memory is short.
CellHistogram BuildCellHistogram(ExportGlobals* globals, uint32_t pixelCount);

// Forms up to colorCount boxes over the histogram, orders them, and builds
// the palette colors and the cell map; none when memory is short.
CellMap QuantizeBoxes(ExportGlobals* globals, int32_t colorCount, int32_t gridDivisions,
                      int32_t paletteOrder, uint32_t pixelCount, CellHistogram histogram,
                      ColorBox* boxes, PaletteTable* palette);

// Moves the palette's dark and light ends to the set points, applies the
// display gamma and, when chosen, the color compensation.  entryPixels: the
// pixels of each palette entry (CountEntryPixels).
void AdjustPalette(ExportGlobals* globals, uint32_t pixelCount, const uint32_t entryPixels[256]);
