/*
 * Keeps the module's own dialogs from blocking a test run on Windows: a thread started for the
 * whole run looks for them and presses OK. While a ModuleDialogsDriven object lives, the thread
 * leaves them alone so that the test can work them itself. The two sides share only an atomic
 * counter.
 */
#include "tests/support/module_dialogs.h"

#include <atomic>

namespace {

// A count rather than a flag, so that scopes can nest: with two alive, the end of one leaves 1 and
// the thread still holds back.
std::atomic<int> drivingTests{0};

} // namespace

ModuleDialogsDriven::ModuleDialogsDriven()
{
    ++drivingTests;
}
ModuleDialogsDriven::~ModuleDialogsDriven()
{
    --drivingTests;
}

#if defined(_WIN32)

#include <windows.h>

#include <string.h>
#include <strings.h>

#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/process_dialogs.h"
#include "resources/resource_ids.h"

namespace {

// The options forms by their captions; the About box by its version line
// under no caption.
bool IsModuleDialog(HWND window)
{
    // Stays empty if the window has no caption, which is what the About test below relies on.
    char caption[64] = "";
    GetWindowTextA(window, caption, sizeof caption);
    if (strcmp(caption, "Lumbra Color Basic Options") == 0 ||
        strcmp(caption, "Lumbra Color Advanced Options") == 0)
        return true;
    char className[32] = "";
    HWND version = GetDlgItem(window, IDC_ABOUT_VERSION);
    return caption[0] == '\0' && version != nullptr &&
           GetClassNameA(version, className, sizeof className) &&
           strcasecmp(className, "Static") == 0;
}

} // namespace

bool IsModuleDialogWindow(void* window)
{
    return IsModuleDialog(static_cast<HWND>(window));
}

namespace {

HWND FindModuleDialog()
{
    for (HWND window : VisibleProcessDialogs())
        if (IsModuleDialog(window))
            return window;
    return nullptr;
}

class Watcher {
public:
    Watcher() : thread_([this] { Run(); }) {}
    ~Watcher()
    {
        stop_ = true;
        thread_.join();
    }

private:
    void Run()
    {
        while (!stop_) {
            const HWND dialog = drivingTests == 0 ? FindModuleDialog() : nullptr;
            if (dialog == nullptr) {
                Sleep(20);
                continue;
            }
            // Posted: this thread stays free while the window system closes it.
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            // Waits for up to about 5000 ms, in steps of 10, for the dialog to close or hide, so
            // that OK is not posted again to one already closing. If it is still there afterwards,
            // the outer loop tries again.
            for (int waited = 0;
                 waited < 5000 && !stop_ && IsWindow(dialog) && IsWindowVisible(dialog);
                 waited += 10)
                Sleep(10);
        }
    }
    // Must stay declared before thread_: members are initialized in order, and the new thread
    // reads stop_ at once.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Started once the test program runs, not while it is being initialized.
class WatcherEnvironment : public ::testing::Environment {
public:
    void SetUp() override { watcher_.reset(new Watcher); }
    void TearDown() override { watcher_.reset(); }

private:
    std::unique_ptr<Watcher> watcher_;
};

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new WatcherEnvironment);

} // namespace

#endif
