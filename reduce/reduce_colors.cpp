// The reduction driver: runs the stages in order and owns the memory that
// lives for one reduction only (the cell histogram and the box table).

#include "reduce/reduce_colors.h"

#include <stdint.h>

#include "core/workers.h"
#include "reduce/adjust_palette.h"
#include "reduce/cell_tables.h"
#include "reduce/color_box.h"
#include "reduce/palette_indices.h"
#include "reduce/reduce_stages.h"
#include "reduce/reduction_params.h"

namespace {

// width x height, 0 for an image without pixels.  A count beyond 32 bits
// (impossible for 16-bit sides) saturates rather than wrapping.
uint32_t PixelCountOf(const ReductionImage& image)
{
    if (image.width <= 0 || image.height <= 0)
        return 0;
    const uint64_t count = uint64_t(image.width) * uint64_t(image.height);
    return count > UINT32_MAX ? UINT32_MAX : uint32_t(count);
}

} // namespace

OSErr ReduceColors(const ReductionImage& image, const OptionsRecord& options,
                   WorkingMemory& memory, ProgressSink& progress, ReductionResult* result,
                   WorkerTeam& team)
{
    // Until the reduction succeeds the result holds nothing of it, so that a
    // caller's clean-up never releases blocks of an earlier reduction.
    *result = ReductionResult{nullptr, PaletteTable{0, nullptr, nullptr, nullptr}};

    // An image without pixels cannot be reduced; it is refused before
    // anything divides by its pixel count.
    const uint32_t pixelCount = PixelCountOf(image);
    if (pixelCount == 0)
        return exportBadParameters;
    const ReductionParams params = ReductionParamsFor(options, pixelCount);

    ImageStatistics statistics;
    ColorCellTable colorCells{};
    CellHistogram histogram = BuildCellHistogram(params, image, pixelCount, memory, progress,
                                                 &statistics, team, &colorCells);
    if (histogram == nullptr)
        return memFullErr;
    const auto releaseColorCells = [&]() { FreeColorCellTable(memory, &colorCells); };

    const int32_t colorCount = params.colorCount;
    auto* boxes = static_cast<ColorBox*>(memory.Allocate(uint32_t(colorCount), sizeof(ColorBox)));
    if (boxes == nullptr) {
        FreeCellTable(memory, histogram);
        releaseColorCells();
        return memFullErr;
    }

    PaletteTable palette{0, nullptr, nullptr, nullptr};
    const CellMap cellMap = QuantizeBoxes(params, statistics.labBounds, pixelCount, histogram,
                                          boxes, memory, progress, &palette);
    uint32_t entryPixels[256];
    if (cellMap != nullptr)
        CountEntryPixels(histogram, cellMap, entryPixels);
    FreeCellTable(memory, histogram);
    if (cellMap == nullptr) {
        memory.Free(boxes);
        releaseColorCells();
        return memFullErr;
    }

    // The count holds also when fewer boxes were formed: the entries past
    // the last box stay black.
    palette.count = colorCount;
    memory.Free(boxes);

    AdjustPalette(params, statistics, pixelCount, entryPixels, &palette);
    IndexColorCells(&colorCells, cellMap, team);
    result->cellMap = cellMap;
    result->palette = palette;
    result->colorCells = colorCells;
    return noErr;
}

OSErr ReduceColors(const ReductionImage& image, const OptionsRecord& options,
                   WorkingMemory& memory, ProgressSink& progress, ReductionResult* result,
                   int threads)
{
    WorkerTeam team(threads);
    return ReduceColors(image, options, memory, progress, result, team);
}

void FreeReductionResult(WorkingMemory& memory, ReductionResult* result)
{
    if (result->cellMap != nullptr) {
        FreeCellTable(memory, result->cellMap);
        result->cellMap = nullptr;
    }
    if (result->palette.red != nullptr) {
        memory.Free(result->palette.red);
        result->palette = PaletteTable{0, nullptr, nullptr, nullptr};
    }
    FreeColorCellTable(memory, &result->colorCells);
}
