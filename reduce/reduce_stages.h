// The stages of the color reduction and how the driver calls them.  Each
// takes the reduction's parameters as a const reference and its memory and
// progress as the interfaces ReduceColors was given.
#pragma once

#include <stdint.h>

#include "core/working_memory.h"
#include "reduce/cell_types.h"
#include "reduce/reduction_image.h"
#include "reduce/reduction_params.h"

struct ColorBox;  // reduce/color_box.h
class WorkerTeam; // core/workers.h

// Conditions and converts every pixel, fills `statistics`, rewrites the
// planes as cell coordinates and returns the pixel counts per cell; none when
// memory is short.  Given `colorCells`, the census leaves the planes as they
// are and keeps its table there instead (TakeColorCensus,
// CensusPlanes::kKeepColors); the caller releases it.
// The threads of `team` share the work; the other form makes a team of
// `threads` (0: the default) for the call.
CellHistogram BuildCellHistogram(const ReductionParams& params, const ReductionImage& image,
                                 uint32_t pixelCount, WorkingMemory& memory,
                                 ProgressSink& progress, ImageStatistics* statistics,
                                 WorkerTeam& team, ColorCellTable* colorCells = nullptr);
CellHistogram BuildCellHistogram(const ReductionParams& params, const ReductionImage& image,
                                 uint32_t pixelCount, WorkingMemory& memory,
                                 ProgressSink& progress, ImageStatistics* statistics,
                                 int threads = 0);

// Forms up to colorCount boxes over the histogram, orders them, and builds
// the palette colors and the cell map; none when memory is short.
CellMap QuantizeBoxes(const ReductionParams& params, const LabBounds& bounds, uint32_t pixelCount,
                      CellHistogram histogram, ColorBox* boxes, WorkingMemory& memory,
                      ProgressSink& progress, PaletteTable* palette);

// Moves the palette's dark and light ends to the set points, applies the
// display gamma and, when chosen, the color compensation.  entryPixels: the
// pixels of each palette entry (CountEntryPixels).
void AdjustPalette(const ReductionParams& params, const ImageStatistics& statistics,
                   uint32_t pixelCount, const uint32_t entryPixels[256], PaletteTable* palette);
