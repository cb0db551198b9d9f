/*
 * Prepares and shows the Save dialog and hands the chosen path back to the caller.
 * ChooseOutputPath keeps a SaveDialog on its stack, PrepareSaveDialog fills its buffers and points
 * the settings at them, and the path is copied out only when it fits. The old destination supplies
 * just the starting directory.
 */
#include "dialogs/save_dialog.h"

#include <stdio.h>
#include <string.h>

void BuildSaveFilter(char filter[sizeof kSaveFilterSource])
{
    memcpy(filter, kSaveFilterSource, sizeof kSaveFilterSource);
    const size_t length = sizeof kSaveFilterSource - 1;
    const char separator = filter[length - 1];
    // Each separator becomes a zero and the index moves on, so the loop ends only at the array's
    // own terminator. The two zeros at the end close the filter list.
    for (size_t i = 0; filter[i] != '\0'; ++i) {
        if (filter[i] == separator)
            filter[i] = '\0';
    }
}

void BuildInitialDirectory(const char* path, char initialDirectory[kSaveDialogPathBytes])
{
    char drive[8];
    char directory[kSaveDialogPathBytes];
    SplitDriveAndDirectory(path, drive, sizeof drive, directory, sizeof directory);
    // Joined, cut to the buffer.
    const size_t driveLength = strlen(drive);
    const size_t directoryLength = strnlen(directory, kSaveDialogPathBytes - 1 - driveLength);
    memcpy(initialDirectory, drive, driveLength);
    memcpy(initialDirectory + driveLength, directory, directoryLength);
    const size_t length = driveLength + directoryLength;
    initialDirectory[length] = '\0';
    if (length > 0)
        initialDirectory[length - 1] = '\0'; // the trailing separator
}

// The path a destination field holds, or null when the field has no
// terminator.
static const char* TerminatedPath(const char* field)
{
    return memchr(field, '\0', kExportPathBytes) != nullptr ? field : nullptr;
}

void PrepareSaveDialog(intptr_t owner, const char* destination, SaveDialog* dialog)
{
    BuildSaveFilter(dialog->filter);
    const char* path = TerminatedPath(destination);
    BuildInitialDirectory(path != nullptr ? path : "", dialog->initialDirectory);
    snprintf(dialog->file, sizeof dialog->file, "%s", "*.BMP");

    SaveDialogSettings& settings = dialog->settings;
    memset(&settings, 0, sizeof settings);
    settings.owner = owner;
    settings.instance = moduleInstance;
    // The settings point into the same object's buffers, so a filled SaveDialog must stay where it
    // is and outlive the call that uses it.
    settings.filter = dialog->filter;
    settings.filterIndex = 1;
    settings.file = dialog->file;
    settings.fileSize = sizeof dialog->file;
    settings.initialDirectory = dialog->initialDirectory;
    settings.defaultExtension = "BMP";
    settings.flags = kSaveOverwritePrompt | kSavePathMustExist | kSaveNoReadOnlyReturn;
}

OSErr ChooseOutputPath(intptr_t owner, char* destination)
{
    SaveDialog dialog;
    PrepareSaveDialog(owner, destination, &dialog);
    if (!ShowSaveDialog(&dialog.settings))
        return userCanceledErr;
    // The dialog allows 259 characters but the destination holds 254: a
    // longer path is refused as a cancel rather than cut to another name.
    const size_t length = strnlen(dialog.file, sizeof dialog.file);
    // Below this limit, length + 1 bytes, the terminator among them, fit the destination. A buffer
    // without a terminator gives its full size and is refused as well.
    if (length >= kExportPathBytes)
        return userCanceledErr;
    memcpy(destination, dialog.file, length + 1);
    return noErr;
}
