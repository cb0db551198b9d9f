// The reduction driver: runs the stages in order and owns the memory that
// lives for one reduction only (the cell histogram and the box table).

#include <stdint.h>

#include "host/buffers.h"
#include "host/error_message.h"
#include "host/globals.h"
#include "options/options.h"
#include "reduce/adjust_palette.h"
#include "reduce/cell_tables.h"
#include "reduce/color_box.h"
#include "reduce/lab_conversions.h"
#include "reduce/reduce_stages.h"

namespace {

// Until a reduction succeeds the globals hold nothing of it, so that the
// export run's clean-up never releases blocks of an earlier export.
void ClearReductionOutputs(ExportGlobals* globals)
{
    globals->cellMap = nullptr;
    globals->palette = PaletteTable{0, nullptr, nullptr, nullptr};
}

// width x height, 0 for an image without pixels.  A count beyond 32 bits
// (impossible for 16-bit sides) saturates, and the Lab buffer then refuses it
// as too large rather than reducing a wrapped count.
uint32_t PixelCountOf(const ExportGlobals* globals)
{
    if (globals->width <= 0 || globals->height <= 0)
        return 0;
    const uint64_t count = uint64_t(globals->width) * uint64_t(globals->height);
    return count > UINT32_MAX ? UINT32_MAX : uint32_t(count);
}

void SelectConversionPair(ReductionParams& params)
{
    if (params.standardLab) {
        params.toLab = LabFromRgbStandard;
        params.fromLab = RgbFromLabStandard;
    } else {
        params.toLab = LabFromRgbCubeRoot;
        params.fromLab = RgbFromLabCubeRoot;
    }
}

int FailForLackOfMemory(ExportGlobals* globals)
{
    ClearReductionOutputs(globals);
    ReportOutOfMemory(globals);
    return 0;
}

} // namespace

int ReduceColors(ExportGlobals* globals)
{
    ClearReductionOutputs(globals);
    ReductionParams& params = reductionParams;
    DeriveReductionParams(globals);

    // An image without pixels cannot be reduced; it is refused before
    // anything divides by its pixel count, without a message.
    const uint32_t pixelCount = PixelCountOf(globals);
    if (pixelCount == 0) {
        globals->result = exportBadParameters;
        return 0;
    }
    params.pixelWeight = float(1.0 / pixelCount);
    SelectConversionPair(params);

    CellHistogram histogram = BuildCellHistogram(globals, pixelCount);
    if (histogram == nullptr)
        return FailForLackOfMemory(globals);

    const int32_t colorCount = params.colorCount;
    auto* boxes = static_cast<ColorBox*>(AllocWorking(uint32_t(colorCount), sizeof(ColorBox)));
    if (boxes == nullptr) {
        FreeCellTable(histogram);
        return FailForLackOfMemory(globals);
    }

    globals->cellMap = QuantizeBoxes(globals, colorCount, params.gridDivisions,
                                     params.paletteOrder, pixelCount, histogram, boxes,
                                     &globals->palette);
    uint32_t entryPixels[256];
    if (globals->cellMap != nullptr)
        CountEntryPixels(histogram, globals->cellMap, entryPixels);
    FreeCellTable(histogram);
    if (globals->cellMap == nullptr) {
        FreeWorking(boxes);
        return FailForLackOfMemory(globals);
    }

    // The count holds also when fewer boxes were formed: the entries past
    // the last box stay black.
    globals->palette.count = colorCount;
    FreeWorking(boxes);

    AdjustPalette(globals, pixelCount, entryPixels);
    return 1;
}
