#include <windows.h>

#include "platform/platform.h"
#include "platform/write_faults.h"

int DeleteFileAtPath(const char* path)
{
    OFSTRUCT info;
    if (OpenFile(path, &info, OF_DELETE) != HFILE_ERROR)
        return 0;
    return info.nErrCode != 0 ? int(info.nErrCode) : int(kAccessDenied);
}

static FileHandle OpenFileAs(const char* path, UINT style)
{
    OFSTRUCT info;
    const HFILE file = OpenFile(path, &info, style);
    return file == HFILE_ERROR ? 0 : FileHandle(file);
}

FileHandle CreateFileAtPath(const char* path)
{
    return OpenFileAs(path, OF_CREATE);
}

FileHandle OpenFileForExclusiveWrite(const char* path)
{
    return OpenFileAs(path, OF_WRITE | OF_SHARE_EXCLUSIVE);
}

void CloseFileHandle(FileHandle file)
{
    _lclose(HFILE(file));
}

int32_t WriteFileHandle(FileHandle file, const void* buffer, uint16_t count)
{
    const int32_t allowed = AllowedWriteBytes(count);
    if (allowed == kFileError)
        return kFileError;
    const UINT written = _lwrite(HFILE(file), static_cast<LPCCH>(buffer), UINT(allowed));
    return written == UINT(HFILE_ERROR) ? kFileError : int32_t(written);
}

void SetWriteFaults(int failingWrite, int64_t bytesBeforeFull)
{
    SetWriteFaultState(failingWrite, bytesBeforeFull);
}

int64_t WriteCalls()
{
    return writeFaults.calls;
}
