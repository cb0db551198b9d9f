#include <windows.h>

#include <stdio.h>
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
    const HANDLE file =
        CreateFileA(path, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? 0 : FileHandle(reinterpret_cast<intptr_t>(file));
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

// ---- Replacing a file whole ------------------------------------------------

namespace {

HANDLE HandleOf(FileHandle file)
{
    return reinterpret_cast<HANDLE>(file);
}

// Eight letters no other new file is likely to have, from the clock, the
// process and a count; CREATE_NEW refuses a name that is taken anyway.
void RandomLetters(char letters[9])
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned counter = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t seed = uint64_t(now.QuadPart) ^ (uint64_t(GetCurrentProcessId()) << 32) ^
                    (uint64_t(++counter) * 0x9E3779B97F4A7C15ull);
    for (int i = 0; i < 8; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        letters[i] = kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    letters[8] = '\0';
}

} // namespace

int HoldFileForReplacing(const char* path, FileHandle* held)
{
    *held = 0;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : int(error);
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return kAccessDenied;
    // Opened for writing with no sharing: refused while another program has
    // it open, and nobody else may open it until the hold is let go.
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return int(GetLastError());
    *held = FileHandle(reinterpret_cast<intptr_t>(file));
    return 0;
}

void ReleaseHeldFile(FileHandle held)
{
    if (held != 0)
        CloseHandle(HandleOf(held));
}

FileHandle CreateFileBeside(const char* target, char* temporary, size_t temporarySize)
{
    const char* slash = strrchr(target, '\\');
    const char* other = strrchr(target, '/');
    if (other != nullptr && (slash == nullptr || other > slash))
        slash = other;
    const size_t directoryLength = slash != nullptr ? size_t(slash - target) + 1 : 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char letters[9];
        RandomLetters(letters);
        char name[32];
        const int nameLength = snprintf(name, sizeof name, ".lumbra-%s.tmp", letters);
        const size_t length = directoryLength + size_t(nameLength);
        if (length >= temporarySize || length >= MAX_PATH)
            return 0;
        memcpy(temporary, target, directoryLength);
        memcpy(temporary + directoryLength, name, size_t(nameLength) + 1);
        const HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return FileHandle(reinterpret_cast<intptr_t>(file));
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    temporary[0] = '\0';
    return 0;
}

int CommitReplacement(FileHandle file, const char* temporary, const char* target, FileHandle held)
{
    int error = FlushFileBuffers(HandleOf(file)) ? 0 : int(ERROR_WRITE_FAULT);
    if (!CloseHandle(HandleOf(file)) && error == 0)
        error = int(ERROR_WRITE_FAULT);
    // The hold is let go just before the move, which cannot replace a file
    // that is open.  Without a hold nothing may be replaced: a file that
    // appeared at the target meanwhile is another program's.
    ReleaseHeldFile(held);
    if (error == 0) {
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (held != 0 ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!MoveFileExA(temporary, target, flags)) {
            const DWORD moveError = GetLastError();
            error = moveError == ERROR_ALREADY_EXISTS || moveError == ERROR_FILE_EXISTS
                        ? int(kFileExists)
                        : int(moveError);
        }
    }
    if (error != 0)
        DeleteFileA(temporary);
    return error;
}

void DiscardFileBeside(FileHandle file, const char* temporary)
{
    CloseHandle(HandleOf(file));
    DeleteFileA(temporary);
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
