// lumbra's estimate of what an export needs, against what the module takes:
// whole exports of the built module inside a buffer suite of exactly the
// estimate, at sizes on both sides of the module's switches from a hash
// table of the image's colors to a presence bitmap with a value for each
// color present, and from that to the 2^24 table.
#include <dlfcn.h>
#include <stdint.h>

#include <algorithm>
#include <set>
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

// The census's table an image of a case's size counts in.
enum class Table { kHash, kBitmap, kFull };

struct SizeCase {
    const char* name;
    int width, height;
    bool noise; // every pixel a color of its own, else sweeps with a little noise
    Table table;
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

// The colors a document holds.
uint64_t DistinctColors(const RgbDocument& document)
{
    std::set<uint32_t> colors;
    for (size_t i = 0; i + 2 < document.pixels.size(); i += 3)
        colors.insert(uint32_t(document.pixels[i]) << 16 | uint32_t(document.pixels[i + 1]) << 8 |
                      document.pixels[i + 2]);
    return colors.size();
}

// Given exactly the estimate the export succeeds; given as much as it likes
// it takes not much less than the estimate (noise takes more: the L*a*b*
// values of all its colors, which the module goes without when short).  The
// estimate holds a bitmap's value for every pixel, the export one for each
// color present: that difference aside.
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
    const uint64_t pixels = uint64_t(c.width) * uint64_t(c.height);
    const uint64_t unusedValues =
        c.table == Table::kBitmap ? 4 * (pixels - DistinctColors(document)) : 0;
    EXPECT_LE(double(estimate - unusedValues), 1.4 * double(unbounded)) << "took " << unbounded;
}

const SizeCase kSizes[] = {
    {"thumbnail_200x150", 200, 150, false, Table::kHash},
    {"noise_200x150", 200, 150, true, Table::kHash},
    {"photo_693x433", 693, 433, false, Table::kHash},
    {"megapixel_1265x791", 1265, 791, false, Table::kHash},
    {"noise_1024x1024", 1024, 1024, true, Table::kHash},
    {"below_the_bitmap_1500x1048", 1500, 1048, false, Table::kHash},
    {"above_the_bitmap_1500x1049", 1500, 1049, false, Table::kBitmap},
    {"noise_1400x1200", 1400, 1200, true, Table::kBitmap},
    {"below_the_full_table_3000x2200", 3000, 2200, false, Table::kBitmap},
    {"above_the_full_table_3200x2200", 3200, 2200, false, Table::kFull},
};

INSTANTIATE_TEST_SUITE_P(, ExportMemory, ::testing::ValuesIn(kSizes), NamedCase());

// The sizes the estimate is meant for: a thumbnail within 2 MiB, a
// megapixel within 4 bytes a pixel and 16 MiB, with the bitmap (from about
// 1.6 million pixels on) the planes, 3 MiB of bitmap and ranks, a number
// and at most a value a pixel, the L*a*b* values and 1 MiB of cell tables,
// and from the 2^24 table on 4 bytes a pixel and 81 MiB, as before.
TEST(ExportMemoryNeeded, FitsTheImage)
{
    EXPECT_LE(ExportMemoryNeeded(200 * 150), uint64_t(2) << 20);
    const uint64_t megapixel = 1265 * 791;
    EXPECT_LE(ExportMemoryNeeded(megapixel), 4 * megapixel + (uint64_t(16) << 20));
    for (const uint64_t pixels : {uint64_t(1500 * 1049), uint64_t(3000 * 2200)})
        EXPECT_EQ(ExportMemoryNeeded(pixels),
                  3 * pixels + (uint64_t(3) << 20) + 8 * pixels +
                      std::min(4 * pixels, pixels + (uint64_t(16) << 20)) + (uint64_t(1) << 20))
            << pixels;
    const uint64_t sixteen = 5060 * 3162;
    EXPECT_EQ(ExportMemoryNeeded(sixteen), 4 * sixteen + (uint64_t(81) << 20));
}

} // namespace
