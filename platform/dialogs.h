// The dialog and control primitives the module's dialog procedures use: a
// modal dialog run from a template of the module's resources, the controls'
// text, scroll-bar, check and radio state, window placement and system
// metrics, and help.  platform/win32 calls the window system;
// platform/posix the desktop stand-in's dialog manager.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"
#include "resources/window_system.h"

// A window: the system's window handle; 0 is none.
typedef intptr_t WindowHandle;

// The dialog procedure's calling convention is the window system's.
#if defined(_WIN32)
#define DIALOG_CALL __stdcall
#else
#define DIALOG_CALL
#endif

// A dialog procedure: true (non-zero) for a message it handled.
typedef intptr_t(DIALOG_CALL* DialogProcedure)(WindowHandle dialog, unsigned message,
                                               uintptr_t wParam, intptr_t lParam);

inline unsigned LowWord(uintptr_t value)
{
    return unsigned(value & 0xFFFF);
}
inline unsigned HighWord(uintptr_t value)
{
    return unsigned((value >> 16) & 0xFFFF);
}
inline uintptr_t MakeWordPair(unsigned low, unsigned high)
{
    return uintptr_t((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}

struct WindowRect {
    int32_t left, top, right, bottom;
};

// Runs dialog `templateId` of `module`'s resources modally, owned by `owner`,
// with `procedure` and the creation parameter `parameter` (the lParam of
// WM_INITDIALOG).  Returns what the procedure passed to EndModalDialog, or
// -1 when the dialog cannot be created.
intptr_t RunModalDialog(ModuleHandle module, int templateId, WindowHandle owner,
                        DialogProcedure procedure, intptr_t parameter);
void EndModalDialog(WindowHandle dialog, intptr_t result);

WindowHandle GetDialogItem(WindowHandle dialog, int itemId);
// Copies at most bufferSize - 1 characters and a terminator; the count copied.
int GetDialogItemText(WindowHandle dialog, int itemId, char* buffer, int bufferSize);
void SetDialogItemText(WindowHandle dialog, int itemId, const char* text);

void GetScrollBarRange(WindowHandle scrollBar, int* minimum, int* maximum);
// The bar keeps its position inside the new range.
void SetScrollBarRange(WindowHandle scrollBar, int minimum, int maximum, bool redraw);
int GetScrollBarPosition(WindowHandle scrollBar);
void SetScrollBarPosition(WindowHandle scrollBar, int position, bool redraw);

// Checks radio button `checkedId` and clears the others of firstId..lastId.
void CheckRadioButtonInRange(WindowHandle dialog, int firstId, int lastId, int checkedId);
void SetDialogButtonChecked(WindowHandle dialog, int buttonId, bool checked);
bool IsDialogButtonChecked(WindowHandle dialog, int buttonId);

int GetSystemMetric(int index);
// The window's parent (a dialog's owner), or 0.
WindowHandle GetParentWindow(WindowHandle window);
WindowHandle GetDesktopWindowHandle();
uint32_t GetWindowStyle(WindowHandle window);
// The client area, in screen coordinates.
WindowRect GetClientRectOnScreen(WindowHandle window);
WindowRect GetWindowRectangle(WindowHandle window);
// Moves the window, keeping its size and its place in the stacking order.
void MoveWindowTo(WindowHandle window, int x, int y);

// Asks the help viewer to show `path`; false when the request cannot be made.
bool ShowHelp(WindowHandle owner, const char* path, unsigned command, uintptr_t data);
