#include "hosts/win32host/dialog_driver.h"

#include <stdio.h>
#include <windows.h>

#include <utility>

#include "tests/support/process_dialogs.h"
#include "resources/resource_ids.h"

namespace {

// The file name box of the system's Save dialog: a combo box in the
// Explorer-style dialog, an edit box in the older one.
constexpr int kFileNameCombo = 0x47C;
constexpr int kFileNameEdit = 0x480;

struct DialogWindows {
    HWND saveDialog = nullptr;
    HWND messageBox = nullptr;
};

HWND FileNameBox(HWND dialog)
{
    HWND box = GetDlgItem(dialog, kFileNameCombo);
    return box != nullptr ? box : GetDlgItem(dialog, kFileNameEdit);
}

DialogWindows FindDialogs()
{
    DialogWindows found;
    for (HWND window : VisibleProcessDialogs()) {
        if (FileNameBox(window) != nullptr)
            found.saveDialog = window;
        else if (found.messageBox == nullptr)
            found.messageBox = window;
    }
    return found;
}

BOOL CALLBACK CollectStaticText(HWND child, LPARAM parameter)
{
    char className[32] = "";
    char text[512] = "";
    GetClassNameA(child, className, sizeof className);
    GetWindowTextA(child, text, sizeof text);
    auto* collected = reinterpret_cast<std::string*>(parameter);
    if (strcmp(className, "Static") == 0 && text[0] != '\0') {
        if (!collected->empty())
            *collected += ' ';
        *collected += text;
    }
    return TRUE;
}

BOOL CALLBACK CountInputControls(HWND child, LPARAM parameter)
{
    char className[32] = "";
    GetClassNameA(child, className, sizeof className);
    if (strcmp(className, "Edit") == 0 || strcmp(className, "ScrollBar") == 0)
        ++*reinterpret_cast<int*>(parameter);
    return TRUE;
}

std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

void Press(HWND dialog, int button)
{
    // Posted, not sent: the dialog may open a question of its own while it
    // handles the press, and this thread must be free to answer it.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

// Waits up to `milliseconds` for `window` to go away or a message box to
// appear above it.
void WaitForChange(HWND window, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (!IsWindow(window) || !IsWindowVisible(window))
            return;
        const DialogWindows now = FindDialogs();
        if (now.messageBox != nullptr && now.messageBox != window)
            return;
        Sleep(10);
    }
}

// The module's options dialog, driven from this thread with messages the
// dialog's thread handles itself.
class Win32OptionsForm : public OptionsForm {
public:
    explicit Win32OptionsForm(HWND dialog) : dialog_(dialog) {}
    // Only the Advanced form has a display gamma.
    bool IsAdvanced() override { return HasControl(IDC_DISPLAY_GAMMA_EDIT); }
    bool IsOpen() override { return IsWindow(dialog_) && IsWindowVisible(dialog_); }
    bool HasControl(int id) override { return Item(id) != nullptr; }
    void Type(int id, const std::string& text) override
    {
        SendMessageA(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
        SendMessageA(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    void Leave() override { SendMessageA(dialog_, WM_NEXTDLGCTL, 0, FALSE); }
    void Click(int id) override { SendMessageA(Item(id), BM_CLICK, 0, 0); }
    std::string Text(int id) override
    {
        char text[256] = "";
        SendMessageA(Item(id), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
        return text;
    }
    bool IsChecked(int id) override
    {
        return SendMessageA(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    void ScrollRange(int id, int* minimum, int* maximum) override
    {
        SendMessageA(Item(id), SBM_GETRANGE, reinterpret_cast<WPARAM>(minimum),
                     reinterpret_cast<LPARAM>(maximum));
    }

private:
    HWND Item(int id) { return GetDlgItem(dialog_, id); }
    HWND dialog_;
};

} // namespace

DialogDriver::DialogDriver(std::string outputPath, bool replaceExisting, DialogRequests options,
                           int lingerMs)
    : outputPath_(std::move(outputPath)), replaceExisting_(replaceExisting), lingerMs_(lingerMs),
      options_(std::move(options)), startTicks_(GetTickCount())
{
    thread_ = std::thread([this] { Run(); });
}

DialogDriver::~DialogDriver()
{
    stop_ = true;
    thread_.join();
}

std::vector<std::string> DialogDriver::Events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void DialogDriver::Note(const std::string& event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    fprintf(stderr, "win32host: %lu ms: %s\n", GetTickCount() - startTicks_, event.c_str());
}

void DialogDriver::AnswerMessageBox(void* handle)
{
    HWND window = static_cast<HWND>(handle);
    char caption[256] = "";
    GetWindowTextA(window, caption, sizeof caption);
    std::string text;
    EnumChildWindows(window, &CollectStaticText, reinterpret_cast<LPARAM>(&text));
    if (GetDlgItem(window, IDC_COLOR_COUNT_EDIT) != nullptr) {
        AnswerOptionsDialog(window, caption);
        return;
    }
    // A question with Yes and No asks whether to replace the file.
    const bool question = GetDlgItem(window, IDYES) != nullptr;
    const int button = !question ? IDOK : replaceExisting_ ? IDYES : IDNO;
    // Any other dialog with input controls is accepted as it stands.
    int inputs = 0;
    EnumChildWindows(window, &CountInputControls, reinterpret_cast<LPARAM>(&inputs));
    Note(std::string(inputs > 0 ? "dialog: " : "message box: ") + caption + ": " + OneLine(text) +
         (question ? (button == IDYES ? " -> Yes" : " -> No") : " -> OK"));
    Press(window, button);
    WaitForChange(window, 5000);
    // After a Yes the Save dialog behind the box closes in turn: give it time,
    // so that it is not taken for a dialog shown again.
    const DialogWindows after = FindDialogs();
    if (button == IDYES && after.saveDialog != nullptr)
        WaitForChange(after.saveDialog, 5000);
}

// The options player leaves the form with OK, or with the button that opens
// the other form, which the next round finds.
void DialogDriver::AnswerOptionsDialog(void* handle, const std::string& caption)
{
    HWND window = static_cast<HWND>(handle);
    if (lingerMs_ > 0) {
        // Said at once, for whoever waits to take the picture.
        fprintf(stderr, "lingering on %s\n", caption.c_str());
        fflush(stderr);
        Sleep(DWORD(lingerMs_));
    }
    Win32OptionsForm form(window);
    const bool wasOk = options_.leftWithOk();
    options_.PlayOn(form);
    for (; optionNotes_ < options_.notes().size(); ++optionNotes_)
        Note("options: " + options_.notes()[optionNotes_]);
    Note("dialog: " + caption + " -> " +
         (options_.leftWithOk() && !wasOk ? std::string("OK") : "the other form"));
    WaitForChange(window, 5000);
}

void DialogDriver::AnswerSaveDialog(void* handle)
{
    HWND window = static_cast<HWND>(handle);
    if (typed_) {
        // Shown again after a refusal or a declined replacement: give up.
        Note("save dialog: shown again -> Cancel");
        Press(window, IDCANCEL);
        WaitForChange(window, 5000);
        return;
    }
    typed_ = true;
    SetWindowTextA(FileNameBox(window), outputPath_.c_str());
    Note("save dialog: typed " + outputPath_ + " -> Save");
    Press(window, IDOK);
    WaitForChange(window, 5000);
}

void DialogDriver::Run()
{
    while (!stop_) {
        const DialogWindows found = FindDialogs();
        if (found.messageBox != nullptr)
            AnswerMessageBox(found.messageBox);
        else if (found.saveDialog != nullptr)
            AnswerSaveDialog(found.saveDialog);
        else
            for (int paused = 0; paused < pauseMs_ && !stop_; paused += 20)
                Sleep(20);
    }
}
