// The color reduction as one call: three 8-bit planes and the user's options
// in, a palette and a cell map out.  It reaches nothing but its arguments:
// memory and progress come through the interfaces the caller hands in, and
// it shows nothing, so that any caller (the export run, a test, a benchmark,
// another thread with its own image) can run it.
#pragma once

#include <stdint.h>

#include "api/export_api.h"
#include "core/working_memory.h"
#include "options/options.h"
#include "reduce/cell_types.h"
#include "reduce/reduction_image.h"

class WorkerTeam; // core/workers.h

// The outcome: the cell map gives every cell its palette index, the palette
// holds `count` (the options' colorCount) entries.  The planes keep their
// colors and `colorCells` gives each color's palette index, or in a hash
// table its cell (the census's table, kept and indexed so that the pixels are looked up once, when their
// indices are asked for: CellIndexRows).  All of it comes from the
// caller's WorkingMemory and is the caller's to release (FreeReductionResult).
struct ReductionResult {
    CellMap cellMap;
    PaletteTable palette;
    ColorCellTable colorCells{};
};

// Reduces the image to colorCount colors.
//   noErr               - `result` holds the cell map and the palette;
//   exportBadParameters - the image has no pixels; nothing was asked of
//                         `memory` and nothing reported;
//   memFullErr          - `memory` refused a block; everything taken was
//                         given back.
// On failure `result` holds no cell map and no palette arrays.  The threads
// of `team` share the long loops; the other form makes a team of `threads`
// for the call (0: the machine's cores, at most 8).  Every count gives the
// same result, and progress is told on the calling thread only.
OSErr ReduceColors(const ReductionImage& image, const OptionsRecord& options,
                   WorkingMemory& memory, ProgressSink& progress, ReductionResult* result,
                   WorkerTeam& team);
OSErr ReduceColors(const ReductionImage& image, const OptionsRecord& options,
                   WorkingMemory& memory, ProgressSink& progress, ReductionResult* result,
                   int threads = 0);

// Releases the cell map, then the palette block, each only if held, and
// leaves `result` empty.
void FreeReductionResult(WorkingMemory& memory, ReductionResult* result);
