// The built module file, read the way a host reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/export_api.h"
#include "hosts/common/module_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

const std::string kModulePath = MODULE_FILE_PATH;

struct Field {
    size_t offset;
    std::vector<unsigned char> bytes;
};

std::vector<unsigned char> Ascii(const char* text)
{
    // The terminating zero is left out, so the expected table spells out zero bytes where the list
    // has them.
    return std::vector<unsigned char>(text, text + strlen(text));
}

std::vector<unsigned char> Join(std::vector<std::vector<unsigned char>> parts)
{
    std::vector<unsigned char> joined;
    for (const auto& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// Four-character codes appear byte-reversed; numbers little-endian.
const std::vector<unsigned char> k8BIM = Ascii("MIB8");
std::vector<unsigned char> Head(const char* reversedKey, unsigned char length)
{
    // Always 16 bytes: signature, key, four zeros and the length. The head at offset 10 therefore
    // ends at 26, where its value begins.
    return Join({k8BIM, Ascii(reversedKey), {0, 0, 0, 0}, {length, 0, 0, 0}});
}

TEST(ModuleFile, PropertyListMatchesByteForByte)
{
    // Values fill whole groups of four bytes while the length counts them before padding. The name
    // has length 17 but takes 1 + 15 + 4 = 20 bytes, so the next head stands at 46 + 20 = 66.
    const std::vector<Field> expected = {
        {0, {1, 0}},
        {2, {0, 0, 0, 0}},
        {6, {5, 0, 0, 0}},
        {10, Head("dnik", 4)},
        {26, Ascii("MEB8")},
        {30, Head("eman", 17)},
        {46, Join({{15}, Ascii("Lumbra Color..."), {0, 0, 0, 0}})},
        {66, Head("srev", 4)},
        {82, {0, 0, 4, 0}},
        {86, Head("68xw", 12)},
        {102, Join({Ascii("ENTRYPOINT"), {0, 0}})},
        {114, Head("edom", 4)},
        {130, {0x10, 0, 0, 0}},
    };
    std::vector<unsigned char> list;
    std::string error;
    ASSERT_TRUE(ReadModulePropertyList(kModulePath, &list, &error)) << error;
    // Stops the test on a wrong size, since the loop below indexes the list without checking.
    ASSERT_EQ(list.size(), 134u);
    // Each field must start where the last one ended, so with the final total of 134 no byte of
    // the list goes uncompared.
    size_t covered = 0;
    for (const Field& field : expected) {
        ASSERT_EQ(field.offset, covered) << "the table leaves a gap";
        for (size_t i = 0; i < field.bytes.size(); ++i)
            EXPECT_EQ(list[field.offset + i], field.bytes[i]) << "byte " << field.offset + i;
        covered += field.bytes.size();
    }
    EXPECT_EQ(covered, 134u);
}

TEST(ModuleFile, ExportsTheEntryPointAlone)
{
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(ReadModuleExports(kModulePath, &names, &error)) << error;
    // The whole list is compared, so one extra exported symbol fails the test as surely as a
    // missing one.
    EXPECT_EQ(names, std::vector<std::string>{"ENTRYPOINT"});
}

TEST(ModuleFile, LoadedModuleAnswersThroughItsEntryPoint)
{
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(kModulePath.c_str());
    ASSERT_NE(module, nullptr);
    auto entry = reinterpret_cast<ExportEntryProc>(
        reinterpret_cast<void*>(GetProcAddress(module, EXPORT_ENTRY_NAME)));
#else
    // dlopen looks for a name without a slash in the library directories; the prefix makes it a
    // path from the working directory.
    void* module = dlopen(("./" + kModulePath).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<ExportEntryProc>(dlsym(module, EXPORT_ENTRY_NAME));
#endif
    ASSERT_NE(entry, nullptr);
    ExportRecord record{};
    // The outputs start at values the call must change: maxData has to fall to 0, the slot to
    // become nonzero and the result to leave 1, so an entry point that does nothing fails.
    record.maxData = 4096;
    ExportDataSlot slot = 0;
    int16_t result = 1;
    entry(exportSelectorPrepare, &record, &slot, &result);
    EXPECT_EQ(result, noErr);
    EXPECT_EQ(record.maxData, 0);
    EXPECT_NE(slot, 0);
    // An unknown selector must be answered with an error code, here with the slot that the prepare
    // call filled.
    entry(9, &record, &slot, &result);
    EXPECT_EQ(result, exportBadParameters);
}

} // namespace
