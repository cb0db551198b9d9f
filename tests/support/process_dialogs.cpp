/*
 * Finds the process's dialogs by walking all top-level windows with a callback, which appends each
 * match to a vector whose address travels in the callback's LPARAM.
 */
#include "tests/support/process_dialogs.h"

#if defined(_WIN32)

#include <string.h>

namespace {

BOOL CALLBACK CollectDialog(HWND window, LPARAM parameter)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[32] = "";
    if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
        GetClassNameA(window, className, sizeof className) && strcmp(className, "#32770") == 0)
        reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(window);
    // TRUE keeps the enumeration going; FALSE would end it at this window.
    return TRUE;
}

} // namespace

std::vector<HWND> VisibleProcessDialogs()
{
    std::vector<HWND> dialogs;
    EnumWindows(&CollectDialog, reinterpret_cast<LPARAM>(&dialogs));
    return dialogs;
}

#endif
