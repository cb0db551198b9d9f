// The dialog windows this process shows, as a person at the screen would see
// them: what a Windows host or test looks through to answer a dialog.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#include <vector>

// The visible top-level dialog windows (class "#32770") of this process,
// front to back.
std::vector<HWND> VisibleProcessDialogs();

#endif
