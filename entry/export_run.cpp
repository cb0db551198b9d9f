#include "entry/export_run.h"

#include <stddef.h>
#include <stdint.h>

#include "core/cpu_dispatch.h"

#if LUMBRA_SIMD_TARGETS
#include <tmmintrin.h>
#endif

#include "bmp/bmp_writer.h"
#include "core/workers.h"
#include "entry/buffers.h"
#include "entry/delivered_image.h"
#include "entry/error_message.h"
#include "platform/platform.h"
#include "reduce/palette_indices.h"
#include "reduce/reduce_colors.h"

namespace {

// A plane buffer and where its locked address goes.
struct PlaneSlot {
    BufferID* id;
    uint8_t** plane;
};

void PlaneSlots(ExportGlobals* globals, PlaneSlot slots[3])
{
    slots[0] = PlaneSlot{&globals->redBufferId, &globals->redPlane};
    slots[1] = PlaneSlot{&globals->greenBufferId, &globals->greenPlane};
    slots[2] = PlaneSlot{&globals->blueBufferId, &globals->bluePlane};
}

// Asks for the three buffers in order; on a refusal frees those already
// given, in order, and returns the host's code.
OSErr AllocatePlanes(const BufferProcs* procs, int32_t bytes, PlaneSlot slots[3])
{
    for (int i = 0; i < 3; ++i) {
        const OSErr result = AllocateBuffer(procs, bytes, slots[i].id);
        if (result != noErr) {
            for (int j = 0; j < i; ++j) {
                FreeBuffer(procs, *slots[j].id);
                *slots[j].id = 0;
            }
            return result;
        }
    }
    return noErr;
}

// Locks the three buffers in order.  A lock without an address stops it:
// the planes already locked are unlocked, all three buffers freed, and the
// answer is memFullErr.
OSErr LockPlanes(const BufferProcs* procs, PlaneSlot slots[3])
{
    for (int i = 0; i < 3; ++i)
        *slots[i].plane = nullptr;
    for (int i = 0; i < 3; ++i) {
        *slots[i].plane = reinterpret_cast<uint8_t*>(LockBuffer(procs, *slots[i].id, true));
        if (*slots[i].plane != nullptr)
            continue;
        for (int j = 0; j < 3; ++j) {
            if (*slots[j].plane != nullptr)
                UnlockBuffer(procs, *slots[j].id);
            FreeBuffer(procs, *slots[j].id);
            *slots[j].plane = nullptr;
            *slots[j].id = 0;
        }
        return memFullErr;
    }
    return noErr;
}

// The host's progress procedure as the reduction's progress sink; a host
// that gives none is simply not told.
class HostProgress final : public ProgressSink {
public:
    explicit HostProgress(ProgressProc proc) : proc_(proc) {}
    void Report(int32_t done, int32_t total) override
    {
        if (proc_ != nullptr)
            proc_(done, total);
    }

private:
    ProgressProc proc_;
};

} // namespace

OSErr ReduceExportImage(ExportGlobals* globals, WorkerTeam& team)
{
    const ExportRecord* record = ExportRecordOf(globals);
    HostWorkingMemory memory(record->bufferProcs);
    HostProgress progress(record->progressProc);
    const ReductionImage image{globals->width, globals->height, globals->redPlane,
                               globals->greenPlane, globals->bluePlane};
    ReductionResult reduced;
    const OSErr status = ReduceColors(image, globals->options, memory, progress, &reduced, team);
    globals->cellMap = reduced.cellMap;
    globals->palette = reduced.palette;
    globals->colorCells = reduced.colorCells;
    // Working memory that runs out is the one failure the user is told of.
    return status == memFullErr ? ReportOutOfMemory() : status;
}

// Shared by the worker threads in pieces: much of the time goes into the
// system's first touch of the planes' pages.
namespace {

// One row of interleaved red, green, blue split into the three planes.
void SplitRow(const uint8_t* pixel, size_t width, uint8_t* red, uint8_t* green, uint8_t* blue)
{
    for (size_t c = 0; c < width; ++c, pixel += 3) {
        red[c] = pixel[0];
        green[c] = pixel[1];
        blue[c] = pixel[2];
    }
}

#if LUMBRA_SIMD_TARGETS
// For each plane and each of three 16-byte loads (16 pixels), where the
// plane's bytes of that load go: mask[plane][load][k] is the byte of the
// load that becomes byte k of the plane's 16, or -1 for none.
struct SplitMasks {
    alignas(16) int8_t mask[3][3][16];
    SplitMasks()
    {
        for (int plane = 0; plane < 3; ++plane)
            for (int load = 0; load < 3; ++load)
                for (int k = 0; k < 16; ++k) {
                    const int source = 3 * k + plane;
                    mask[plane][load][k] = source / 16 == load ? int8_t(source % 16) : int8_t(-1);
                }
    }
};

const SplitMasks kSplitMasks;

LUMBRA_TARGET_BEGIN("ssse3")
void SplitRowSsse3(const uint8_t* pixel, size_t width, uint8_t* red, uint8_t* green, uint8_t* blue)
{
    uint8_t* const planes[3] = {red, green, blue};
    __m128i masks[3][3];
    for (int plane = 0; plane < 3; ++plane)
        for (int load = 0; load < 3; ++load)
            masks[plane][load] =
                _mm_load_si128(reinterpret_cast<const __m128i*>(kSplitMasks.mask[plane][load]));
    size_t c = 0;
    for (; c + 16 <= width; c += 16, pixel += 48) {
        const __m128i loads[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + 32))};
        for (int plane = 0; plane < 3; ++plane) {
            const __m128i bytes =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(loads[0], masks[plane][0]),
                                          _mm_shuffle_epi8(loads[1], masks[plane][1])),
                             _mm_shuffle_epi8(loads[2], masks[plane][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[plane] + c), bytes);
        }
    }
    SplitRow(pixel, width - c, red + c, green + c, blue + c);
}
LUMBRA_TARGET_END
#endif

} // namespace

void CopyPixelsToPlanes(ExportGlobals* globals, int threads)
{
    WorkerTeam team(threads);
    CopyPixelsToPlanes(globals, team);
}

void CopyPixelsToPlanes(ExportGlobals* globals, WorkerTeam& team)
{
    const ExportRecord* record = ExportRecordOf(globals);
    const auto* rows = static_cast<const uint8_t*>(record->data);
    const size_t width = size_t(globals->width);
    const size_t stride = DeliveredRowStride(*record, globals->width);
    uint8_t* const red = globals->redPlane;
    uint8_t* const green = globals->greenPlane;
    uint8_t* const blue = globals->bluePlane;
    const int32_t height = globals->height;
#if LUMBRA_SIMD_TARGETS
    void (*const split)(const uint8_t*, size_t, uint8_t*, uint8_t*, uint8_t*) =
        CpuHas(CpuFeature::kSsse3) ? &SplitRowSsse3 : &SplitRow;
#else
    void (*const split)(const uint8_t*, size_t, uint8_t*, uint8_t*, uint8_t*) = &SplitRow;
#endif
    // About a quarter of a million pixels a task, in whole rows.
    const int32_t rowsPerTask = width >= (size_t(1) << 18) ? 1
                                                           : int32_t((size_t(1) << 18) / width);
    const uint32_t tasks = uint32_t((height + rowsPerTask - 1) / rowsPerTask);
    team.Run(
        tasks,
        [=](uint32_t task, int) {
            const int32_t first = int32_t(task) * rowsPerTask;
            const int32_t last = height - first < rowsPerTask ? height : first + rowsPerTask;
            for (int32_t r = first; r < last; ++r) {
                const uint8_t* pixel = rows + size_t(r) * stride;
                const size_t k = size_t(r) * width;
                split(pixel, width, red + k, green + k, blue + k);
            }
        },
        nullptr);
}

OSErr SplitPlanes(ExportGlobals* globals, WorkerTeam& team)
{
    ExportRecord* record = ExportRecordOf(globals);
    globals->width = record->imageSize.h;
    globals->height = record->imageSize.v;
    // Formed in 64 bits; two negative sides must not pass as a positive
    // count, so each side is checked.
    const int64_t n = int64_t(globals->width) * int64_t(globals->height);
    if (globals->width <= 0 || globals->height <= 0 || n <= 0 || record->data == nullptr)
        return exportBadParameters;
    // Both sides are at most 32767, so n < 2^30 fits the host's size.
    PlaneSlot slots[3];
    PlaneSlots(globals, slots);
    OSErr result = AllocatePlanes(record->bufferProcs, int32_t(n), slots);
    if (result != noErr)
        return result;
    result = LockPlanes(record->bufferProcs, slots);
    if (result != noErr)
        return result;
    CopyPixelsToPlanes(globals, team);
    return ReduceExportImage(globals, team);
}

void ReleaseExport(ExportGlobals* globals)
{
    const BufferProcs* procs = ExportRecordOf(globals)->bufferProcs;
    HostWorkingMemory memory(procs);
    ReductionResult reduced{globals->cellMap, globals->palette, globals->colorCells};
    FreeReductionResult(memory, &reduced);
    globals->cellMap = reduced.cellMap;
    globals->palette = reduced.palette;
    globals->colorCells = reduced.colorCells;
    PlaneSlot slots[3];
    PlaneSlots(globals, slots);
    for (PlaneSlot& slot : slots) {
        if (*slot.plane == nullptr)
            continue;
        UnlockBuffer(procs, *slot.id);
        FreeBuffer(procs, *slot.id);
        *slot.plane = nullptr;
        *slot.id = 0;
    }
}

OSErr WriteBitmap(ExportGlobals* globals, WorkerTeam& team)
{
    const ExportRecord* record = ExportRecordOf(globals);
    BmpImage image;
    image.width = record->imageSize.h;
    image.height = record->imageSize.v;
    image.horizontalResolution = record->imageHRes;
    image.verticalResolution = record->imageVRes;
    // After the reduction the planes still hold the colors, the census's
    // table each color's cell, and the palette the options' color count of
    // entries.
    const CellIndexRows rows(ReductionImage{image.width, image.height, globals->redPlane,
                                            globals->greenPlane, globals->bluePlane},
                             globals->cellMap, globals->colorCells);
    const PaletteTable& palette = globals->palette;
    image.palette = BmpPalette{palette.count, palette.red, palette.green, palette.blue};
    image.rows = &rows;
    HostWorkingMemory memory(record->bufferProcs);
    const OutputFileHandle file = globals->outputFile.handle;
    OSErr result = WriteBmpHeaders(file, image);
    if (result == noErr)
        result = WriteBmpPalette(file, image);
    if (result == noErr)
        result = WriteBmpPixels(file, image, memory, team);
    return result;
}

namespace {

// The pixels of the image the host describes; none for a side that is not
// positive.
uint64_t ImagePixels(const ExportRecord& record)
{
    if (record.imageSize.h <= 0 || record.imageSize.v <= 0)
        return 0;
    return uint64_t(record.imageSize.h) * uint64_t(record.imageSize.v);
}

} // namespace

OSErr RunExport(ExportGlobals* globals)
{
    WorkerTeam team(
        WorkerThreadsForPixels(RequestedWorkerThreads(), ImagePixels(*ExportRecordOf(globals))));
    OSErr result = SplitPlanes(globals, team);
    if (result == noErr)
        result = WriteBitmap(globals, team);
    ReleaseExport(globals);
    return result;
}
