/*
 * Checks how an export path is chosen in the Save dialog and how the output file at that path is
 * made, held and put in place. The early tests fill a SaveDialog from a destination field, then
 * run ChooseOutputPath with a SaveDialogAnswerer playing the user. The OutputFileLife tests share
 * a record, a temporary directory and an OutputFile. OpenOutputFile takes the path from the record
 * and makes a new file beside the chosen one, writes go to its handle, and CloseOutputFile either
 * moves it into place or drops it.
 */
#include "bmp/output_file.h"
#include "dialogs/save_dialog.h"

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/bmp/bmp_test_support.h"

namespace {

// The array has no stated size, so sizeof counts the implicit terminator too: 20 characters and a
// null, 5 and a null, then the last null, 28 bytes. Comparisons must use sizeof, since strlen
// would stop after the first 20.
const char kFilterBytes[] =
    "Bitmap Files (*.BMP)\0*.BMP\0"; // and the terminator: the empty string

// A path as it stands in the destination field, and the directory the dialog should open in: all
// that comes before the last separator.
struct InitialDirectoryCase {
    const char* path;
    const char* initialDirectory;
};

#if defined(_WIN32)
// Both kinds of slash separate here. The separator itself is dropped, even after a drive, so
// "E:\\photo.psd" gives "E:", and a path that ends in a separator loses only that one character.
const InitialDirectoryCase kInitialDirectories[] = {
    {"D:\\Images\\photo.psd", "D:\\Images"},
    {"E:\\photo.psd", "E:"},
    {"photo.psd", ""},
    {"", ""},
    {"C:\\a\\b\\c.d\\", "C:\\a\\b\\c.d"},
    {"Images/photo.psd", "Images"},
};
#else
// The cut is made at the last slash and dots play no part: "/a/b.c/d" gives "/a/b.c".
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
        char destination[kExportPathBytes] = {};
        snprintf(destination, sizeof destination, "%s", c.path);
        SaveDialog dialog;
        // Filled with a nonzero byte first, so that a setting PrepareSaveDialog forgets shows up
        // as garbage instead of passing as a zero.
        memset(&dialog, 0x77, sizeof dialog);
        PrepareSaveDialog(0x1234, destination, &dialog);
        const SaveDialogSettings& s = dialog.settings;
        EXPECT_EQ(s.owner, 0x1234);
        EXPECT_EQ(s.instance, moduleInstance);
        // Compares pointers, not text: the settings point into the SaveDialog itself, which must
        // therefore outlive their use.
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
    char destination[kExportPathBytes];
    memset(destination, 'x', sizeof destination);
    // Separators near the front, so that a search which ignored the missing terminator would find
    // a directory: "xxx" where only the slash counts, "xxx/" where the backslash does too.
    destination[3] = '/';
    destination[4] = '\\';
    SaveDialog dialog;
    PrepareSaveDialog(0, destination, &dialog);
    EXPECT_STREQ(dialog.initialDirectory, "");
}

// The destination as it lies in `filename`, with guard bytes after it.
struct Destination {
    char bytes[kExportPathBytes + 16];
    Destination(const char* path)
    {
        // The guard character goes everywhere first. snprintf then writes at most
        // kExportPathBytes, terminator included, so even an overlong path leaves the last 16 bytes
        // untouched.
        memset(bytes, '#', sizeof bytes);
        snprintf(bytes, kExportPathBytes, "%s", path);
    }
    bool GuardIntact() const
    {
        for (size_t i = kExportPathBytes; i < sizeof bytes; ++i)
            if (bytes[i] != '#')
                return false;
        return true;
    }
};

TEST(ChooseOutputPath, OkCopiesTheChosenPathAndTheDialogSeesTheSettings)
{
    TempDirectory directory;
    const std::string chosen = directory.Path("out.BMP");
    // Must exist before ChooseOutputPath runs, as it supplies the answer to the dialog opened
    // there.
    SaveDialogAnswerer answerer({chosen});
    Destination destination(directory.Path("photo.psd").c_str());
    EXPECT_EQ(ChooseOutputPath(0x4321, destination.bytes), noErr);
    EXPECT_STREQ(destination.bytes, chosen.c_str());
    EXPECT_TRUE(destination.GuardIntact());

    const std::vector<SeenSaveDialog> seen = answerer.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].owner, 0x4321);
    EXPECT_TRUE(seen[0].instanceIsModule);
    // Built with an explicit length because the filter has nulls inside it.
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
    // An empty list of answers means that the user cancels.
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
    // The 4 is the length of ".BMP". With a prefix of 20 characters and a length of 254, 230
    // letters are filled in. The length must be at least the prefix plus 4, or the unsigned
    // subtraction wraps round.
    const size_t fill = length - prefix.size() - 4;
    return prefix + std::string(fill, 'n') + ".BMP";
}

TEST(ChooseOutputPath, APathThatDoesNotFitTheFilenameFieldIsRefusedAsACancel)
{
    TempDirectory directory;
    // 254 is the longest path taken and 255 the first refused. 259 still fits the dialog's buffer
    // of 260 with its terminator, so these refusals come after the dialog has accepted the path.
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
            // The old name stays whole; a path that is too long is not cut short to fit.
            EXPECT_STREQ(destination.bytes, "before.psd") << length;
        }
    }
}

// OpenOutputFile and CloseOutputFile on real files.
class OutputFileLife : public ::testing::Test {
protected:
    void SetUp() override { SetChosenPath(&record, Path()); }
    // Drops the new file when a test stops early at a failed ASSERT, while the directory still
    // exists. After a normal close the handle is 0 and this only clears dirty.
    void TearDown() override { CloseOutputFile(&record, &file, false); }
    std::string Path() const { return directory.Path("out.BMP"); }
    void Write(const std::string& path, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the test itself does not
        // keep the file open.
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string Text(const std::string& path)
    {
        const std::vector<unsigned char> bytes = ReadFileBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }
    // The names in the directory, sorted.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory.Path()))
            names.push_back(entry.path().filename().string());
        // The directory iterator gives names in no particular order.
        std::sort(names.begin(), names.end());
        return names;
    }
    // A failed ASSERT leaves only this helper, not the test that called it. The length is passed
    // as 16 bits, so texts must stay below 65536 characters.
    void WriteText(const char* text)
    {
        ASSERT_EQ(WriteFileHandle(file.handle, text, uint16_t(strlen(text))),
                  int32_t(strlen(text)));
    }

    ExportRecord record{};
    TempDirectory directory;
    OutputFile file{};
};

TEST_F(OutputFileLife, TheNewFileTakesTheChosenFilesPlaceOnlyWhenKept)
{
    struct Case {
        const char* name;
        bool existed;
        bool keep;
    };
    // The four combinations of a file being there before or not, and the new one being kept or
    // not.
    for (const Case& c : {Case{"replaced", true, true}, Case{"kept old", true, false},
                          Case{"made", false, true}, Case{"not made", false, false}}) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left at the path, so that each one starts from an empty
        // directory.
        std::filesystem::remove(Path());
        if (c.existed)
            Write(Path(), "old contents");
        const std::vector<std::string> before = Names();
        ASSERT_EQ(OpenOutputFile(&record, &file), noErr);
        EXPECT_NE(file.handle, 0);
        EXPECT_EQ(Names().size(), before.size() + 1) << "a new file beside the chosen one";
        WriteText("BM new bitmap");
        if (c.existed) {
#if defined(_WIN32)
            EXPECT_EQ(Text(Path()), "") << "held exclusively: not even read meanwhile";
#else
            EXPECT_EQ(Text(Path()), "old contents") << "untouched until Finish";
#endif
            // Held meanwhile: no other program may open it for writing.
            EXPECT_EQ(OpenFileForExclusiveWrite(Path().c_str()), 0);
            EXPECT_EQ(DeleteFileAtPath(Path().c_str()), kSharingViolation);
            OutputFile other{};
            // A second open for the same path fails as well while the first still holds the file.
            EXPECT_EQ(OpenOutputFile(&record, &other), openErr);
            EXPECT_EQ(other.handle, 0);
        } else {
            EXPECT_FALSE(FileExists(Path()));
        }
        // Set by hand, so that the check below shows the close clearing it whether or not the file
        // is kept.
        record.dirty = 1;
        EXPECT_EQ(CloseOutputFile(&record, &file, c.keep), noErr);
        EXPECT_EQ(file.handle, 0);
        EXPECT_EQ(record.dirty, 0);
        if (c.keep || c.existed) {
            EXPECT_EQ(Text(Path()), c.keep ? "BM new bitmap" : "old contents");
        }
        std::vector<std::string> after = Names();
        // In no case does the new file's own temporary name remain; at most the chosen name is
        // there.
        EXPECT_EQ(after, c.existed || c.keep ? std::vector<std::string>{"out.BMP"}
                                             : std::vector<std::string>{});
        if (c.keep) {
            // Not held once it is in place.
            const FileHandle again = OpenFileForExclusiveWrite(Path().c_str());
            EXPECT_NE(again, 0);
            CloseFileHandle(again);
        }
        // A second close finds no file and only clears dirty.
        record.dirty = 1;
        EXPECT_EQ(CloseOutputFile(&record, &file, true), noErr);
        EXPECT_EQ(record.dirty, 0);
        EXPECT_EQ(Names(), after);
    }
}

TEST_F(OutputFileLife, PathsAsLongAsTheFilenameFieldAllowsAreReplacedAndHeldAlike)
{
    for (size_t length : {size_t(127), size_t(128), size_t(254)}) {
        const std::string path = PathOfLength(directory, length);
        Write(path, "old contents");
        SetChosenPath(&record, path);
        ASSERT_EQ(OpenOutputFile(&record, &file), noErr) << length;
        EXPECT_EQ(DeleteFileAtPath(path.c_str()), kSharingViolation) << length;
        EXPECT_EQ(OpenFileForExclusiveWrite(path.c_str()), 0) << length;
        WriteText("ok");
        EXPECT_EQ(CloseOutputFile(&record, &file, true), noErr);
        EXPECT_EQ(Text(path), "ok") << length;
        // The first delete succeeds only if the close let go of the file, and the second shows
        // that it is really gone.
        EXPECT_EQ(DeleteFileAtPath(path.c_str()), 0) << length;
        EXPECT_EQ(DeleteFileAtPath(path.c_str()), kFileNotFound) << length;
    }
}

TEST_F(OutputFileLife, DeletingReportsTheSystemsCodes)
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

TEST_F(OutputFileLife, FilesThatCannotBeReplacedGiveOpenErrAndStayAsTheyWere)
{
    // Read-only: no write permission bits (the read-only attribute on
    // Windows); refused for every user, root included.
    Write(Path(), "keep me");
    std::filesystem::permissions(Path(),
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    // POSIX unlink looks at the permissions of the directory, not of the file, so there this
    // answer needs a check of the file itself.
    EXPECT_EQ(DeleteFileAtPath(Path().c_str()), kAccessDenied);
    EXPECT_EQ(OpenOutputFile(&record, &file), openErr);
    EXPECT_EQ(file.handle, 0);
    EXPECT_EQ(Text(Path()), "keep me");
    // Made writable again, so that the next open can fail only because the file is held.
    std::filesystem::permissions(Path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);

    // Held open by another program.
    const FileHandle holder = OpenFileForExclusiveWrite(Path().c_str());
    ASSERT_NE(holder, 0);
    EXPECT_EQ(OpenOutputFile(&record, &file), openErr);
    // Released before the text is read, since on Windows a held file cannot be read.
    CloseFileHandle(holder);
    EXPECT_EQ(Text(Path()), "keep me");

    // A directory at the chosen path.
    std::filesystem::create_directory(directory.Path("folder.BMP"));
    SetChosenPath(&record, directory.Path("folder.BMP"));
    EXPECT_EQ(OpenOutputFile(&record, &file), openErr);

    // A directory that does not exist.
    SetChosenPath(&record, directory.Path("missing/out.BMP"));
    EXPECT_EQ(OpenOutputFile(&record, &file), openErr);

    // A filename field without a terminator names no file.
    memset(record.filename, 'z', sizeof record.filename);
    EXPECT_EQ(OpenOutputFile(&record, &file), openErr);
    EXPECT_EQ(file.handle, 0);
    // Five opens have failed by now and none left its new file behind. The extra parentheses keep
    // the macro from splitting the list at its comma.
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder.BMP", "out.BMP"})) << "no new file left";
}

TEST_F(OutputFileLife, AFileAnotherProgramPutAtTheChosenPathMeanwhileIsLeftAsItIs)
{
    ASSERT_EQ(OpenOutputFile(&record, &file), noErr);
    WriteText("BM ours");
    // Possible because nothing was at the path when the file was opened, so nothing is held there.
    Write(Path(), "theirs");
    // Keeping fails rather than overwrite the other file, and the new file is removed all the
    // same.
    EXPECT_EQ(CloseOutputFile(&record, &file, true), openErr);
    EXPECT_EQ(Text(Path()), "theirs");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.BMP"});
}

TEST_F(OutputFileLife, TheChosenPathIsTheOneStartSaw)
{
    // A host that changes the field before Finish moves nothing elsewhere.
    ASSERT_EQ(OpenOutputFile(&record, &file), noErr);
    WriteText("BM");
    // The close must use the path remembered at the open, not the record's present one.
    SetChosenPath(&record, directory.Path("elsewhere.BMP"));
    EXPECT_EQ(CloseOutputFile(&record, &file, true), noErr);
    EXPECT_EQ(Names(), std::vector<std::string>{"out.BMP"});
}

#if !defined(_WIN32)
TEST_F(OutputFileLife, AReplacedFileKeepsItsPermissionsAndAnotherFileInItsPlaceIsNotReplaced)
{
    Write(Path(), "old");
    // Differs from the 0644 that a new file gets under the common umask of 022, so default
    // permissions would not pass here.
    std::filesystem::permissions(Path(), std::filesystem::perms(0640));
    ASSERT_EQ(OpenOutputFile(&record, &file), noErr);
    WriteText("BM");
    EXPECT_EQ(CloseOutputFile(&record, &file, true), noErr);
    EXPECT_EQ(std::filesystem::status(Path()).permissions(), std::filesystem::perms(0640));

    // Another program renames its own file over the held one meanwhile.
    ASSERT_EQ(OpenOutputFile(&record, &file), noErr);
    WriteText("BM ours");
    Write(directory.Path("theirs"), "theirs");
    // The rename gives the path to another file while the handle still refers to the old one, so
    // the close has to notice that the two differ.
    std::filesystem::rename(directory.Path("theirs"), Path());
    EXPECT_EQ(CloseOutputFile(&record, &file, true), openErr);
    EXPECT_EQ(Text(Path()), "theirs");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.BMP"});
}
#endif

TEST_F(OutputFileLife, WritesFailAsTheFaultHookSays)
{
    ASSERT_EQ(OpenOutputFile(&record, &file), noErr);
    const char bytes[10] = "abcdefghi";
    // The first number picks the write that fails, here the second, and 0 picks none. The second
    // number is how many bytes may still be written, with -1 for no limit.
    SetWriteFaults(2, -1);
    EXPECT_EQ(WriteFileHandle(file.handle, bytes, 4), 4);
    EXPECT_EQ(WriteFileHandle(file.handle, bytes, 4), kFileError);
    EXPECT_EQ(WriteFileHandle(file.handle, bytes, 4), 4) << "one write only";
    // Six bytes are left: the first write takes 4, the next only 2 of its 4, and the third fails.
    SetWriteFaults(0, 6);
    EXPECT_EQ(WriteFileHandle(file.handle, bytes, 4), 4);
    EXPECT_EQ(WriteFileHandle(file.handle, bytes, 4), 2);
    EXPECT_EQ(WriteFileHandle(file.handle, bytes, 4), kFileError);
    // The faults are not tied to a handle, so they are switched off before anything else writes.
    SetWriteFaults(0, -1);
    EXPECT_EQ(CloseOutputFile(&record, &file, true), noErr);
    // 4 + 4 + 4 + 2 bytes: failed writes add nothing, and they do not stop the close from keeping
    // the file.
    EXPECT_EQ(ReadFileBytes(Path()).size(), 14u);
}

} // namespace
