// Colors conditioned and converted to L*a*b* a batch at a time, four lanes
// at once where the processor allows, with exactly the results of
// ConditionPixel, the linear light of each level and the parameters' toLab.
// See color_batch.cpp.
#pragma once

#include <stdint.h>

#include "reduce/pixel_conditioning.h"
#include "reduce/reduction_params.h"

// Colors of one batch: a multiple of the four lanes.
constexpr uint32_t kColorBatchSize = 64;
static_assert(kColorBatchSize % 4 == 0 && kColorBatchSize <= 64, "whole lanes, one bit a color");

// The inputs (the first `size` colors) and what Convert makes of them:
// level[c][i] and lab[c][i] are channel c of color i.  No alignment is asked
// for, and the lanes read and write it as unaligned: on the 32-bit target
// the heap gives 8 bytes where the compiler would assume 16.
struct ColorBatch {
    uint32_t size = 0;
    uint8_t red[kColorBatchSize];
    uint8_t green[kColorBatchSize];
    uint8_t blue[kColorBatchSize];
    int32_t level[3][kColorBatchSize];
    float lab[3][kColorBatchSize];
};

// How a converter works through a batch: one color at a time, or four with
// SSE2, or four with AVX2 (chosen at run time only when the processor has
// it).  The results are the same in every case.
enum class ColorBatchKernel { kScalar, kSse2, kAvx2 };

class ColorConverter {
public:
    // With the fastest kernel this build and processor have.
    explicit ColorConverter(const ReductionParams& params);
    // With `kernel`, which must be available.
    ColorConverter(const ReductionParams& params, ColorBatchKernel kernel);

    static bool Available(ColorBatchKernel kernel);
    ColorBatchKernel Kernel() const { return kernel_; }

    // Fills level and lab of the batch's colors; the lanes past `size` up
    // to the next multiple of four are computed too (from black).
    void Convert(ColorBatch& batch) const;

    // One color as ConditionPixel, Linear and toLab give it.
    void ConvertOne(uint8_t red, uint8_t green, uint8_t blue, ConditionedLevels* levels,
                    float lab[3]) const;
    // A conditioned level's linear light: from the table, or computed for a
    // level beyond it (only with extreme limits); a negative level is 0.
    float Linear(int32_t level) const
    {
        const int32_t clamped = level < 0 ? 0 : level;
        return clamped < kLinearTableLevels ? linear_[clamped]
                                            : LinearizeLevel(clamped, params_.effectiveGamma);
    }

    static constexpr int32_t kLinearTableLevels = 1024;

private:
    void ConvertOneInto(ColorBatch& batch, uint32_t i) const;

    const ReductionParams& params_;
    ColorBatchKernel kernel_;
    // The lanes of toLab: 0 none (one color at a time), 1 the cube-root
    // pair's, 2 the standard pair's.
    int pair_;
    float linear_[kLinearTableLevels];
};
