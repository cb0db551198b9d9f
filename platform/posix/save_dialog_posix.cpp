/*
 * Hands a Save request to the desktop dialog, and separately cuts a path down to its directory
 * part. The splitting works on the text alone and does not look at the file system.
 */
#include <string.h>

#include "desktop/desktop.h"
#include "platform/platform.h"

bool ShowSaveDialog(const SaveDialogSettings* settings)
{
    // Filled field by field, so a setting added to SaveDialogSettings needs its own line here to
    // reach the dialog.
    desktop::SaveFileRequest request;
    request.owner = settings->owner;
    request.filter = settings->filter;
    request.filterIndex = settings->filterIndex;
    request.initialDirectory = settings->initialDirectory;
    request.defaultExtension = settings->defaultExtension;
    request.flags = settings->flags;
    request.file = settings->file;
    request.fileSize = settings->fileSize;
    return desktop::GetSaveFileName(&request);
}

// Terminates the copy even when it is cut; a toSize of 0 writes nothing.
static void CopyCut(char* to, size_t toSize, const char* from, size_t length)
{
    if (toSize == 0)
        return;
    if (length > toSize - 1)
        length = toSize - 1;
    memcpy(to, from, length);
    to[length] = '\0';
}

void SplitDriveAndDirectory(const char* path, char* drive, size_t driveSize, char* directory,
                            size_t directorySize)
{
    // POSIX paths have no drive; the directory runs to the last '/'.
    CopyCut(drive, driveSize, "", 0);
    const char* lastSeparator = strrchr(path, '/');
    // The added 1 keeps the separator: "/home/a.txt" gives 6 characters, "/home/".
    const size_t length = lastSeparator == nullptr ? 0 : size_t(lastSeparator - path) + 1;
    CopyCut(directory, directorySize, path, length);
}
