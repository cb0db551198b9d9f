// ReduceColors on generated images of 1 and 16 megapixels at 256 and 16
// colors, with working memory from the heap and progress going nowhere.

#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "options/options.h"
#include "reduce/reduce_colors.h"

namespace {

// Zero-filled blocks and plain buffers straight from the C library.
class HeapMemory final : public WorkingMemory {
public:
    void* Allocate(uint32_t count, uint32_t size) override
    {
        return calloc(size_t(count) * size + 1, 1);
    }
    void Free(void* block) override { free(block); }
    bool AllocatePlain(int32_t bytes, PlainBuffer* buffer) override
    {
        buffer->data = bytes >= 0 ? malloc(size_t(bytes) + 1) : nullptr;
        buffer->id = 0;
        return buffer->data != nullptr;
    }
    void FreePlain(const PlainBuffer& buffer) override { free(buffer.data); }
};

class NoProgress final : public ProgressSink {
public:
    void Report(int32_t, int32_t) override {}
};

// Smooth gradients over the three channels plus a little deterministic noise.
struct GeneratedImage {
    GeneratedImage(int sideX, int sideY) : width(sideX), height(sideY)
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

void BM_ReduceColors(benchmark::State& state)
{
    const int side = int(state.range(0));
    const GeneratedImage image(side, side);
    HeapMemory memory;
    NoProgress progress;
    OptionsRecord options;
    SetDefaultOptions(&options);
    options.colorCount = int16_t(state.range(1));
    // The reduction rewrites the planes as cell coordinates, so each run
    // gets a fresh copy of the image.
    std::vector<uint8_t> red, green, blue;

    for (auto _ : state) {
        state.PauseTiming();
        red = image.red, green = image.green, blue = image.blue;
        const ReductionImage planes{side, side, red.data(), green.data(), blue.data()};
        state.ResumeTiming();

        ReductionResult result;
        if (ReduceColors(planes, options, memory, progress, &result) != noErr) {
            state.SkipWithError("ReduceColors failed");
            break;
        }

        state.PauseTiming();
        FreeReductionResult(memory, &result);
        state.ResumeTiming();
    }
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
