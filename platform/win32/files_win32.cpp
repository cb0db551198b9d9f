#include <windows.h>

#include <string.h>

#include "platform/platform.h"
#include "platform/write_faults.h"

// OpenFile keeps the path in its OFSTRUCT, 128 characters at most, and
// fails for a longer one.  The filename field allows 254, so a longer path
// goes to the calls OpenFile itself rests on, with the same sharing and the
// same kind of handle (_lwrite and _lclose take either).
static bool FitsOpenFile(const char* path)
{
    return strlen(path) < OFS_MAXPATHNAME;
}

int DeleteFileAtPath(const char* path)
{
    if (!FitsOpenFile(path))
        return DeleteFileA(path) ? 0 : int(GetLastError());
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

static FileHandle CreateFileAs(const char* path, DWORD access, DWORD sharing, DWORD disposition)
{
    const HANDLE file = CreateFileA(path, access, sharing, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? 0 : FileHandle(reinterpret_cast<intptr_t>(file));
}

FileHandle CreateFileAtPath(const char* path)
{
    if (!FitsOpenFile(path))
        return CreateFileAs(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            CREATE_ALWAYS);
    return OpenFileAs(path, OF_CREATE);
}

FileHandle OpenFileForExclusiveWrite(const char* path)
{
    if (!FitsOpenFile(path))
        return CreateFileAs(path, GENERIC_WRITE, 0, OPEN_EXISTING);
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
