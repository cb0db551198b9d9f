// The desktop's dialog manager: modal dialogs built from templates, with
// controls that keep real state (edit text, scroll-bar range and position,
// check and radio state, the focus), and the message protocol a dialog
// procedure expects: WM_INITDIALOG, WM_COMMAND with the buttons' and the edit
// boxes' notifications (EN_KILLFOCUS when the focus leaves an edit box), and
// WM_HSCROLL.  While a dialog is open, the installed DialogAgent acts on it
// as a person at the screen would.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "desktop/desktop.h"

namespace desktop {

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// What the screen looks like: its size, the width of a caption button
// (SM_CXSIZE), how dialog units become pixels, the frame around a dialog,
// and where the host's window has its client area.
struct DesktopMetrics {
    int screenWidth = 1024;
    int screenHeight = 768;
    int captionButtonWidth = 18;
    int captionHeight = 18;
    int frameWidth = 3;
    int baseUnitX = 6;  // pixels per 4 horizontal dialog units
    int baseUnitY = 13; // pixels per 8 vertical dialog units
    Rect hostClient{0, 0, 1024, 768};
};

struct ControlSpec {
    int id;
    std::string className;
    uint32_t style;
    std::string text;
    int x, y, cx, cy; // dialog units
};

struct DialogSpec {
    int id;
    uint32_t style;
    std::string caption;
    int x, y, cx, cy; // dialog units
    std::vector<ControlSpec> controls;
};

typedef intptr_t (*DialogProc)(intptr_t dialog, unsigned message, uintptr_t wParam,
                               intptr_t lParam);

struct ScrollState {
    int minimum = 0, maximum = 0, position = 0;
};

struct DialogState;

// An open dialog, as the agent sees and handles it.  Every action sends the
// messages the window system would send for it; actions on a dialog that has
// ended do nothing.
class DESKTOP_API Dialog {
public:
    explicit Dialog(DialogState* state) : state_(state) {}

    int TemplateId() const;
    std::string Caption() const;
    uint32_t Style() const;
    Rect WindowRect() const; // on the screen, in pixels
    bool IsOpen() const;
    intptr_t Owner() const;
    bool HasControl(int id) const;
    std::vector<int> ControlIds() const; // template order; -1 for controls without an id
    int FocusedControl() const;          // 0 when no control has the focus

    std::string Text(int id) const;
    // The texts of all controls, in template order (as ControlIds): the way
    // to read static texts that share the id -1.
    std::vector<std::string> Texts() const;
    ScrollState ScrollBar(int id) const;
    bool IsChecked(int id) const;

    // Gives edit box `id` the focus and replaces its text; the value takes
    // effect when the focus leaves the box.
    void Type(int id, const std::string& text);
    // Moves the focus to the next tab stop, as the Tab key does.
    void Leave();
    void Focus(int id);
    // A mouse click on a button: the button takes the focus, an auto check
    // box toggles, an auto radio button checks itself and clears the others
    // of its group, and the dialog is told.
    void Click(int id);
    void PressEnter();  // the default push button
    void PressEscape(); // Cancel
    // A request from scroll bar `id`: one of the SB_ codes, and the thumb
    // position for SB_THUMBPOSITION and SB_THUMBTRACK.
    void Scroll(int id, unsigned code, int thumb = 0);

private:
    DialogState* state_;
};

// The party at the screen for dialogs; installed apart from the Agent.
class DESKTOP_API DialogAgent {
public:
    virtual ~DialogAgent();
    // A modal dialog is open: act on it.  If it is still open when this
    // returns, the desktop presses Esc (and ends it with 2 if that does not
    // close it).  The default presses Enter: nobody is there to change
    // anything, so the dialog is taken as it stands.
    virtual void OnDialogOpen(Dialog& dialog);
    // A help request; false when the help cannot be shown.  The default
    // writes the request to standard error and reports success.
    virtual bool OnHelp(intptr_t owner, const char* path, unsigned command, uintptr_t data);
    // The screen the dialogs are placed on.
    virtual DesktopMetrics Metrics();
};

// Installs the dialog agent (null restores the default one); returns the one
// it replaces.
DESKTOP_API DialogAgent* InstallDialogAgent(DialogAgent* agent);

// ---- The window system's side, for the platform layer ----------------------

// Runs a modal dialog; returns the value given to EndDialog.
DESKTOP_API intptr_t RunDialog(const DialogSpec& spec, intptr_t owner, DialogProc procedure,
                               intptr_t parameter);
DESKTOP_API void EndDialog(intptr_t dialog, intptr_t result);
DESKTOP_API intptr_t DialogItem(intptr_t dialog, int id);
DESKTOP_API int GetItemText(intptr_t dialog, int id, char* buffer, int bufferSize);
DESKTOP_API void SetItemText(intptr_t dialog, int id, const char* text);
DESKTOP_API ScrollState GetScrollState(intptr_t scrollBar);
DESKTOP_API void SetScrollRange(intptr_t scrollBar, int minimum, int maximum);
DESKTOP_API void SetScrollPosition(intptr_t scrollBar, int position);
DESKTOP_API void CheckRadioButtons(intptr_t dialog, int firstId, int lastId, int checkedId);
DESKTOP_API void SetButtonChecked(intptr_t dialog, int id, bool checked);
DESKTOP_API bool IsButtonChecked(intptr_t dialog, int id);
DESKTOP_API int SystemMetric(int index);
DESKTOP_API intptr_t ParentWindow(intptr_t window);
DESKTOP_API intptr_t DesktopWindow();
DESKTOP_API uint32_t WindowStyle(intptr_t window);
DESKTOP_API Rect ClientRectOnScreen(intptr_t window);
DESKTOP_API Rect WindowRectOnScreen(intptr_t window);
DESKTOP_API void MoveWindow(intptr_t window, int x, int y);
DESKTOP_API bool ShowHelp(intptr_t owner, const char* path, unsigned command, uintptr_t data);

} // namespace desktop
