#include "bench/bench_reduction.h"

#include <stdlib.h>

#include <chrono>
#include <string>

#include "host/buffers.h"
#include "host/globals.h"
#include "options/options.h"
#include "reduce/cell_tables.h"
#include "reduce/reduce_stages.h"
#include "reduce/workers.h"

bool ReductionRun::Reduce(BufferProcs* procs, const RgbDocument& document, int threads,
                          double* seconds)
{
    SetReductionThreads(threads);
    ExportRecord record{};
    record.bufferProcs = procs;
    ExportGlobals globals{};
    globals.exportRecord = &record;
    SetDefaultOptions(&globals.options);
    globals.width = document.width;
    globals.height = document.height;
    const size_t count = size_t(document.width) * size_t(document.height);
    BufferID ids[3] = {};
    uint8_t* planes[3] = {};
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) {
        ok = AllocateBuffer(procs, int32_t(count), &ids[k]) == noErr;
        planes[k] = ok ? reinterpret_cast<uint8_t*>(LockBuffer(procs, ids[k], true)) : nullptr;
        ok = ok && planes[k] != nullptr;
    }
    if (ok) {
        const unsigned char* pixel = document.pixels.data();
        for (size_t i = 0; i < count; ++i, pixel += 3)
            for (int k = 0; k < 3; ++k)
                planes[k][i] = pixel[k];
        globals.redPlane = planes[0];
        globals.greenPlane = planes[1];
        globals.bluePlane = planes[2];
        currentGlobals = &globals;
        const auto start = std::chrono::steady_clock::now();
        ok = ReduceColors(&globals) == 1;
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        FreeCellTable(globals.cellMap);
        FreeWorking(globals.palette.red);
        currentGlobals = nullptr;
    }
    for (int k = 0; k < 3; ++k)
        if (ids[k] != 0) {
            UnlockBuffer(procs, ids[k]);
            FreeBuffer(procs, ids[k]);
        }
    return ok;
}

void SetWorkerThreadsForExport(int threads)
{
    setenv("LUMBRA_THREADS", std::to_string(threads).c_str(), 1);
}
