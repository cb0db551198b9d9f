// The Save dialog that chooses where the bitmap goes, before the options
// dialog at Start.  The chosen path goes into the export record's `filename`
// from its second byte on (kExportPathBytes bytes, terminator included).
#pragma once

#include <stdint.h>

#include "api/export_api.h"
#include "platform/platform.h"

// The Save dialog's file buffer and initial-directory buffer.
enum { kSaveDialogPathBytes = 260 };

// The filter as written, with its last character standing for the zero
// bytes that separate the pairs.
constexpr char kSaveFilterSource[] = "Bitmap Files (*.BMP)|*.BMP|";

// A Save dialog's settings and the buffers they point at.
struct SaveDialog {
    char filter[sizeof kSaveFilterSource];
    char file[kSaveDialogPathBytes];
    char initialDirectory[kSaveDialogPathBytes];
    SaveDialogSettings settings;
};

// Fills `dialog` for choosing the output path: the bitmap filter, "*.BMP" in
// the name box, the directory of the path `destination` holds, "BMP" as the
// default extension, and the overwrite, path-must-exist and no-read-only
// flags.
void PrepareSaveDialog(intptr_t owner, const char* destination, SaveDialog* dialog);

// Every occurrence of the source's last character becomes a zero byte.
void BuildSaveFilter(char filter[sizeof kSaveFilterSource]);

// Drive and directory of `path` joined, without their trailing separator.
void BuildInitialDirectory(const char* path, char initialDirectory[kSaveDialogPathBytes]);

// Shows the Save dialog.  noErr with the chosen path copied to
// `destination` (kExportPathBytes bytes); userCanceledErr when the user
// cancels, the dialog cannot be shown, or the chosen path does not fit
// `destination`, which then stays as it was.
OSErr ChooseOutputPath(intptr_t owner, char* destination);
