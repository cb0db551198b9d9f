#include "desktop/desktop.h"
#include "platform/platform.h"
#include "platform/write_faults.h"

int DeleteFileAtPath(const char* path)
{
    return desktop::DeleteFileAtPath(path);
}

FileHandle CreateFileAtPath(const char* path)
{
    return desktop::CreateFileAtPath(path);
}

FileHandle OpenFileForExclusiveWrite(const char* path)
{
    return desktop::OpenFileForExclusiveWrite(path);
}

void CloseFileHandle(FileHandle file)
{
    desktop::CloseFileHandle(file);
}

int32_t WriteFileHandle(FileHandle file, const void* buffer, uint16_t count)
{
    const int32_t allowed = AllowedWriteBytes(count);
    if (allowed == kFileError)
        return kFileError;
    return desktop::WriteFileHandle(file, buffer, uint16_t(allowed));
}

void SetWriteFaults(int failingWrite, int64_t bytesBeforeFull)
{
    SetWriteFaultState(failingWrite, bytesBeforeFull);
}

int64_t WriteCalls()
{
    return writeFaults.calls;
}
