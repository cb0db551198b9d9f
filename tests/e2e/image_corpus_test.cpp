// lumbra's image reader on the image fuzz target's corpus: the seeds, and
// every input that once made the target fail.  Each is read or refused with
// a reason; what is read fills its sides exactly.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/common/image_reader.h"

namespace {

TEST(ReadImageBytes, ReadsOrRefusesEveryImageOfTheFuzzCorpus)
{
    std::string error;
    ASSERT_TRUE(StartImageReading("image_corpus_tests", &error)) << error;
    int files = 0, read = 0;
    for (const char* directory : {FUZZ_IMAGE_SEEDS, FUZZ_IMAGE_REGRESSIONS}) {
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                                   std::istreambuf_iterator<char>());
            RgbDocument document;
            ImageReadReport report;
            error.clear();
            const std::string name = entry.path().filename().string();
            if (ReadImageBytes(bytes.data(), bytes.size(), name, ImageReadSettings(), &document,
                               &report, &error)) {
                EXPECT_GE(document.width, 1) << name;
                EXPECT_GE(document.height, 1) << name;
                EXPECT_EQ(document.pixels.size(),
                          size_t(document.width) * size_t(document.height) * 3) << name;
                ++read;
            } else {
                EXPECT_FALSE(error.empty()) << name;
            }
            ++files;
        }
    }
    EXPECT_GE(files, 12);
    EXPECT_GE(read, 9) << "every seed image is readable";
}

} // namespace
