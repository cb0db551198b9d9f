/*
 * Shows the Save dialog from the caller's settings and splits a path into drive and directory. The
 * dialog call goes through a replaceable pointer, while the split works on a bounded copy. The two
 * functions share nothing and can be called in either order.
 */
#include <windows.h>

#include <commdlg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
#include "platform/win32/save_dialog_seam.h"

SaveFileNameProc saveFileNameProc = &GetSaveFileNameA;

// False covers both a cancelled dialog and a failed one.
bool ShowSaveDialog(const SaveDialogSettings* settings)
{
    OPENFILENAMEA dialog;
    memset(&dialog, 0, sizeof dialog);
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = reinterpret_cast<HWND>(settings->owner);
    dialog.hInstance = static_cast<HINSTANCE>(settings->instance);
    dialog.lpstrFilter = settings->filter;
    dialog.nFilterIndex = DWORD(settings->filterIndex);
    // Holds the suggested name going in and receives the chosen path, so it must be writable and
    // start with a terminator when nothing is suggested.
    dialog.lpstrFile = settings->file;
    dialog.nMaxFile = settings->fileSize;
    dialog.lpstrInitialDir = settings->initialDirectory;
    dialog.lpstrDefExt = settings->defaultExtension;
    dialog.Flags = settings->flags;
    return saveFileNameProc(&dialog) != 0;
}

void SplitDriveAndDirectory(const char* path, char* drive, size_t driveSize, char* directory,
                            size_t directorySize)
{
    // _splitpath writes up to its fixed maximums; the caller's buffers may
    // be smaller, so the parts are split here and copied cut to size.
    char pathCopy[_MAX_PATH];
    // Stops at 259 characters, leaving the last byte for the terminator.
    const size_t length = strnlen(path, sizeof pathCopy - 1);
    memcpy(pathCopy, path, length);
    pathCopy[length] = '\0';
    char driveTemp[_MAX_DRIVE], directoryTemp[_MAX_DIR];
    _splitpath(pathCopy, driveTemp, directoryTemp, nullptr, nullptr);
    snprintf(drive, driveSize, "%s", driveTemp);
    snprintf(directory, directorySize, "%s", directoryTemp);
}
