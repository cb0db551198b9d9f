/*
 * Maps the dialog calls onto Win32 calls, casting window handles between the interface's integer
 * form and HWND. A dialog runs inside RunModalDialog, whose procedure can read and set controls
 * through the other functions and ends the run with EndModalDialog. Nothing is stored here between
 * calls.
 */
#include <windows.h>

#include "platform/dialogs.h"

namespace {

// Only the type changes: intptr_t is as wide as a pointer, so no bits are lost and 0 becomes the
// null HWND.
HWND Window(WindowHandle window)
{
    return reinterpret_cast<HWND>(window);
}

} // namespace

// A DialogProcedure has DLGPROC's calling convention and argument sizes.
intptr_t RunModalDialog(ModuleHandle module, int templateId, WindowHandle owner,
                        DialogProcedure procedure, intptr_t parameter)
{
    // An owner that is not a window would make the system refuse the
    // dialog; it is shown without one instead.
    HWND ownerWindow = IsWindow(Window(owner)) ? Window(owner) : nullptr;
    // The system answers 0 for an invalid owner, which a caller could not tell from a procedure's
    // own result of 0; hence the check above.
    return DialogBoxParamA(
        static_cast<HINSTANCE>(module), MAKEINTRESOURCEA(templateId), ownerWindow,
        reinterpret_cast<DLGPROC>(reinterpret_cast<void (*)()>(procedure)), parameter);
}

void EndModalDialog(WindowHandle dialog, intptr_t result)
{
    // EndDialog only marks the dialog for closing, so the rest of the procedure still runs before
    // the window goes away.
    EndDialog(Window(dialog), result);
}

WindowHandle GetDialogItem(WindowHandle dialog, int itemId)
{
    return reinterpret_cast<WindowHandle>(GetDlgItem(Window(dialog), itemId));
}

int GetDialogItemText(WindowHandle dialog, int itemId, char* buffer, int bufferSize)
{
    return int(GetDlgItemTextA(Window(dialog), itemId, buffer, bufferSize));
}

void SetDialogItemText(WindowHandle dialog, int itemId, const char* text)
{
    SetDlgItemTextA(Window(dialog), itemId, text);
}

void GetScrollBarRange(WindowHandle scrollBar, int* minimum, int* maximum)
{
    // SB_CTL says the handle is itself a scroll-bar control, not a window with bars along its
    // edges.
    GetScrollRange(Window(scrollBar), SB_CTL, minimum, maximum);
}

void SetScrollBarRange(WindowHandle scrollBar, int minimum, int maximum, bool redraw)
{
    SetScrollRange(Window(scrollBar), SB_CTL, minimum, maximum, redraw);
}

int GetScrollBarPosition(WindowHandle scrollBar)
{
    return GetScrollPos(Window(scrollBar), SB_CTL);
}

void SetScrollBarPosition(WindowHandle scrollBar, int position, bool redraw)
{
    SetScrollPos(Window(scrollBar), SB_CTL, position, redraw);
}

void CheckRadioButtonInRange(WindowHandle dialog, int firstId, int lastId, int checkedId)
{
    CheckRadioButton(Window(dialog), firstId, lastId, checkedId);
}

void SetDialogButtonChecked(WindowHandle dialog, int buttonId, bool checked)
{
    CheckDlgButton(Window(dialog), buttonId, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool IsDialogButtonChecked(WindowHandle dialog, int buttonId)
{
    // The indeterminate state of a three-state button counts as not checked.
    return IsDlgButtonChecked(Window(dialog), buttonId) == BST_CHECKED;
}

int GetSystemMetric(int index)
{
    return GetSystemMetrics(index);
}

WindowHandle GetParentWindow(WindowHandle window)
{
    return reinterpret_cast<WindowHandle>(GetParent(Window(window)));
}

WindowHandle GetDesktopWindowHandle()
{
    return reinterpret_cast<WindowHandle>(GetDesktopWindow());
}

uint32_t GetWindowStyle(WindowHandle window)
{
    // The system returns a signed value; the conversion keeps the bits, so a style with the top
    // bit set, such as WS_POPUP, is not negative.
    return uint32_t(GetWindowLongA(Window(window), GWL_STYLE));
}

WindowRect GetClientRectOnScreen(WindowHandle window)
{
    // Zeroed because the call's result is not checked.
    RECT client = {0, 0, 0, 0};
    GetClientRect(Window(window), &client);
    // Client coordinates start at 0, 0, so both corners are shifted: a 300 by 200 area at screen
    // position 50, 80 becomes 50, 80, 350, 280.
    POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
    ClientToScreen(Window(window), &corners[0]);
    ClientToScreen(Window(window), &corners[1]);
    return WindowRect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

WindowRect GetWindowRectangle(WindowHandle window)
{
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(Window(window), &rect);
    return WindowRect{rect.left, rect.top, rect.right, rect.bottom};
}

void MoveWindowTo(WindowHandle window, int x, int y)
{
    // The flags make the system ignore the zero size and the null stacking position; without them
    // the window would shrink and come to the top.
    SetWindowPos(Window(window), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

bool ShowHelp(WindowHandle owner, const char* path, unsigned command, uintptr_t data)
{
    return WinHelpA(Window(owner), path, command, data) != FALSE;
}
