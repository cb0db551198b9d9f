// The desktop's Save dialog: how it makes a path of what the user types and
// which choices it refuses, as the window system's dialog does.
#if !defined(_WIN32)

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "desktop/desktop.h"
#include "dialogs/save_dialog.h"
#include "tests/support/save_dialog.h"

namespace {

// Runs ChooseOutputPath against typed answers, with a new answerer for each call of Choose, so
// that what it has seen, refused and asked about covers the latest call only.
class StandInSaveDialog : public ::testing::Test {
protected:
    // Runs the dialog from a destination in `directory`; the chosen path,
    // or "" when it was cancelled.
    std::string Choose(std::vector<std::string> typed, bool confirm = true,
                       const std::string& destination = "")
    {
        answerer.reset(); // answerers nest: the last one made goes first
        // Without the reset above, the new answerer would be made before the old one was
        // destroyed.
        answerer.reset(new SaveDialogAnswerer(std::move(typed), confirm));
        char field[kExportPathBytes] = {};
        snprintf(field, sizeof field, "%s",
                 destination.empty() ? directory.Path("photo.psd").c_str() : destination.c_str());
        // A path too long for the field also comes back as "", as it gives the same code as a
        // cancel.
        return ChooseOutputPath(0, field) == noErr ? std::string(field) : std::string();
    }
    void MakeFile(const std::string& path, mode_t mode = 0644)
    {
        {
            std::ofstream(path) << "x";
        }
        // Set after the writing, since a mode such as 0444 would stop an ordinary user from
        // opening the file to write.
        chmod(path.c_str(), mode);
    }

    TempDirectory directory;
    std::unique_ptr<SaveDialogAnswerer> answerer;
};

TEST_F(StandInSaveDialog, ATypedNameIsTakenInTheInitialDirectoryAndGetsTheDefaultExtension)
{
    EXPECT_EQ(Choose({"out"}), directory.Path("out.BMP"));
    // A name that has an extension keeps it as typed, lower case included.
    EXPECT_EQ(Choose({"picture.bmp"}), directory.Path("picture.bmp"));
    EXPECT_EQ(Choose({directory.Path("full")}), directory.Path("full.BMP"));
    EXPECT_TRUE(answerer->Refusals().empty());
}

TEST_F(StandInSaveDialog, WithoutAnInitialDirectoryTheNameIsTakenInTheCurrentOne)
{
    char current[4096];
    ASSERT_NE(getcwd(current, sizeof current), nullptr);
    // The destination has no separator and so gives no initial directory.
    EXPECT_EQ(Choose({"bare"}, true, "photo.psd"), std::string(current) + "/bare.BMP");
    EXPECT_EQ(answerer->Seen().at(0).initialDirectory, "");
}

TEST_F(StandInSaveDialog, RefusedChoicesAreToldAndTheUserIsAskedAgain)
{
    const std::string readOnly = directory.Path("locked.BMP");
    MakeFile(readOnly, 0444); // read-only by its mode bits, for root too
    // The name alone has 264 characters, more than the dialog's buffer of 260 can hold.
    const std::string tooLong = directory.Path(std::string(260, 'n') + ".BMP");
    const std::string wanted = directory.Path("fine.BMP");
    // The first four answers are each refused and the fifth is taken, which makes four refusals
    // and five dialogs seen.
    EXPECT_EQ(Choose({"missing/out", "locked", tooLong, "", "fine"}), wanted);
    const std::vector<std::string> refusals = answerer->Refusals();
    ASSERT_EQ(refusals.size(), 4u);
    EXPECT_EQ(refusals[0], "DirectoryMissing: " + directory.Path("missing/out.BMP"));
    EXPECT_EQ(refusals[1], "ReadOnly: " + readOnly);
    EXPECT_EQ(refusals[2].substr(0, 12), "NameTooLong:");
    EXPECT_EQ(refusals[3].substr(0, 9), "NotAFile:");
    EXPECT_EQ(answerer->Seen().size(), 5u);
}

TEST_F(StandInSaveDialog, AnExistingFileIsChosenOnlyWhenTheUserConfirmsTheOverwrite)
{
    const std::string existing = directory.Path("old.BMP");
    MakeFile(existing);
    EXPECT_EQ(Choose({"old"}, true), existing);
    EXPECT_EQ(answerer->Overwrites(), std::vector<std::string>{existing});

    // The overwrite of "old" is declined, so the dialog asks again and takes "new", which needs no
    // confirmation.
    EXPECT_EQ(Choose({"old", "new"}, false), directory.Path("new.BMP"));
    EXPECT_EQ(answerer->Overwrites(), std::vector<std::string>{existing});
    EXPECT_EQ(answerer->Seen().size(), 2u) << "asked again after the refusal";
}

TEST_F(StandInSaveDialog, APathLongerThanTheBufferIsNeverCopiedIntoIt)
{
    // 259 characters fit the dialog's buffer, 260 do not.
    const std::string base = directory.Path("");
    // The 5 stands for the slash and ".BMP", which brings the whole to 259 characters whatever the
    // length of the base.
    const std::string fits = base + "/" + std::string(259 - base.size() - 5, 'f') + ".BMP";
    ASSERT_EQ(fits.size(), 259u);
    desktop::SaveFileRequest request;
    char file[260];
    snprintf(file, sizeof file, "*.BMP");
    request.file = file;
    request.fileSize = sizeof file;
    request.flags = 0x8802;
    SaveDialogAnswerer answers({fits + "x", fits});
    // Called directly, because ChooseOutputPath refuses paths of this length even when the dialog
    // accepts them.
    ASSERT_TRUE(desktop::GetSaveFileName(&request));
    EXPECT_EQ(std::string(file), fits);
    EXPECT_EQ(answers.Refusals().size(), 1u);
}

} // namespace

#endif
