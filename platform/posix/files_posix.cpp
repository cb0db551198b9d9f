#include "desktop/desktop.h"
#include "platform/platform.h"
#include "platform/write_faults.h"

int DeleteFileAtPath(const char* path)
{
    return desktop::DeleteFileAtPath(path);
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
    // Asked before the real write, so a refused write leaves the file untouched.
    const int32_t allowed = AllowedWriteBytes(count);
    if (allowed == kFileError)
        return kFileError;
    // A value below count reaches the caller as a short write, just as a full disk would.
    return desktop::WriteFileHandle(file, buffer, uint16_t(allowed));
}

int HoldFileForReplacing(const char* path, FileHandle* held)
{
    return desktop::HoldFileForReplacing(path, held);
}

void ReleaseHeldFile(FileHandle held)
{
    desktop::ReleaseHeldFile(held);
}

FileHandle CreateFileBeside(const char* target, char* temporary, size_t temporarySize)
{
    return desktop::CreateFileBeside(target, temporary, temporarySize);
}

int CommitReplacement(FileHandle file, const char* temporary, const char* target, FileHandle held)
{
    return desktop::CommitReplacement(file, temporary, target, held);
}

void DiscardFileBeside(FileHandle file, const char* temporary)
{
    desktop::DiscardFileBeside(file, temporary);
}

#if defined(LUMBRA_TEST_HOOKS)
void SetWriteFaults(int failingWrite, int64_t bytesBeforeFull)
{
    SetWriteFaultState(failingWrite, bytesBeforeFull);
}

int64_t WriteCalls()
{
    return writeFaults.calls;
}
#endif
