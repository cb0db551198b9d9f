#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "desktop/desktop.h"

namespace desktop {

namespace {

// Error codes as the window system numbers them.
enum { kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kSharingViolation = 32 };

// A descriptor becomes a handle one above it, so that descriptor 0 is not
// mistaken for none.
intptr_t HandleOf(int descriptor) { return intptr_t(descriptor) + 1; }
int DescriptorOf(intptr_t handle) { return int(handle - 1); }

bool ReadOnly(const struct stat& status)
{
    // The mode bits, not access(): a file without write bits is read-only
    // for every user, root included, as the read-only attribute is.
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool DirectoryOfExists(const char* path)
{
    std::string directory(path);
    const size_t separator = directory.find_last_of('/');
    directory = separator == std::string::npos ? "." : directory.substr(0, separator + 1);
    struct stat status;
    return stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether another opener holds the file's exclusive lock.
bool LockedByAnother(const char* path)
{
    const int probe = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0)
        return false;
    const bool locked = flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(probe); // releases the probe's own lock, if it got one
    return locked;
}

// Opens `path` for writing with the lock taken; -1 when the file is
// read-only or locked by another opener.
int OpenLocked(const char* path, int flags)
{
    const int descriptor = open(path, O_WRONLY | O_CLOEXEC | flags, 0666);
    if (descriptor < 0)
        return -1;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || ReadOnly(status) ||
        flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

int DeleteFileAtPath(const char* path)
{
    struct stat status;
    if (lstat(path, &status) != 0) {
        if (errno == ENOENT)
            return DirectoryOfExists(path) ? kFileNotFound : kPathNotFound;
        return errno == ENOTDIR ? kPathNotFound : kAccessDenied;
    }
    if (S_ISDIR(status.st_mode) || ReadOnly(status))
        return kAccessDenied;
    if (LockedByAnother(path))
        return kSharingViolation;
    if (unlink(path) != 0)
        return errno == ENOENT ? kFileNotFound : kAccessDenied;
    return 0;
}

intptr_t CreateFileAtPath(const char* path)
{
    // Emptied only once the lock is ours, so that a held file is not cut.
    const int descriptor = OpenLocked(path, O_CREAT);
    if (descriptor < 0)
        return 0;
    if (ftruncate(descriptor, 0) != 0) {
        close(descriptor);
        return 0;
    }
    return HandleOf(descriptor);
}

intptr_t OpenFileForExclusiveWrite(const char* path)
{
    const int descriptor = OpenLocked(path, 0);
    return descriptor < 0 ? 0 : HandleOf(descriptor);
}

void CloseFileHandle(intptr_t file)
{
    if (file > 0)
        close(DescriptorOf(file));
}

int32_t WriteFileHandle(intptr_t file, const void* buffer, uint32_t count)
{
    if (file <= 0)
        return -1;
    const char* bytes = static_cast<const char*>(buffer);
    uint32_t written = 0;
    while (written < count) {
        const ssize_t step = write(DescriptorOf(file), bytes + written, count - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return written == 0 ? -1 : int32_t(written);
        written += uint32_t(step);
    }
    return int32_t(written);
}

} // namespace desktop
