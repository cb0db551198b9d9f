// ReduceColors on generated images of 1 and 16 megapixels at 256 and 16
// colors, with an in-process host whose buffers are plain heap memory.

#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <unordered_map>
#include <vector>

#include "host/buffers.h"
#include "host/globals.h"
#include "options/options.h"
#include "reduce/cell_tables.h"
#include "reduce/reduce_stages.h"

namespace {

// The host's buffer suite: every buffer is a malloc'd block, locked in place.
class HeapHost {
public:
    HeapHost()
    {
        current_ = this;
        procs_ = BufferProcs{kCurrentBufferProcsVersion, kCurrentBufferProcsCount, &Allocate,
                             &Lock, &Unlock, &Free, &Space};
        record.bufferProcs = &procs_;
        record.progressProc = &Progress;
        record.abortProc = &Abort;
    }
    ~HeapHost()
    {
        for (auto& entry : buffers_)
            free(entry.second);
        current_ = nullptr;
    }

    ExportRecord record{};

private:
    BufferProcs procs_{};
    std::unordered_map<BufferID, void*> buffers_;
    BufferID nextId_ = 1;
    static HeapHost* current_;

    static OSErr Allocate(int32_t size, BufferID* id)
    {
        void* block = size >= 0 ? malloc(size_t(size) + 1) : nullptr;
        if (block == nullptr)
            return memFullErr;
        *id = current_->nextId_++;
        current_->buffers_[*id] = block;
        return noErr;
    }
    static char* Lock(BufferID id, Boolean)
    {
        auto found = current_->buffers_.find(id);
        return found == current_->buffers_.end() ? nullptr : static_cast<char*>(found->second);
    }
    static void Unlock(BufferID) {}
    static void Free(BufferID id)
    {
        auto found = current_->buffers_.find(id);
        if (found != current_->buffers_.end()) {
            free(found->second);
            current_->buffers_.erase(found);
        }
    }
    static int32_t Space() { return INT32_MAX; }
    static void Progress(int32_t, int32_t) {}
    static Boolean Abort() { return 0; }
};

HeapHost* HeapHost::current_ = nullptr;

// Smooth gradients over the three channels plus a little deterministic noise.
struct GeneratedImage {
    GeneratedImage(int width, int height) : width(width), height(height)
    {
        const size_t pixels = size_t(width) * height;
        red.resize(pixels), green.resize(pixels), blue.resize(pixels);
        uint32_t noise = 0x2545F491u;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
                const int jitter = int(noise & 15) - 8;
                const size_t i = size_t(y) * width + x;
                red[i] = Level(x * 255 / width + jitter);
                green[i] = Level(y * 255 / height + jitter / 2);
                blue[i] = Level((x + y) * 255 / (width + height) + (64 - jitter * 3) / 2);
            }
    }
    static uint8_t Level(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

    int width, height;
    std::vector<uint8_t> red, green, blue;
};

void ReleaseReduction(ExportGlobals& globals)
{
    if (globals.cellMap != nullptr)
        FreeCellTable(globals.cellMap);
    FreeWorking(globals.palette.red);
    globals.cellMap = nullptr;
    globals.palette = PaletteTable{};
}

void BM_ReduceColors(benchmark::State& state)
{
    const int side = int(state.range(0));
    const GeneratedImage image(side, side);
    HeapHost host;
    ExportGlobals globals{};
    globals.exportRecord = &host.record;
    SetDefaultOptions(&globals.options);
    globals.options.colorCount = int16_t(state.range(1));
    globals.width = side;
    globals.height = side;
    // The reduction rewrites the planes as cell coordinates, so each run
    // gets a fresh copy of the image.
    std::vector<uint8_t> red, green, blue;
    currentGlobals = &globals;

    for (auto _ : state) {
        state.PauseTiming();
        red = image.red, green = image.green, blue = image.blue;
        globals.redPlane = red.data();
        globals.greenPlane = green.data();
        globals.bluePlane = blue.data();
        state.ResumeTiming();

        if (ReduceColors(&globals) != 1) {
            state.SkipWithError("ReduceColors failed");
            break;
        }

        state.PauseTiming();
        ReleaseReduction(globals);
        state.ResumeTiming();
    }
    currentGlobals = nullptr;
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
    state.counters["megapixels"] = double(side) * side / 1e6;
}

BENCHMARK(BM_ReduceColors)
    ->ArgNames({"side", "colors"})
    ->Args({1024, 256})
    ->Args({1024, 16})
    ->Args({4096, 256})
    ->Args({4096, 16})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
