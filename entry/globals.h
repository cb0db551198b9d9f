// The module's persistent state and the record that keeps it in the host's
// data slot between calls.
#pragma once

#include <stdint.h>

#include "api/export_api.h"
#include "bmp/output_file.h"
#include "entry/delivered_image.h"
#include "options/options.h"
#include "reduce/cell_types.h"

// What the host's data slot points at: the address of the globals and a tag.
// On the 32-bit target these are exactly two 32-bit words; on a 64-bit
// target the address takes a machine word.
struct GlobalsHandle {
    uintptr_t globals;
    uint32_t tag;
};
#if !defined(__LP64__) && !defined(_WIN64)
static_assert(sizeof(GlobalsHandle) == 8, "two 32-bit words on the 32-bit target");
#endif

constexpr uint32_t kGlobalsTag = 0x464F544F; // 'FOTO'

// Where the export protocol stands.  Start opens an export, the Continue that
// runs the export writes it, Finish closes it.  A selector that comes out of
// this order is refused and changes nothing.
enum ExportState : int16_t {
    kExportIdle = 0,    // no export open (zero: a new block starts here)
    kExportOpen = 1,    // Start succeeded: the file is open, the image not yet written
    kExportWritten = 2, // Continue wrote the bitmap; Finish puts it in place
    kExportFailed = 3   // Continue ran and failed; Finish discards what it wrote
};

struct ExportGlobals {
    void* exportRecord; // ExportRecord*, or AboutRecord* for the About selector
    OutputFile outputFile;
    BufferID redBufferId;
    BufferID greenBufferId;
    BufferID blueBufferId;
    int16_t result;
    int32_t width;
    int32_t height;
    uint8_t* redPlane;
    uint8_t* greenPlane;
    uint8_t* bluePlane;
    CellMap cellMap;
    PaletteTable palette;
    ColorCellTable colorCells; // the census's table, kept for the rows
    OptionsRecord options;
    ExportState exportState;
    RequestedImage requested; // the sides Start asked for
};

inline ExportRecord* ExportRecordOf(const ExportGlobals* globals)
{
    return static_cast<ExportRecord*>(globals->exportRecord);
}

inline AboutRecord* AboutRecordOf(const ExportGlobals* globals)
{
    return static_cast<AboutRecord*>(globals->exportRecord);
}
