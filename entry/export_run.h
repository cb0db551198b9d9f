// The run of one export, in the first Continue call: the host's pixels
// become three planes, the planes are reduced to a palette and a cell map,
// the bitmap is written, and everything the export took is given back.
#pragma once

#include "entry/globals.h"

class WorkerTeam; // core/workers.h

// Splits the pixels, reduces them and writes the BMP, then releases the cell
// map, the palette and the planes whatever happened; returns the outcome.
// One team of worker threads serves the three steps; it ends before this
// returns.
OSErr RunExport(ExportGlobals* globals);

// Takes the three plane buffers from the host, copies the pixels into them
// and runs the reduction.  An image without pixels, with a negative side or
// without data is refused with exportBadParameters before anything is
// allocated; a refused buffer gives the host's code with no buffer taken; a
// lock without an address gives memFullErr with the three buffers released.
OSErr SplitPlanes(ExportGlobals* globals, WorkerTeam& team);

// Reduces the planes to the palette and the cell map of `globals`.  When
// working memory runs out the user sees "Out of Memory." and the answer is
// memFullErr; an image without pixels gives exportBadParameters.
OSErr ReduceExportImage(ExportGlobals* globals, WorkerTeam& team);

// Copies the interleaved red, green, blue bytes of `data` (rows from the
// top, packed or `rowBytes` apart) into the three planes, on the threads of
// `team` (the other form: a team of `threads`, 0: the default).
void CopyPixelsToPlanes(ExportGlobals* globals, WorkerTeam& team);
void CopyPixelsToPlanes(ExportGlobals* globals, int threads = 0);

// Writes the headers, the color table and the rows of the bitmap into the
// output file, stopping at the first failure, whose code it returns.
OSErr WriteBitmap(ExportGlobals* globals, WorkerTeam& team);

// Releases, in this order, the cell map, the palette block and the red,
// green and blue planes, each only if set, and sets each to none.
void ReleaseExport(ExportGlobals* globals);
