/*
 * Records each message box and answers it with OK, in one of two ways. On Windows a thread polls
 * for dialogs of this process, reads a box through its child windows, stores what it found and
 * then presses OK. Elsewhere the recorder installs itself as the desktop's agent, is called
 * directly for each box, and passes Save dialog questions on to the agent it replaced. Both keep
 * the boxes under a mutex, and Boxes() hands out a copy.
 */
#include "tests/support/message_boxes.h"
#include "tests/support/module_dialogs.h"

#include <mutex>

#if defined(_WIN32)

#include <windows.h>

#include "tests/support/process_dialogs.h"

#include <string.h>
#include <strings.h>

#include <atomic>
#include <thread>

// A thread that looks for dialog windows of this process, reads the box's
// caption, text, icon and buttons, and presses OK.
struct MessageBoxRecorder::Watch {
    // Guards `boxes`, which the watching thread appends to while a test may be reading it through
    // Boxes().
    mutable std::mutex mutex;
    std::vector<ShownMessageBox> boxes;
    std::atomic<bool> stop{false};
    std::thread thread;

    // The first dialog of this process that is not one of the module's own.
    static HWND FindBox()
    {
        for (HWND window : VisibleProcessDialogs())
            if (!IsModuleDialogWindow(window))
                return window;
        return nullptr;
    }

    struct Contents {
        ShownMessageBox box;
        int buttons = 0;
        int entryFields = 0; // edit boxes and scroll bars: a form, not a message box
        bool okButton = false;
        bool errorIcon = false;
    };

    // Called by EnumChildWindows for each child in turn; the findings add up in the Contents
    // passed as the parameter, and TRUE keeps the enumeration going.
    static BOOL CALLBACK ReadChild(HWND child, LPARAM parameter)
    {
        auto& contents = *reinterpret_cast<Contents*>(parameter);
        char className[32] = "";
        char text[512] = "";
        GetClassNameA(child, className, sizeof className);
        GetWindowTextA(child, text, sizeof text);
        const LONG style = GetWindowLongA(child, GWL_STYLE);
        if (strcasecmp(className, "Edit") == 0 || strcasecmp(className, "ScrollBar") == 0) {
            ++contents.entryFields;
        } else if (strcmp(className, "Button") == 0) {
            ++contents.buttons;
            contents.okButton = contents.okButton || GetDlgCtrlID(child) == IDOK;
        } else if (strcmp(className, "Static") == 0) {
            if ((style & SS_TYPEMASK) == SS_ICON) {
                HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
                // LoadIcon gives the shared handle of a system icon, so comparing handles is
                // enough to recognise the error icon.
                contents.errorIcon = icon != nullptr && icon == LoadIcon(nullptr, IDI_HAND);
            } else if (text[0] != '\0') {
                contents.box.text = text;
            }
        }
        return TRUE;
    }

    void Run()
    {
        while (!stop) {
            const HWND window = FindBox();
            if (window == nullptr) {
                Sleep(20);
                continue;
            }
            Contents contents;
            char caption[256] = "";
            GetWindowTextA(window, caption, sizeof caption);
            contents.box.caption = caption;
            contents.box.hasOwner = GetWindow(window, GW_OWNER) != nullptr;
            EnumChildWindows(window, &ReadChild, reinterpret_cast<LPARAM>(&contents));
            // A window still being built (or a form) shows no buttons, no
            // caption and text yet, or entry fields: look again later.
            if (contents.buttons == 0 || contents.entryFields > 0 ||
                (contents.box.caption.empty() && contents.box.text.empty())) {
                Sleep(10);
                continue;
            }
            // The style is worked out from what is on screen: a single button with the id IDOK
            // gives MB_OK, any other set gives MB_OKCANCEL. An error box with just OK thus becomes
            // MB_ICONERROR | MB_OK.
            contents.box.style =
                (contents.errorIcon ? MB_ICONERROR : 0) |
                (contents.buttons == 1 && contents.okButton ? MB_OK : MB_OKCANCEL);
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Stored before OK is pressed, so that once the module's call returns, the box is
                // already in the list.
                boxes.push_back(contents.box);
            }
            SendMessageA(window, WM_COMMAND, IDOK, 0);
            // Waits until the window is gone; otherwise the next round could find the same box and
            // record it twice.
            while (!stop && IsWindow(window))
                Sleep(10);
        }
    }
};

MessageBoxRecorder::MessageBoxRecorder() : watch_(new Watch)
{
    watch_->thread = std::thread([this] { watch_->Run(); });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    watch_->stop = true;
    // The thread uses the Watch, so it must have ended before watch_ is freed; destroying a thread
    // that is still joinable would also end the program.
    watch_->thread.join();
}

#else

#include "desktop/desktop.h"

struct MessageBoxRecorder::Watch : desktop::Agent {
    mutable std::mutex mutex;
    std::vector<ShownMessageBox> boxes;
    desktop::Agent* previous = nullptr;

    // Answers at once, without showing anything; the owner is kept only as whether there was one.
    int MessageBox(intptr_t owner, const char* text, const char* caption, unsigned style) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        boxes.push_back(ShownMessageBox{text, caption, style, owner != 0});
        return 1; // OK
    }

    // The Save dialog's questions go to whoever answered them before.
    bool TypeSaveFileName(const desktop::SaveFileRequest& request, std::string* typed) override
    {
        return previous->TypeSaveFileName(request, typed);
    }
    bool ConfirmOverwrite(const char* path) override { return previous->ConfirmOverwrite(path); }
    void SaveFileRefused(desktop::SaveRefusal reason, const char* path) override
    {
        previous->SaveFileRefused(reason, path);
    }
};

MessageBoxRecorder::MessageBoxRecorder() : watch_(new Watch)
{
    // The agent in place until now is kept, both to answer the Save dialog's questions and to be
    // put back at the end.
    watch_->previous = desktop::InstallAgent(watch_.get());
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    // Done before watch_ is freed, so the desktop is not left pointing at a destroyed agent.
    // Recorders that overlap must end in the reverse order of their creation.
    desktop::InstallAgent(watch_->previous);
}

#endif

std::vector<ShownMessageBox> MessageBoxRecorder::Boxes() const
{
    // The lock is held until the returned copy has been made.
    std::lock_guard<std::mutex> lock(watch_->mutex);
    return watch_->boxes;
}
