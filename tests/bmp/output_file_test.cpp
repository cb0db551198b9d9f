#include "bmp/output_file.h"

#include <string.h>

#include <filesystem>
#include <fstream>

#include "tests/bmp/bmp_test_support.h"

namespace {

const char kFilterBytes[] = "Bitmap Files (*.BMP)\0*.BMP\0"; // and the terminator: the empty string

struct InitialDirectoryCase {
    const char* path;
    const char* initialDirectory;
};

#if defined(_WIN32)
const InitialDirectoryCase kInitialDirectories[] = {
    {"D:\\Images\\photo.psd", "D:\\Images"},
    {"E:\\photo.psd", "E:"},
    {"photo.psd", ""},
    {"", ""},
    {"C:\\a\\b\\c.d\\", "C:\\a\\b\\c.d"},
    {"Images/photo.psd", "Images"},
};
#else
const InitialDirectoryCase kInitialDirectories[] = {
    {"/data/images/photo.psd", "/data/images"},
    {"/photo.psd", ""}, // the root's only character is its separator
    {"photo.psd", ""},
    {"", ""},
    {"images/photo.psd", "images"},
    {"/a/b.c/d", "/a/b.c"},
};
#endif

TEST(SaveDialog, SettingsFollowTheTableForEveryKindOfPath)
{
    for (const InitialDirectoryCase& c : kInitialDirectories) {
        char destination[kOutputPathBytes] = {};
        snprintf(destination, sizeof destination, "%s", c.path);
        SaveDialog dialog;
        memset(&dialog, 0x77, sizeof dialog);
        PrepareSaveDialog(0x1234, destination, &dialog);
        const SaveDialogSettings& s = dialog.settings;
        EXPECT_EQ(s.owner, 0x1234);
        EXPECT_EQ(s.instance, moduleInstance);
        ASSERT_EQ(s.filter, dialog.filter);
        EXPECT_EQ(memcmp(s.filter, kFilterBytes, sizeof kFilterBytes), 0);
        EXPECT_EQ(s.filterIndex, 1);
        ASSERT_EQ(s.file, dialog.file);
        EXPECT_STREQ(s.file, "*.BMP");
        EXPECT_EQ(s.fileSize, 260u);
        EXPECT_STREQ(s.initialDirectory, c.initialDirectory) << c.path;
        EXPECT_STREQ(s.defaultExtension, "BMP");
        EXPECT_EQ(s.flags, 0x8802u);
    }
}

TEST(SaveDialog, AFilenameFieldWithoutTerminatorGivesNoInitialDirectory)
{
    char destination[kOutputPathBytes];
    memset(destination, 'x', sizeof destination);
    destination[3] = '/';
    destination[4] = '\\';
    SaveDialog dialog;
    PrepareSaveDialog(0, destination, &dialog);
    EXPECT_STREQ(dialog.initialDirectory, "");
}

// The destination as it lies in `filename`, with guard bytes after it.
struct Destination {
    char bytes[kOutputPathBytes + 16];
    Destination(const char* path)
    {
        memset(bytes, '#', sizeof bytes);
        snprintf(bytes, kOutputPathBytes, "%s", path);
    }
    bool GuardIntact() const
    {
        for (size_t i = kOutputPathBytes; i < sizeof bytes; ++i)
            if (bytes[i] != '#')
                return false;
        return true;
    }
};

TEST(ChooseOutputPath, OkCopiesTheChosenPathAndTheDialogSeesTheSettings)
{
    TempDirectory directory;
    const std::string chosen = directory.Path("out.BMP");
    SaveDialogAnswerer answerer({chosen});
    Destination destination(directory.Path("photo.psd").c_str());
    EXPECT_EQ(ChooseOutputPath(0x4321, destination.bytes), noErr);
    EXPECT_STREQ(destination.bytes, chosen.c_str());
    EXPECT_TRUE(destination.GuardIntact());

    const std::vector<SeenSaveDialog> seen = answerer.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].owner, 0x4321);
    EXPECT_TRUE(seen[0].instanceIsModule);
    EXPECT_EQ(seen[0].filter, std::string(kFilterBytes, sizeof kFilterBytes));
    EXPECT_EQ(seen[0].filterIndex, 1);
    EXPECT_EQ(seen[0].fileText, "*.BMP");
    EXPECT_EQ(seen[0].fileSize, 260u);
    EXPECT_EQ(seen[0].initialDirectory, directory.Path());
    EXPECT_EQ(seen[0].defaultExtension, "BMP");
    EXPECT_EQ(seen[0].flags, 0x8802u);
}

TEST(ChooseOutputPath, CancelIsACancelAndLeavesTheDestinationAlone)
{
    SaveDialogAnswerer answerer({});
    Destination destination("kept.psd");
    EXPECT_EQ(ChooseOutputPath(0, destination.bytes), userCanceledErr);
    EXPECT_STREQ(destination.bytes, "kept.psd");
    EXPECT_EQ(answerer.Seen().size(), 1u);
}

// A path of `length` characters in `directory`, ending in ".BMP".
std::string PathOfLength(const TempDirectory& directory, size_t length)
{
    const std::string prefix = directory.Path("p");
    const size_t fill = length - prefix.size() - 4;
    return prefix + std::string(fill, 'n') + ".BMP";
}

TEST(ChooseOutputPath, APathThatDoesNotFitTheFilenameFieldIsRefusedAsACancel)
{
    TempDirectory directory;
    for (size_t length : {size_t(254), size_t(255), size_t(256), size_t(259)}) {
        const std::string chosen = PathOfLength(directory, length);
        ASSERT_EQ(chosen.size(), length);
        SaveDialogAnswerer answerer({chosen});
        Destination destination("before.psd");
        const OSErr answer = ChooseOutputPath(0, destination.bytes);
        EXPECT_TRUE(destination.GuardIntact()) << length;
        if (length <= 254) {
            EXPECT_EQ(answer, noErr);
            EXPECT_STREQ(destination.bytes, chosen.c_str());
        } else {
            EXPECT_EQ(answer, userCanceledErr) << length;
            EXPECT_STREQ(destination.bytes, "before.psd") << length;
        }
    }
}

// OpenOutputFile and CloseOutputFile on real files.
class OutputFile : public ::testing::Test {
protected:
    void SetUp() override { SetChosenPath(&record, Path()); }
    void TearDown() override { CloseOutputFile(&record, &file, result); }
    std::string Path() const { return directory.Path("out.BMP"); }
    void Write(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    ExportRecord record{};
    TempDirectory directory;
    OutputFileHandle file = 0;
    OSErr result = noErr; // the call's, which decides whether Close deletes
};

TEST_F(OutputFile, ReplacesAnExistingFileWithAnEmptyOneHeldExclusively)
{
    Write(Path(), "old contents");
    ASSERT_EQ(OpenOutputFile(&record, &file), noErr);
    EXPECT_NE(file, 0);
    EXPECT_TRUE(ReadFileBytes(Path()).empty());

    // While it is open, nobody else can open it exclusively or delete it.
    EXPECT_EQ(OpenFileForExclusiveWrite(Path().c_str()), 0);
    EXPECT_EQ(DeleteFileAtPath(Path().c_str()), kSharingViolation);
    OutputFileHandle other = 0;
    EXPECT_EQ(OpenOutputFile(&record, &other), openErr);
    EXPECT_EQ(other, 0);

    record.dirty = 1;
    CloseOutputFile(&record, &file, result); // result noErr: kept
    EXPECT_EQ(file, 0);
    EXPECT_EQ(record.dirty, 0);
    EXPECT_TRUE(FileExists(Path()));
    const FileHandle again = OpenFileForExclusiveWrite(Path().c_str());
    EXPECT_NE(again, 0);
    CloseFileHandle(again);

    // A second close finds no file and only clears dirty.
    record.dirty = 1;
    CloseOutputFile(&record, &file, result);
    EXPECT_EQ(record.dirty, 0);
    EXPECT_TRUE(FileExists(Path()));
}

TEST_F(OutputFile, PathsAsLongAsTheFilenameFieldAllowsAreReplacedAndHeldAlike)
{
    // 127 and 128 characters lie on either side of what the system's
    // OpenFile can take.
    for (size_t length : {size_t(127), size_t(128), size_t(254)}) {
        const std::string path = PathOfLength(directory, length);
        Write(path, "old contents");
        SetChosenPath(&record, path);
        ASSERT_EQ(OpenOutputFile(&record, &file), noErr) << length;
        EXPECT_EQ(DeleteFileAtPath(path.c_str()), kSharingViolation) << length;
        EXPECT_EQ(OpenFileForExclusiveWrite(path.c_str()), 0) << length;
        const char bytes[3] = "ok";
        EXPECT_EQ(WriteFileHandle(file, bytes, 2), 2);
        CloseOutputFile(&record, &file, result);
        EXPECT_EQ(ReadFileBytes(path).size(), 2u) << length;
        EXPECT_EQ(DeleteFileAtPath(path.c_str()), 0) << length;
        EXPECT_EQ(DeleteFileAtPath(path.c_str()), kFileNotFound) << length;
    }
}

TEST_F(OutputFile, CloseDeletesTheFileWhenTheCallFailed)
{
    ASSERT_EQ(OpenOutputFile(&record, &file), noErr);
    result = memFullErr;
    CloseOutputFile(&record, &file, result);
    EXPECT_EQ(file, 0);
    EXPECT_FALSE(FileExists(Path()));
}

TEST_F(OutputFile, DeletingReportsTheSystemsCodes)
{
    EXPECT_EQ(DeleteFileAtPath(Path().c_str()), kFileNotFound);
    Write(Path(), "x");
    EXPECT_EQ(DeleteFileAtPath(Path().c_str()), 0);
    EXPECT_FALSE(FileExists(Path()));
    // A missing directory: "path not found" where the system tells the two
    // apart (Wine's file calls say "file not found" for both).
    const int missingDirectory = DeleteFileAtPath(directory.Path("missing/out.BMP").c_str());
    EXPECT_TRUE(missingDirectory == kPathNotFound || missingDirectory == kFileNotFound)
        << missingDirectory;
}

TEST_F(OutputFile, FilesThatCannotBeReplacedGiveOpenErrAndStayAsTheyWere)
{
    // Read-only: no write permission bits (the read-only attribute on
    // Windows); refused for every user, root included.
    Write(Path(), "keep me");
    std::filesystem::permissions(Path(), std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_write |
                                             std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    EXPECT_EQ(DeleteFileAtPath(Path().c_str()), kAccessDenied);
    EXPECT_EQ(OpenOutputFile(&record, &file), openErr);
    EXPECT_EQ(file, 0);
    const std::vector<unsigned char> kept = ReadFileBytes(Path());
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");

    // A directory that does not exist.
    SetChosenPath(&record, directory.Path("missing/out.BMP"));
    EXPECT_EQ(OpenOutputFile(&record, &file), openErr);

    // A filename field without a terminator names no file.
    memset(record.filename, 'z', sizeof record.filename);
    EXPECT_EQ(OpenOutputFile(&record, &file), openErr);
    EXPECT_EQ(file, 0);
}

TEST_F(OutputFile, WritesFailAsTheFaultHookSays)
{
    ASSERT_EQ(OpenOutputFile(&record, &file), noErr);
    const char bytes[10] = "abcdefghi";
    SetWriteFaults(2, -1);
    EXPECT_EQ(WriteFileHandle(file, bytes, 4), 4);
    EXPECT_EQ(WriteFileHandle(file, bytes, 4), kFileError);
    EXPECT_EQ(WriteFileHandle(file, bytes, 4), 4) << "one write only";
    SetWriteFaults(0, 6);
    EXPECT_EQ(WriteFileHandle(file, bytes, 4), 4);
    EXPECT_EQ(WriteFileHandle(file, bytes, 4), 2);
    EXPECT_EQ(WriteFileHandle(file, bytes, 4), kFileError);
    SetWriteFaults(0, -1);
    CloseOutputFile(&record, &file, result);
    EXPECT_EQ(ReadFileBytes(Path()).size(), 14u);
}

} // namespace
