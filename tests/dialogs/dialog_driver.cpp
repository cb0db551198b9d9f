/*
 * Turns a table of steps into calls on a dialog and records the expectations that do not hold. The
 * builder functions pack their arguments into a Step, and PlayOn feeds the steps one by one to
 * Perform, which reaches the dialog only through DialogSurface. On Windows a watcher thread finds
 * the open dialog and drives it with messages while the calling thread sits in openDialogs;
 * elsewhere the desktop calls an installed agent when a dialog opens. One player serves the whole
 * scenario, so its place in the table carries over between dialogs.
 */
#include "tests/dialogs/dialog_driver.h"

#include <sstream>

#include "tests/support/module_dialogs.h"

Step Type(int id, const std::string& text)
{
    return Step{Action::Type, id, text};
}
Step Leave()
{
    return Step{Action::Leave, 0, ""};
}
Step Click(int id)
{
    return Step{Action::Click, id, ""};
}
Step Enter()
{
    return Step{Action::Enter, 0, ""};
}
Step Escape()
{
    return Step{Action::Escape, 0, ""};
}
// The scroll code travels in a and the thumb position in b; Perform unpacks them in that order and
// turns the code back into unsigned.
Step Scroll(int id, unsigned code, int thumb)
{
    return Step{Action::Scroll, id, "", int(code), thumb};
}
Step ExpectCaption(const std::string& caption)
{
    return Step{Action::ExpectCaption, 0, caption};
}
Step ExpectText(int id, const std::string& text)
{
    return Step{Action::ExpectText, id, text};
}
Step ExpectScroll(int id, int minimum, int maximum, int position)
{
    return Step{Action::ExpectScroll, id, "", minimum, maximum, position};
}
Step ExpectChecked(int id, bool checked)
{
    return Step{Action::ExpectChecked, id, "", checked};
}
Step ExpectPlaced()
{
    return Step{Action::ExpectPlaced, 0, ""};
}

// Asks IsOpen before each step, so a click that closes the dialog leaves the steps after it for
// the next one. If the table ends first, the dialog is still open on return and the caller has to
// deal with it.
void ScenarioPlayer::PlayOn(DialogSurface& dialog)
{
    while (next_ < steps_.size() && dialog.IsOpen())
        Perform(steps_[next_++], dialog);
}

// A failed expectation is only recorded, so the steps after it still run and one scenario can
// report several failures.
void ScenarioPlayer::Perform(const Step& step, DialogSurface& dialog)
{
    std::ostringstream failure;
    // PlayOn has already moved next_ past this step, so the number counts from one: the first step
    // is reported as "step 1".
    failure << "step " << next_ << ": ";
    switch (step.action) {
    case Action::Type: dialog.Type(step.id, step.text); return;
    case Action::Leave: dialog.Leave(); return;
    case Action::Click: dialog.Click(step.id); return;
    case Action::Enter: dialog.Enter(); return;
    case Action::Escape: dialog.Escape(); return;
    case Action::Scroll: dialog.Scroll(step.id, unsigned(step.a), step.b); return;
    case Action::ExpectCaption: {
        const std::string caption = dialog.Caption();
        if (caption != step.text)
            Fail(failure.str() + "caption \"" + caption + "\", expected \"" + step.text + "\"");
        return;
    }
    case Action::ExpectText: {
        const std::string text = dialog.Text(step.id);
        if (text != step.text)
            Fail(failure.str() + "control " + std::to_string(step.id) + " shows \"" + text +
                 "\", expected \"" + step.text + "\"");
        return;
    }
    case Action::ExpectScroll: {
        int minimum = 0, maximum = 0, position = 0;
        dialog.ScrollState(step.id, &minimum, &maximum, &position);
        if (minimum != step.a || maximum != step.b || position != step.c) {
            failure << "scroll bar " << step.id << " has " << minimum << ".." << maximum << " at "
                    << position << ", expected " << step.a << ".." << step.b << " at " << step.c;
            Fail(failure.str());
        }
        return;
    }
    case Action::ExpectChecked: {
        const bool checked = dialog.Checked(step.id);
        if (checked != (step.a != 0))
            Fail(failure.str() + "button " + std::to_string(step.id) +
                 (checked ? " is checked" : " is clear"));
        return;
    }
    case Action::ExpectPlaced: {
        const WindowRect rect = dialog.Rect();
        // The expected position is worked out from the dialog's own size and the window behind it,
        // so the scenarios need no coordinates. Only left and top are compared; the size is just
        // an input to PlaceDialog.
        PlacementMetrics metrics = dialog.Metrics();
        const DialogPosition expected = PlaceDialog(metrics);
        if (rect.left != expected.x || rect.top != expected.y) {
            failure << "dialog at " << rect.left << "," << rect.top << ", expected " << expected.x
                    << "," << expected.y;
            Fail(failure.str());
        }
        return;
    }
    }
}

#if defined(_WIN32)

#include <windows.h>
#include <tlhelp32.h>

#include "tests/support/process_dialogs.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Polls every 10 ms and returns as soon as the condition holds. With 2000 ms it sleeps up to 200
// times, then asks once more, so a change during the last sleep still counts.
bool WaitFor(const std::function<bool()>& condition, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (condition())
            return true;
        Sleep(10);
    }
    return condition();
}

// The real dialog, driven from another thread the way a test robot does:
// every action is a message the dialog's thread handles itself.
class Win32Surface : public DialogSurface {
public:
    explicit Win32Surface(HWND dialog) : dialog_(dialog) {}

    bool IsOpen() override { return IsWindow(dialog_) && IsWindowVisible(dialog_); }
    std::string Caption() override
    {
        char caption[256] = "";
        GetWindowTextA(dialog_, caption, sizeof caption);
        return caption;
    }
    void Type(int id, const std::string& text) override
    {
        // Moves the focus first, so the box left behind loses it before this one's text changes.
        // SendMessageA returns only after the dialog's thread has handled the message, which keeps
        // the two in order.
        SendMessageA(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
        SendMessageA(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    void Leave() override { SendMessageA(dialog_, WM_NEXTDLGCTL, 0, FALSE); }
    void Click(int id) override { SendMessageA(Item(id), BM_CLICK, 0, 0); }
    void Enter() override { PressKey(VK_RETURN); }
    void Escape() override { PressKey(VK_ESCAPE); }
    void Scroll(int id, unsigned code, int thumb) override
    {
        // The code goes in the low word and the thumb in the 16-bit high word: a thumb of -50
        // travels as 0xFFCE and has to be read back as a signed value.
        SendMessageA(dialog_, WM_HSCROLL, MAKEWPARAM(code, thumb),
                     reinterpret_cast<LPARAM>(Item(id)));
    }
    std::string Text(int id) override
    {
        char text[256] = "";
        SendMessageA(Item(id), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
        return text;
    }
    void ScrollState(int id, int* minimum, int* maximum, int* position) override
    {
        SendMessageA(Item(id), SBM_GETRANGE, reinterpret_cast<WPARAM>(minimum),
                     reinterpret_cast<LPARAM>(maximum));
        *position = int(SendMessageA(Item(id), SBM_GETPOS, 0, 0));
    }
    bool Checked(int id) override
    {
        return SendMessageA(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    WindowRect Rect() override
    {
        RECT rect;
        GetWindowRect(dialog_, &rect);
        return WindowRect{rect.left, rect.top, rect.right, rect.bottom};
    }
    PlacementMetrics Metrics() override
    {
        // For a popup dialog GetParent gives the owner window. Without one, the desktop window is
        // the reference to centre over.
        HWND reference = GetParent(dialog_);
        if (reference == nullptr)
            reference = GetDesktopWindow();
        RECT client;
        GetClientRect(reference, &client);
        POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
        // Client coordinates start at 0, 0 inside their own window, while Rect works in screen
        // coordinates, so both corners are mapped to the screen first.
        MapWindowPoints(reference, nullptr, corners, 2);
        const WindowRect window = Rect();
        return PlacementMetrics{WindowRect{corners[0].x, corners[0].y, corners[1].x, corners[1].y},
                                window.right - window.left,
                                window.bottom - window.top,
                                (GetWindowLongA(dialog_, GWL_STYLE) & WS_SYSMENU) != 0,
                                GetSystemMetrics(SM_CXSIZE),
                                GetSystemMetrics(SM_CXSCREEN),
                                GetSystemMetrics(SM_CYSCREEN)};
    }

private:
    HWND Item(int id) { return GetDlgItem(dialog_, id); }
    // A key press reaches the dialog through its message loop, which turns
    // Enter into the default button and Esc into Cancel.
    void PressKey(WPARAM key)
    {
        // Posted, not sent: a sent message goes straight to the window procedure and skips the
        // message loop that translates the key.
        PostMessageA(dialog_, WM_KEYDOWN, key, 1);
        PostMessageA(dialog_, WM_KEYUP, key, 0xC0000001);
        // Posting returns at once. Without this wait PlayOn could find the closing dialog still
        // open and play the next dialog's steps on it.
        WaitFor([this] { return !IsOpen(); }, 2000);
    }
    HWND dialog_;
};

HWND OpenDialog()
{
    const std::vector<HWND> dialogs = VisibleProcessDialogs();
    return dialogs.empty() ? nullptr : dialogs.front();
}

// The Help button starts the system's help viewer in a process of its own;
// a test closes it again like every other window it opened.
void CloseHelpViewers()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32 entry;
    // Process32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (_stricmp(entry.szExeFile, "winhlp32.exe") != 0 &&
            _stricmp(entry.szExeFile, "winhelp.exe") != 0)
            continue;
        HANDLE viewer = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (viewer != nullptr) {
            TerminateProcess(viewer, 0);
            // TerminateProcess only starts the ending, so this waits up to five seconds for the
            // viewer to be gone.
            WaitForSingleObject(viewer, 5000);
            CloseHandle(viewer);
        }
    }
    CloseHandle(snapshot);
}

} // namespace

bool HelpRequestsVisible()
{
    return false;
}

// Runs openDialogs on the calling thread, where the modal dialogs block, and plays the steps from
// the watcher. The player needs no lock: the watcher alone uses it until join, and this thread
// reads it only afterwards.
ScenarioOutcome PlayScenario(const std::vector<Step>& steps,
                             const std::function<void()>& openDialogs)
{
    ModuleDialogsDriven driven;
    ScenarioPlayer player(steps);
    std::atomic<bool> finished{false};
    std::thread watcher([&] {
        // The limit covers the whole scenario, not one dialog. Past it no more steps are played,
        // and a dialog found open is sent a cancel so that openDialogs can return.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!finished) {
            HWND dialog = OpenDialog();
            if (dialog == nullptr) {
                Sleep(10);
                continue;
            }
            Win32Surface surface(dialog);
            if (std::chrono::steady_clock::now() > deadline) {
                player.Fail("the scenario took too long");
            } else {
                player.PlayOn(surface);
            }
            if (surface.IsOpen()) {
                // Nothing is left waiting for a person.
                player.Fail("a dialog was left open: " + surface.Caption());
                SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            }
            // Waits for the handle itself to go before searching again, so that the next search
            // does not pick up the same dialog while it is closing.
            WaitFor([dialog] { return !IsWindow(dialog); }, 5000);
        }
    });
    openDialogs();
    // Set only once openDialogs has returned; the watcher then leaves its loop, and after join its
    // failures can be read.
    finished = true;
    watcher.join();
    CloseHelpViewers();
    ScenarioOutcome outcome;
    outcome.failures = player.Failures();
    if (!player.Done())
        outcome.failures.push_back("not every step was played");
    return outcome;
}

#else

#include "desktop/dialogs.h"

namespace {

// The stand-in's dialog, as its agent handles it.
class NativeSurface : public DialogSurface {
public:
    NativeSurface(desktop::Dialog& dialog, const desktop::DesktopMetrics& metrics)
        : dialog_(dialog), metrics_(metrics)
    {
    }

    bool IsOpen() override { return dialog_.IsOpen(); }
    std::string Caption() override { return dialog_.Caption(); }
    void Type(int id, const std::string& text) override { dialog_.Type(id, text); }
    void Leave() override { dialog_.Leave(); }
    void Click(int id) override { dialog_.Click(id); }
    void Enter() override { dialog_.PressEnter(); }
    void Escape() override { dialog_.PressEscape(); }
    void Scroll(int id, unsigned code, int thumb) override { dialog_.Scroll(id, code, thumb); }
    std::string Text(int id) override { return dialog_.Text(id); }
    void ScrollState(int id, int* minimum, int* maximum, int* position) override
    {
        const desktop::ScrollState state = dialog_.ScrollBar(id);
        *minimum = state.minimum;
        *maximum = state.maximum;
        *position = state.position;
    }
    bool Checked(int id) override { return dialog_.IsChecked(id); }
    WindowRect Rect() override
    {
        const desktop::Rect rect = dialog_.WindowRect();
        return WindowRect{rect.left, rect.top, rect.right, rect.bottom};
    }
    PlacementMetrics Metrics() override
    {
        const WindowRect window = Rect();
        const desktop::Rect reference = desktop::ClientRectOnScreen(dialog_.Owner());
        return PlacementMetrics{
            WindowRect{reference.left, reference.top, reference.right, reference.bottom},
            window.right - window.left,
            window.bottom - window.top,
            (dialog_.Style() & kWsSysMenu) != 0,
            metrics_.captionButtonWidth,
            metrics_.screenWidth,
            metrics_.screenHeight};
    }

private:
    desktop::Dialog& dialog_;
    desktop::DesktopMetrics metrics_;
};

// The host window's client area is 800 x 600 at 100, 50 on a 1024 x 768
// screen.
class ScenarioAgent : public desktop::DialogAgent {
public:
    explicit ScenarioAgent(ScenarioPlayer& player) : player_(player)
    {
        metrics_.hostClient = desktop::Rect{100, 50, 900, 650};
    }
    // The whole play for one dialog happens inside this call, and the player keeps its place for
    // the next dialog.
    void OnDialogOpen(desktop::Dialog& dialog) override
    {
        NativeSurface surface(dialog, metrics_);
        player_.PlayOn(surface);
        if (dialog.IsOpen())
            player_.Fail("a dialog was left open: " + dialog.Caption());
    }
    // Keeps the requests in order of arrival; the path goes into a string of its own, so the
    // record does not depend on the caller's buffer.
    bool OnHelp(intptr_t, const char* path, unsigned command, uintptr_t data) override
    {
        helpRequests.push_back(HelpRequest{path, command, data});
        return true;
    }
    desktop::DesktopMetrics Metrics() override { return metrics_; }

    std::vector<HelpRequest> helpRequests;

private:
    ScenarioPlayer& player_;
    desktop::DesktopMetrics metrics_;
};

} // namespace

bool HelpRequestsVisible()
{
    return true;
}

ScenarioOutcome PlayScenario(const std::vector<Step>& steps,
                             const std::function<void()>& openDialogs)
{
    ScenarioPlayer player(steps);
    ScenarioAgent agent(player);
    // The agent is a local object, so the previous one has to be put back before returning, or the
    // desktop would keep a pointer to a destroyed agent.
    desktop::DialogAgent* previous = desktop::InstallDialogAgent(&agent);
    openDialogs();
    desktop::InstallDialogAgent(previous);
    ScenarioOutcome outcome;
    outcome.failures = player.Failures();
    if (!player.Done())
        outcome.failures.push_back("not every step was played");
    outcome.helpRequests = agent.helpRequests;
    return outcome;
}

#endif
