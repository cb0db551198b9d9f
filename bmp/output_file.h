// The output file: where the bitmap goes (the Save dialog), and the file's
// life from its creation at Start to its closing at Finish.
#pragma once

#include <stdint.h>

#include "api/export_api.h"
#include "platform/platform.h"

// An open output file; 0 when there is none.
typedef FileHandle OutputFileHandle;

// The path lives in `filename` from its second byte on: 255 bytes, so a path
// of at most 254 characters and its terminator.
enum { kOutputPathBytes = kExportFilenameBytes - 1 };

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
// `destination` (kOutputPathBytes bytes); userCanceledErr when the user
// cancels, the dialog cannot be shown, or the chosen path does not fit
// `destination`, which then stays as it was.
OSErr ChooseOutputPath(intptr_t owner, char* destination);

// Deletes any file at the path chosen in `record`, creates it anew and opens
// it for exclusive writing into `*file`: noErr, or openErr.
OSErr OpenOutputFile(const ExportRecord* record, OutputFileHandle* file);

// Closes `*file` if one is open (and sets it to 0), deletes the file at the
// chosen path when `result` is an error, and clears the record's `dirty`.
void CloseOutputFile(ExportRecord* record, OutputFileHandle* file, OSErr result);

// The chosen path in the record's `filename`, or null when the field holds
// no terminated path.
const char* ChosenOutputPath(const ExportRecord* record);
