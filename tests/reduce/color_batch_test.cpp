/*
 * Holds the batch color converter to the scalar functions, which serve as the reference. The
 * parameterized test walks the 24-bit colors on a stride, split among threads, and sends the same
 * batch through each available kernel before comparing levels and L*a*b* bit by bit. Worker
 * threads only record what they find; the main thread joins them, sums the shares and reports. A
 * separate test replaces the L*a*b* function with one of its own and checks that the converter
 * calls it.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "options/options.h"
#include "reduce/color_batch.h"
#include "reduce/pixel_conditioning.h"
#include "reduce/reduction_params.h"
#include "tests/support/case_name.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test has an #if of its own because a preprocessor without __has_feature could not
// parse the call, even after a defined() check on the same line.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The number of 8-bit RGB triples. A color is an integer below this, with red in bits 16 to 23,
// green in 8 to 15 and blue in 0 to 7.
constexpr uint32_t kColors = 1u << 24;

struct BatchCase {
    const char* name;
    // Runs on the default options before the parameters are derived, so its changes pass through
    // the derivation.
    void (*adjust)(OptionsRecord& options);
    // Applied to the derived parameters, for values the options cannot reach.
    void (*force)(ReductionParams& params);
    // Every stride-th color; under the sanitizers (about twenty times as
    // slow) eight times as far apart.
    uint32_t stride;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BatchCase; without it a case would print as raw bytes.
void PrintTo(const BatchCase& c, std::ostream* os)
{
    *os << c.name;
}

void Defaults(OptionsRecord&) {}
void Nothing(ReductionParams&) {}

// A stride of 1 also selects full batches. The other strides are odd, so even the lowest bit of
// blue varies from one color to the next.
const BatchCase kBatchCases[] = {
    {"defaults", Defaults, Nothing, 1},
    {"tight limits",
     [](OptionsRecord& o) {
         o.lumaLow = 64, o.lumaHigh = 192;
         o.blueLow = 32, o.blueHigh = 224;
         o.redLow = 32, o.redHigh = 224;
     },
     Nothing, 7},
    {"low ceiling with weights, negative levels",
     [](OptionsRecord& o) { o.lumaHigh = 192, o.redWeight = -10, o.blueWeight = 40; }, Nothing, 7},
    {"red weight", [](OptionsRecord& o) { o.redWeight = 30, o.lumaLow = 1, o.lumaHigh = 255; },
     Nothing, 13},
    {"steep gamma, tiny linear values",
     [](OptionsRecord& o) { o.inputGamma = 300, o.emphasis = 100; }, Nothing, 7},
    {"flat gamma", [](OptionsRecord& o) { o.inputGamma = 75, o.emphasis = -100; }, Nothing, 13},
    {"standard pair", [](OptionsRecord& o) { o.optionFlags |= kStandardLabBit; }, Nothing, 7},
    {"standard pair, steep gamma: the dark segment",
     [](OptionsRecord& o) {
         o.optionFlags |= kStandardLabBit;
         o.inputGamma = 300, o.emphasis = 50;
     },
     Nothing, 7},
    {"standard pair, tight limits and weights",
     [](OptionsRecord& o) {
         o.optionFlags |= kStandardLabBit;
         o.lumaLow = 64, o.lumaHigh = 192, o.redWeight = -10, o.blueWeight = 40;
     },
     Nothing, 13},
    // Levels past the linear table and tristimulus values past the cube
    // root's range, in both pairs.
    {"extreme limits", Defaults,
     [](ReductionParams& p) {
         p.redFloor = 800.0f, p.redCeiling = 900.0f, p.lumaCeiling = 1000.0f;
     },
     13},
    {"extreme limits, standard pair", [](OptionsRecord& o) { o.optionFlags |= kStandardLabBit; },
     [](ReductionParams& p) {
         p.blueFloor = 700.0f, p.blueCeiling = 800.0f, p.lumaCeiling = 1000.0f;
     },
     13},
};

std::string Hex(float v)
{
    char text[32];
    // Hexadecimal floating point is exact, so two values that differ in the last bit print
    // differently. Widening to double loses nothing.
    snprintf(text, sizeof text, "%a", double(v));
    return text;
}

// What the census did for a color before batches: the scalar functions.
void Reference(const ReductionParams& p, uint8_t r, uint8_t g, uint8_t b, int32_t levels[3],
               float lab[3])
{
    // Linear light is taken from the conditioned levels, not from the input bytes, so a wrong
    // level normally shows up in L*a*b* as well.
    const ConditionedLevels c = ConditionPixel(p, r, g, b);
    levels[0] = c.red, levels[1] = c.green, levels[2] = c.blue;
    p.toLab(LinearizeLevel(c.red, p.effectiveGamma), LinearizeLevel(c.green, p.effectiveGamma),
            LinearizeLevel(c.blue, p.effectiveGamma), lab[0], lab[1], lab[2]);
}

// The mismatches of one thread's share of the colors, and how many lanes
// were compared.
struct Share {
    // Holds at most five descriptions, while mismatchCount goes on counting, so a broken kernel
    // cannot flood the output.
    std::vector<std::string> mismatches;
    // Counts one comparison per color and kernel, so with two kernels a color adds 2.
    uint64_t compared = 0;
    uint64_t mismatchCount = 0;
};

class ColorBatchTest : public ::testing::TestWithParam<BatchCase> {};

// Every kernel this processor has, against the scalar functions, bit for bit
// on levels and L*a*b*.  The batches are full under the defaults and of
// every size from 1 to 64 otherwise, so that partial batches are covered.
TEST_P(ColorBatchTest, EveryKernelGivesTheScalarResultsBitForBit)
{
    const BatchCase& c = GetParam();
    OptionsRecord options{};
    SetDefaultOptions(&options);
    c.adjust(options);
    ReductionParams params = ReductionParamsFor(options, 1);
    // Must follow the derivation, which would otherwise overwrite the forced values, and precede
    // the converters, which are built from these parameters.
    c.force(params);

    std::vector<ColorBatchKernel> kernels;
    for (ColorBatchKernel k : {ColorBatchKernel::kSse2, ColorBatchKernel::kAvx2})
        if (ColorConverter::Available(k))
            kernels.push_back(k);
    if (kernels.empty())
        GTEST_SKIP() << "no lanes in this build";
    // Index k means the same kernel in kernels, converters and each thread's batches.
    std::vector<ColorConverter> converters;
    converters.reserve(kernels.size());
    for (ColorBatchKernel k : kernels) {
        converters.emplace_back(params, k);
        // Without this, a converter that settled on another kernel would pass while the requested
        // one went untested.
        ASSERT_EQ(converters.back().Kernel(), k);
    }

    const uint32_t stride = kSanitized ? c.stride * 8 : c.stride;
    // Looks at the case's own stride, so the defaults keep full batches under the sanitizers,
    // where their effective stride is 8.
    const bool fullBatches = c.stride == 1;
    // hardware_concurrency may return 0 when the count is unknown; one thread is then used.
    const unsigned threads =
        std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 1;
    // Sized before the threads start and never resized, so each worker can hold a reference to its
    // own element and write there without a lock.
    std::vector<Share> shares(threads);
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < threads; ++w)
        workers.emplace_back([&, w] {
            Share& share = shares[w];
            // The product needs 64 bits: 2^24 * 256 is already 2^32. Each share ends where the
            // next begins; with three threads the borders are 0, 5592405, 11184810 and 16777216.
            const uint32_t begin = uint32_t(uint64_t(kColors) * w / threads);
            const uint32_t end = uint32_t(uint64_t(kColors) * (w + 1) / threads);
            // Partial batches run through sizes 1, 2, up to kColorBatchSize and then start again
            // at 1.
            uint32_t sizeCycle = 0;
            // The first color of the share on the stride's grid.
            uint32_t color = (begin + stride - 1) / stride * stride;
            std::vector<ColorBatch> batches(kernels.size());
            while (color < end) {
                const uint32_t size = fullBatches ? kColorBatchSize
                                                  : sizeCycle++ % kColorBatchSize + 1;
                uint32_t colors[kColorBatchSize];
                uint32_t n = 0;
                // The share may end before the batch is filled, so n, not size, is the number of
                // colors from here on.
                for (; n < size && color < end; ++n, color += stride)
                    colors[n] = color;
                for (size_t k = 0; k < kernels.size(); ++k) {
                    ColorBatch& batch = batches[k];
                    // The batches are reused, so lanes from n upward may still hold earlier
                    // colors; only the first n are set and compared.
                    batch.size = n;
                    for (uint32_t i = 0; i < n; ++i) {
                        // The casts keep the low eight bits: 0x123456 splits into 0x12, 0x34 and
                        // 0x56.
                        batch.red[i] = uint8_t(colors[i] >> 16);
                        batch.green[i] = uint8_t(colors[i] >> 8);
                        batch.blue[i] = uint8_t(colors[i]);
                    }
                    converters[k].Convert(batch);
                }
                for (uint32_t i = 0; i < n; ++i) {
                    const uint8_t r = uint8_t(colors[i] >> 16), g = uint8_t(colors[i] >> 8),
                                  b = uint8_t(colors[i]);
                    int32_t levels[3];
                    float lab[3];
                    // Computed once per color and then compared with each kernel's result.
                    Reference(params, r, g, b, levels, lab);
                    for (size_t k = 0; k < kernels.size(); ++k) {
                        const ColorBatch& batch = batches[k];
                        ++share.compared;
                        const int32_t got[3] = {batch.level[0][i], batch.level[1][i],
                                                batch.level[2][i]};
                        const float gotLab[3] = {batch.lab[0][i], batch.lab[1][i],
                                                 batch.lab[2][i]};
                        // Comparing bytes is stricter than ==: it tells -0 from +0, and it lets a
                        // NaN match only the same NaN bits.
                        if (memcmp(got, levels, sizeof got) == 0 &&
                            memcmp(gotLab, lab, sizeof gotLab) == 0)
                            continue;
                        // The increment happens in the test itself, so mismatches beyond the fifth
                        // are still counted though not described.
                        if (share.mismatchCount++ >= 5)
                            continue;
                        share.mismatches.push_back(
                            std::string(kernels[k] == ColorBatchKernel::kAvx2 ? "AVX2" : "SSE2") +
                            " kernel, color (" + std::to_string(r) + ", " + std::to_string(g) +
                            ", " + std::to_string(b) + "), lane " + std::to_string(i) + " of " +
                            std::to_string(n) + ": levels " + std::to_string(got[0]) + " " +
                            std::to_string(got[1]) + " " + std::to_string(got[2]) + " L*a*b* " +
                            Hex(gotLab[0]) + " " + Hex(gotLab[1]) + " " + Hex(gotLab[2]) +
                            "; scalar levels " + std::to_string(levels[0]) + " " +
                            std::to_string(levels[1]) + " " + std::to_string(levels[2]) +
                            " L*a*b* " + Hex(lab[0]) + " " + Hex(lab[1]) + " " + Hex(lab[2]));
                    }
                }
            }
        });
    // The shares may be read only after all the workers have finished.
    for (std::thread& worker : workers)
        worker.join();

    uint64_t compared = 0, mismatches = 0;
    for (const Share& share : shares) {
        compared += share.compared;
        mismatches += share.mismatchCount;
        for (const std::string& m : share.mismatches)
            ADD_FAILURE() << "option set \"" << c.name << "\": " << m;
    }
    EXPECT_EQ(mismatches, 0u) << "option set \"" << c.name << "\"";
    // Proves that the shares neither overlap nor leave gaps. The quotient rounds up to count color
    // 0 too: stride 7 gives 16777222 / 7 = 2396746 colors, times the number of kernels.
    EXPECT_EQ(compared, uint64_t((kColors + stride - 1) / stride) * kernels.size());
}

INSTANTIATE_TEST_SUITE_P(, ColorBatchTest, ::testing::ValuesIn(kBatchCases), NamedCase());

// A conversion the lanes do not know is called one color at a time, with
// the levels and linear light of the scalar functions.
void Halves(float red, float green, float blue, float& l, float& a, float& b)
{
    // Each output depends on a single input, so swapped channels would show.
    l = red / 2, a = green / 2, b = blue / 2;
}

TEST(ColorConverter, AnyOtherConversionIsCalledPerColor)
{
    OptionsRecord options{};
    SetDefaultOptions(&options);
    ReductionParams params = ReductionParamsFor(options, 1);
    // Set before the converter is constructed from these parameters.
    params.toLab = Halves;
    const ColorConverter converter(params);
    ColorBatch batch;
    batch.size = 3;
    const uint8_t colors[3][3] = {{0, 0, 0}, {255, 128, 7}, {40, 200, 90}};
    for (uint32_t i = 0; i < 3; ++i)
        batch.red[i] = colors[i][0], batch.green[i] = colors[i][1], batch.blue[i] = colors[i][2];
    converter.Convert(batch);
    for (uint32_t i = 0; i < 3; ++i) {
        const ConditionedLevels levels =
            ConditionPixel(params, colors[i][0], colors[i][1], colors[i][2]);
        EXPECT_EQ(batch.level[0][i], levels.red);
        EXPECT_EQ(batch.level[1][i], levels.green);
        EXPECT_EQ(batch.level[2][i], levels.blue);
        // Exact equality is fair here, since both sides halve the same scalar result.
        EXPECT_EQ(batch.lab[0][i], LinearizeLevel(levels.red, params.effectiveGamma) / 2);
        EXPECT_EQ(batch.lab[1][i], LinearizeLevel(levels.green, params.effectiveGamma) / 2);
        EXPECT_EQ(batch.lab[2][i], LinearizeLevel(levels.blue, params.effectiveGamma) / 2);
    }
}

} // namespace
