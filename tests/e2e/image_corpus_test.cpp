// lumbra's image reader on the image fuzz target's corpus: the seeds, and
// every input that once made the target fail or was read when it should not
// have been.  Each is read or refused with a reason; what is read fills its
// sides exactly; the damaged files among the regressions are refused for
// the damage they carry.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/common/image_reader.h"

namespace {

// Regressions that are damaged files, and words their refusal must hold.
const std::map<std::string, std::string> kDamaged = {
    {"png_adler32_wrong", "the file is damaged (libpng: IDAT: incorrect data check)"},
    {"png_palette_shorter_than_its_indices", "palette entry 7 and PLTE holds 4 entries"},
    {"pnm_side_of_zero", "the PPM header's height 0"},
    {"pnm_height_that_does_not_parse", "the PPM header's width \"7+5\" is not a whole number"},
};

TEST(ReadImageBytes, ReadsOrRefusesEveryImageOfTheFuzzCorpus)
{
    std::string error;
    ASSERT_TRUE(StartImageReading("image_corpus_tests", &error)) << error;
    int files = 0, seedsRead = 0;
    size_t damaged = 0;
    for (const std::string directory : {FUZZ_IMAGE_SEEDS, FUZZ_IMAGE_REGRESSIONS}) {
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                                   std::istreambuf_iterator<char>());
            RgbDocument document;
            ImageReadReport report;
            error.clear();
            const std::string name = entry.path().filename().string();
            const bool accepted = ReadImageBytes(bytes.data(), bytes.size(), name,
                                                 ImageReadSettings(), &document, &report, &error);
            if (accepted) {
                EXPECT_GE(document.width, 1) << name;
                EXPECT_GE(document.height, 1) << name;
                EXPECT_EQ(document.pixels.size(),
                          size_t(document.width) * size_t(document.height) * 3)
                    << name;
                seedsRead += directory == FUZZ_IMAGE_SEEDS;
            } else {
                EXPECT_FALSE(error.empty()) << name;
                EXPECT_FALSE(report.outOfMemory) << name << ": " << error;
            }
            const auto expected = kDamaged.find(name);
            if (expected != kDamaged.end()) {
                EXPECT_FALSE(accepted) << name;
                EXPECT_NE(error.find(expected->second), std::string::npos) << error;
                ++damaged;
            }
            ++files;
        }
    }
    EXPECT_GE(files, 12);
    EXPECT_GE(seedsRead, 8) << "every seed image but the TGA is readable";
    EXPECT_EQ(damaged, kDamaged.size()) << "a damaged regression is missing";
}

} // namespace
