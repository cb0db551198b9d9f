// lumbra's estimate of what an export needs, against what the module takes:
// whole exports of the built module inside a buffer suite of exactly the
// estimate, at sizes on both sides of the module's switch from a hash table
// of the image's colors to the 2^24 table.
#include <dlfcn.h>
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "hosts/common/export_session.h"
#include "hosts/common/host_buffers.h"
#include "hosts/common/image_document.h"
#include "hosts/lumbra/export_memory.h"
#include "tests/support/case_name.h"
#include "tests/support/save_dialog.h"

namespace {

Boolean EXPORT_API_CALL NeverAbort()
{
    return 0;
}
void EXPORT_API_CALL IgnoreProgress(int32_t, int32_t) {}

uint32_t NextRandom(uint32_t* state)
{
    *state ^= *state << 13, *state ^= *state >> 17, *state ^= *state << 5;
    return *state;
}

struct SizeCase {
    const char* name;
    int width, height;
    bool noise; // every pixel a color of its own, else sweeps with a little noise
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

RgbDocument MakeImage(const SizeCase& c)
{
    RgbDocument document;
    document.width = c.width;
    document.height = c.height;
    document.pixels.resize(size_t(c.width) * size_t(c.height) * 3);
    uint32_t state = 0x2545F491u;
    unsigned char* pixel = document.pixels.data();
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x, pixel += 3) {
            const uint32_t random = NextRandom(&state);
            if (c.noise) {
                pixel[0] = uint8_t(random), pixel[1] = uint8_t(random >> 8);
                pixel[2] = uint8_t(random >> 16);
                continue;
            }
            const int jitter = int(random % 9) - 4;
            const auto level = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            pixel[0] = level(x * 255 / c.width + jitter);
            pixel[1] = level(y * 255 / c.height - jitter);
            pixel[2] = level((x + y) * 255 / (c.width + c.height) + 2 * jitter);
        }
    return document;
}

class ExportMemory : public ::testing::TestWithParam<SizeCase> {
protected:
    static void SetUpTestSuite()
    {
        library_ = dlopen(LUMBRA_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        entry_ = reinterpret_cast<ExportEntryProc>(dlsym(library_, "ENTRYPOINT"));
        ASSERT_NE(entry_, nullptr);
    }

    // Whether the export within `budget` succeeded; its peak in `peak`.
    // The options dialog is taken as it stands.
    bool Export(const RgbDocument& document, uint64_t budget, uint64_t* peak)
    {
        const TempDirectory directory;
        const SaveDialogAnswerer answerer({directory.Path("out.bmp")});
        BudgetedBufferSuite buffers(budget);
        PlatformData platform{};
        ExportRecord record;
        std::string error;
        EXPECT_TRUE(SetUpExportRecord(&record, document, directory.Path("in.ppm"), buffers.Procs(),
                                      &platform, &NeverAbort, &IgnoreProgress, &error))
            << error;
        ExportDataSlot slot = 0;
        const ExportRunResult run =
            RunExportProtocol(DirectEntryCall(entry_), &record, &slot, document);
        *peak = buffers.PeakAllocated();
        EXPECT_EQ(buffers.LiveBuffers(), 0);
        return run.succeeded;
    }

    static void* library_;
    static ExportEntryProc entry_;
};

void* ExportMemory::library_ = nullptr;
ExportEntryProc ExportMemory::entry_ = nullptr;

// Given exactly the estimate the export succeeds; given as much as it likes
// it takes not much less than the estimate (noise takes more: the L*a*b*
// values of all its colors, which the module goes without when short).
TEST_P(ExportMemory, TheEstimateIsEnoughAndNotFarAboveWhatTheExportTakes)
{
    const SizeCase& c = GetParam();
    const RgbDocument document = MakeImage(c);
    const uint64_t estimate = ExportMemoryNeeded(uint64_t(c.width) * uint64_t(c.height));
    uint64_t peak = 0;
    ASSERT_TRUE(Export(document, estimate, &peak)) << "estimate " << estimate;
    EXPECT_LE(peak, estimate);
    uint64_t unbounded = 0;
    ASSERT_TRUE(Export(document, uint64_t(1) << 40, &unbounded));
    EXPECT_LE(double(estimate), 1.4 * double(unbounded)) << "took " << unbounded;
}

const SizeCase kSizes[] = {
    {"thumbnail_200x150", 200, 150, false},
    {"noise_200x150", 200, 150, true},
    {"photo_693x433", 693, 433, false},
    {"megapixel_1265x791", 1265, 791, false},
    {"noise_1024x1024", 1024, 1024, true},
    {"below_the_full_table_3000x2200", 3000, 2200, false},
    {"above_the_full_table_3200x2200", 3200, 2200, false},
};

INSTANTIATE_TEST_SUITE_P(, ExportMemory, ::testing::ValuesIn(kSizes), NamedCase());

// The sizes the estimate is meant for: a thumbnail within 2 MiB, a
// megapixel within 4 bytes a pixel and 16 MiB, and from the 2^24 table on
// 4 bytes a pixel and 81 MiB, as before.
TEST(ExportMemoryNeeded, FitsTheImage)
{
    EXPECT_LE(ExportMemoryNeeded(200 * 150), uint64_t(2) << 20);
    const uint64_t megapixel = 1265 * 791;
    EXPECT_LE(ExportMemoryNeeded(megapixel), 4 * megapixel + (uint64_t(16) << 20));
    const uint64_t sixteen = 5060 * 3162;
    EXPECT_EQ(ExportMemoryNeeded(sixteen), 4 * sixteen + (uint64_t(81) << 20));
}

} // namespace
