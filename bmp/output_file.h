// The output file: the file's life from Start to Finish (the Save dialog that
// chooses its path is dialogs/save_dialog.h).  The bitmap is written into a new file beside
// the chosen one, which takes the chosen file's place at Finish only when
// the export succeeded: a failed or cancelled export leaves the chosen path
// as it was, the old file byte for byte or no file at all.
#pragma once

#include <stdint.h>

#include "api/export_api.h"
#include "platform/platform.h"

// An open file the bitmap is written through; 0 when there is none.
typedef FileHandle OutputFileHandle;

// Room for the new file's path: the chosen path's directory and a name of
// its own.
enum { kNewFilePathBytes = 320 };

// The output file of an export in progress; all zero when there is none.
struct OutputFile {
    OutputFileHandle handle; // the new file the bitmap is written into
    FileHandle held;         // the file it is to replace, held until Finish; 0: none was there
    char path[kExportFilenameBytes]; // the chosen path, as Start found it
    char newPath[kNewFilePathBytes]; // where the new file is
};

// Checks that the file at the path chosen in `record` can be replaced and
// holds it, and creates the new file beside it, open for exclusive writing,
// in `*file`: noErr, or openErr (nothing on disk has changed).
OSErr OpenOutputFile(const ExportRecord* record, OutputFile* file);

// Ends the output file if one is open and clears the record's `dirty`.  With
// `keep` the finished file replaces the chosen one (noErr, or openErr when
// another program put a file there meanwhile, writErr when the system could
// not flush or move it; the chosen path is then as it was); otherwise it is
// deleted.  `*file` is all zero afterwards.
OSErr CloseOutputFile(ExportRecord* record, OutputFile* file, bool keep);

// The chosen path in the record's `filename`, or null when the field holds
// no terminated path.
const char* ChosenOutputPath(const ExportRecord* record);
