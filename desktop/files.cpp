#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "desktop/desktop.h"

namespace desktop {

namespace {

// Error codes as the window system numbers them.
enum {
    kFileNotFound = 2,
    kPathNotFound = 3,
    kAccessDenied = 5,
    kSharingViolation = 32,
    kWriteFault = 29,
    kFileExists = 80
};

// A descriptor becomes a handle one above it, so that descriptor 0 is not
// mistaken for none.
intptr_t HandleOf(int descriptor)
{
    return intptr_t(descriptor) + 1;
}
int DescriptorOf(intptr_t handle)
{
    return int(handle - 1);
}

bool ReadOnly(const struct stat& status)
{
    // The mode bits: a file without write bits is read-only for every user,
    // root included, as the read-only attribute is.
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::string DirectoryOf(const char* path)
{
    const std::string text(path);
    const size_t separator = text.find_last_of('/');
    if (separator == std::string::npos)
        return ".";
    return separator == 0 ? "/" : text.substr(0, separator);
}

bool DirectoryOfExists(const char* path)
{
    struct stat status;
    return stat(DirectoryOf(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}


// A file held for replacing: its lock (a descriptor, or -1 for what cannot
// be locked, such as a symbolic link) and what it was when it was held, so
// that a file put in its place meanwhile is told apart.
struct HeldFile {
    int descriptor;
    struct stat status;
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The new file not yet committed or discarded, for RemoveUncommittedFile.
// Written with every signal blocked, so that a handler never sees half a
// path.
char uncommitted[PATH_MAX];

void SetUncommitted(const char* path)
{
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    snprintf(uncommitted, sizeof uncommitted, "%s", path);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Eight letters no other new file is likely to have: from the system's
// random source, or from the clock and the process where it has none.
void RandomLetters(char letters[9])
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[8];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        static unsigned counter = 0;
        uint64_t seed = uint64_t(now.tv_nsec) ^ (uint64_t(getpid()) << 32) ^
                        (++counter * 0x9E3779B97F4A7C15ull);
        for (unsigned char& byte : bytes) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            byte = (unsigned char)(seed >> 56);
        }
    }
    for (int i = 0; i < 8; ++i)
        letters[i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
    letters[8] = '\0';
}

// Gives the new file the replaced file's permissions, and its owner and
// group where this process may set them (root may; others may keep a group
// they belong to).  Failing that, the new file is simply this user's.
void TakeOwnership(int descriptor, const struct stat& replaced)
{
    if (!S_ISREG(replaced.st_mode))
        return;
    // Either may fail for want of the right; the new file then keeps what it
    // was created with.  The owner first: changing it clears set-id bits.
    const uid_t owner = geteuid() == 0 ? replaced.st_uid : uid_t(-1);
    const bool ownerSet = fchown(descriptor, owner, replaced.st_gid) == 0;
    const bool modeSet = fchmod(descriptor, replaced.st_mode & 07777) == 0;
    (void)ownerSet;
    (void)modeSet;
}

// Makes the directory entry of a rename durable.
void SyncDirectoryOf(const char* path)
{
    const int directory = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return;
    fsync(directory);
    close(directory);
}

// Moves `from` to `to` only while nothing is at `to`.  Where the file
// system cannot rename so, a hard link does the same (it fails on an
// existing name), and the old name is then removed.
int MoveWithoutReplacing(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EEXIST)
        return kFileExists;
    if (errno != EINVAL && errno != ENOSYS)
        return kAccessDenied;
    if (link(from, to) != 0)
        return errno == EEXIST ? kFileExists : kAccessDenied;
    unlink(from);
    return 0;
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

bool LockedByAnother(const char* path)
{
    const int probe = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0)
        return false;
    const bool locked = flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(probe); // releases the probe's own lock, if it got one
    return locked;
}

intptr_t OpenFileForExclusiveWrite(const char* path)
{
    const int descriptor = open(path, O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return 0;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || ReadOnly(status) ||
        flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor);
        return 0;
    }
    return HandleOf(descriptor);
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

int HoldFileForReplacing(const char* path, intptr_t* held)
{
    *held = 0;
    struct stat status;
    if (lstat(path, &status) != 0) {
        if (errno == ENOENT)
            return DirectoryOfExists(path) ? 0 : kPathNotFound;
        return errno == ENOTDIR ? kPathNotFound : kAccessDenied;
    }
    if (S_ISDIR(status.st_mode))
        return kAccessDenied;
    // A regular file is locked, as an exclusive opener would; the mode bits
    // say read-only, and access() whether this user may write it at all
    // (a file of another user in a directory of one's own is theirs).
    int descriptor = -1;
    if (S_ISREG(status.st_mode)) {
        if (ReadOnly(status) || access(path, W_OK) != 0)
            return kAccessDenied;
        descriptor = open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (descriptor < 0)
            return kAccessDenied;
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            close(descriptor);
            return errno == EWOULDBLOCK ? kSharingViolation : kAccessDenied;
        }
        if (fstat(descriptor, &status) != 0) {
            close(descriptor);
            return kAccessDenied;
        }
    }
    *held = reinterpret_cast<intptr_t>(new HeldFile{descriptor, status});
    return 0;
}

void ReleaseHeldFile(intptr_t held)
{
    if (held == 0)
        return;
    HeldFile* file = reinterpret_cast<HeldFile*>(held);
    if (file->descriptor >= 0)
        close(file->descriptor);
    delete file;
}

intptr_t CreateFileBeside(const char* target, char* temporary, size_t temporarySize)
{
    const std::string directory = DirectoryOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char letters[9];
        RandomLetters(letters);
        const std::string path =
            (directory == "/" ? "" : directory) + "/" + kNewFilePrefix + letters + kNewFileSuffix;
        if (path.size() >= temporarySize || path.size() >= sizeof uncommitted)
            return 0;
        // A name that exists (a file, or a link planted to lead elsewhere)
        // is never opened: another name is tried.
        const int descriptor =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            return 0;
        }
        // Held as every exclusive opener holds its file: a later run can
        // tell a live export's file from one a killed process left.
        flock(descriptor, LOCK_EX | LOCK_NB);
        memcpy(temporary, path.c_str(), path.size() + 1);
        SetUncommitted(temporary);
        return HandleOf(descriptor);
    }
    return 0;
}

int CommitReplacement(intptr_t file, const char* temporary, const char* target, intptr_t held)
{
    const HeldFile* replaced = reinterpret_cast<const HeldFile*>(held);
    const int descriptor = DescriptorOf(file);
    if (replaced != nullptr)
        TakeOwnership(descriptor, replaced->status);
    int error = fsync(descriptor) == 0 ? 0 : kWriteFault;
    if (close(descriptor) != 0 && error == 0)
        error = kWriteFault;
    if (error == 0 && replaced != nullptr) {
        // Replaced only if it is still the file that was held, as it was.
        struct stat now;
        if (lstat(target, &now) != 0 || !SameFile(now, replaced->status))
            error = kFileExists;
        else if (rename(temporary, target) != 0)
            error = errno == ENOSPC || errno == EIO ? kWriteFault : kAccessDenied;
    } else if (error == 0) {
        error = MoveWithoutReplacing(temporary, target);
    }
    if (error != 0)
        unlink(temporary);
    else
        SyncDirectoryOf(target);
    SetUncommitted("");
    ReleaseHeldFile(held);
    return error;
}

void DiscardFileBeside(intptr_t file, const char* temporary)
{
    CloseFileHandle(file);
    unlink(temporary);
    SetUncommitted("");
}

int DescriptorOfFileHandle(intptr_t file)
{
    return file > 0 ? DescriptorOf(file) : -1;
}

void RemoveUncommittedFile()
{
    if (uncommitted[0] != '\0')
        unlink(uncommitted);
}

} // namespace desktop
