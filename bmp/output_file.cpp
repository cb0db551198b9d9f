#include "bmp/output_file.h"

#include <string.h>

// The path a destination field holds, or null when the field has no
// terminator.
static const char* TerminatedPath(const char* field)
{
    return memchr(field, '\0', kExportPathBytes) != nullptr ? field : nullptr;
}

const char* ChosenOutputPath(const ExportRecord* record)
{
    return TerminatedPath(reinterpret_cast<const char*>(record->filename + 1));
}

OSErr OpenOutputFile(const ExportRecord* record, OutputFile* file)
{
    *file = OutputFile{};
    const char* path = ChosenOutputPath(record);
    if (path == nullptr)
        return openErr;
    // The new file is written under a name of its own and replaces the
    // chosen one only at Finish; the chosen file is held meanwhile, so that a
    // file another program has open is still refused here, at Start.
    if (HoldFileForReplacing(path, &file->held) != 0)
        return openErr;
    file->handle = CreateFileBeside(path, file->newPath, sizeof file->newPath);
    if (file->handle == 0) {
        ReleaseHeldFile(file->held);
        *file = OutputFile{};
        return openErr;
    }
    memcpy(file->path, path, strlen(path) + 1);
    return noErr;
}

OSErr CloseOutputFile(ExportRecord* record, OutputFile* file, bool keep)
{
    OSErr result = noErr;
    if (file->handle != 0) {
        if (keep) {
            const int error =
                CommitReplacement(file->handle, file->newPath, file->path, file->held);
            if (error != 0)
                result = error == kFileExists ? openErr : writErr;
        } else {
            DiscardFileBeside(file->handle, file->newPath);
            ReleaseHeldFile(file->held);
        }
    }
    *file = OutputFile{};
    record->dirty = 0;
    return result;
}
