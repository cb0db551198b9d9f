/*
 * Runs one timed color reduction in-process, on planes taken from the caller's buffer suite, and
 * passes a worker count to later exports through the process environment.
 */
#include "bench/bench_reduction.h"

#include <stdlib.h>

#include <chrono>
#include <string>

#include "entry/buffers.h"
#include "options/options.h"
#include "reduce/reduce_colors.h"

namespace {

class NoProgress final : public ProgressSink {
public:
    void Report(int32_t, int32_t) override {}
};

} // namespace

bool ReductionRun::Reduce(BufferProcs* procs, const RgbDocument& document, int threads,
                          double* seconds)
{
    OptionsRecord options;
    SetDefaultOptions(&options);
    const size_t count = size_t(document.width) * size_t(document.height);
    BufferID ids[3] = {};
    uint8_t* planes[3] = {};
    bool ok = true;
    // The first failure ends the loop; later ids stay 0, which the release loop reads as nothing
    // to free.
    for (int k = 0; k < 3 && ok; ++k) {
        ok = AllocateBuffer(procs, int32_t(count), &ids[k]) == noErr;
        planes[k] = ok ? reinterpret_cast<uint8_t*>(LockBuffer(procs, ids[k], true)) : nullptr;
        ok = ok && planes[k] != nullptr;
    }
    if (ok) {
        const unsigned char* pixel = document.pixels.data();
        // Pixel i sits at bytes 3i to 3i + 2. The reduction overwrites its planes with cell
        // coordinates, so every run splits the untouched document afresh.
        for (size_t i = 0; i < count; ++i, pixel += 3)
            for (int k = 0; k < 3; ++k)
                planes[k][i] = pixel[k];
        HostWorkingMemory memory(procs);
        NoProgress progress;
        const ReductionImage image{document.width, document.height, planes[0], planes[1],
                                   planes[2]};
        ReductionResult result;
        const auto start = std::chrono::steady_clock::now();
        // A failed reduction still sets the time; a failed plane allocation leaves it as the
        // caller had it.
        ok = ReduceColors(image, options, memory, progress, &result, threads) == noErr;
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        FreeReductionResult(memory, &result);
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
    // The final 1 replaces an existing value, so the latest call wins.
    setenv("LUMBRA_THREADS", std::to_string(threads).c_str(), 1);
}
