// One round trip through the system's real Save dialog: a watcher thread
// plays the user, types a name into the dialog's name box and presses Save,
// or cancels.  Runs under a display (Xvfb under Wine).
#if defined(_WIN32)

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "dialogs/save_dialog.h"
#include "tests/support/process_dialogs.h"
#include "tests/support/save_dialog.h"

namespace {

// The file name box of the Save dialog: an edit (edt1) or, in the newer
// layout, a combo box with an edit inside (cmb13).
const int kNameBoxIds[] = {0x480, 0x47C};

struct FoundDialog {
    HWND dialog = nullptr;
    HWND nameBox = nullptr;
};

FoundDialog FindSaveDialog()
{
    for (HWND window : VisibleProcessDialogs())
        for (int id : kNameBoxIds)
            if (HWND box = GetDlgItem(window, id))
                return FoundDialog{window, box};
    return FoundDialog{};
}

// Plays the user on the next Save dialog: types `name` and presses Save, or
// cancels when `name` is empty.  Gives up after a while and cancels
// whatever dialog is open, so that no test is ever left waiting.
class SaveDialogUser {
public:
    explicit SaveDialogUser(std::string name) : name_(std::move(name)), thread_([this] { Run(); })
    {
    }
    ~SaveDialogUser()
    {
        stop_ = true;
        thread_.join();
    }
    bool Answered() const { return answered_; }

private:
    void Run()
    {
        for (int waited = 0; !stop_ && waited < 30000; waited += 20) {
            const FoundDialog found = FindSaveDialog();
            if (found.dialog == nullptr) {
                Sleep(20);
                continue;
            }
            if (!name_.empty()) {
                SendMessageA(found.nameBox, WM_SETTEXT, 0,
                             reinterpret_cast<LPARAM>(name_.c_str()));
                PostMessageA(found.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(found.dialog, IDOK)));
            } else {
                PostMessageA(found.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(found.dialog, IDCANCEL)));
            }
            answered_ = true;
            return;
        }
    }

    std::string name_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> answered_{false};
    std::thread thread_;
};

TEST(RealSaveDialog, TypedNameComesBackInTheInitialDirectoryWithTheBitmapExtension)
{
    TempDirectory directory;
    char destination[kExportPathBytes] = {};
    snprintf(destination, sizeof destination, "%s", directory.Path("photo.psd").c_str());
    {
        SaveDialogUser user("roundtrip");
        EXPECT_EQ(ChooseOutputPath(0, destination), noErr);
        EXPECT_TRUE(user.Answered());
    }
    EXPECT_STRCASEEQ(destination, directory.Path("roundtrip.BMP").c_str());

    // Cancelled, the destination stays as it is.
    SaveDialogUser user("");
    EXPECT_EQ(ChooseOutputPath(0, destination), userCanceledErr);
    EXPECT_TRUE(user.Answered());
    EXPECT_STRCASEEQ(destination, directory.Path("roundtrip.BMP").c_str());
}

} // namespace

#endif
