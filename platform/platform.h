// The module's only door to the operating system.  The portable code calls
// these; platform/win32 implements them with the real system calls and
// platform/posix with our desktop stand-in.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The module's instance handle, kept by the library's attach routine: the
// system's module handle on Windows; on POSIX it identifies the loaded
// library file.
typedef void* ModuleHandle;
extern ModuleHandle moduleInstance;

// A host may call with a stack aligned to 4 bytes only; functions the host
// or the system calls realign theirs.
#if defined(__i386__)
#define HOST_CALLED __attribute__((force_align_arg_pointer))
#else
#define HOST_CALLED
#endif

// Global memory: a zero-filled movable block, locked once; null on failure.
void* AllocateLockedGlobalBlock(uint32_t size);

// Copies string `id` of the module's string table into `buffer` (at most
// bufferSize - 1 characters and a terminator); returns the characters copied,
// 0 when there is no such string.
int LoadModuleString(ModuleHandle module, unsigned id, char* buffer, int bufferSize);

// Message box styles and answers, as the window system numbers them.
enum : unsigned { kMessageBoxOk = 0x00000000, kMessageBoxIconError = 0x00000010 };
enum { kDialogIdOk = 1, kDialogIdCancel = 2 };

// Shows a modal message box and returns the button that closed it.
int ShowMessageBox(intptr_t owner, const char* text, const char* caption, unsigned style);

// No process has memory below this address: both systems keep the lowest
// 64 KiB unmapped, so a small number taken for an address points there.
enum : uintptr_t { kLowestMappedAddress = 0x10000 };

// Whether `size` bytes from `address` can be read without a fault.  For
// addresses a host hands over in a field that may hold something else.
bool IsReadableMemory(const void* address, size_t size);

// The full path of the module file; false when it does not fit or is unknown.
bool GetModulePath(ModuleHandle module, char* buffer, size_t bufferSize);

// The worker threads the process's environment asks the reduction to use:
// the decimal number in LUMBRA_THREADS when it is one from 1 to 64, else the
// processors the process may run on (its CPU affinity, as nproc counts
// them); 0 when neither is known.
int RequestedWorkerThreads();

// ---- The Save dialog -------------------------------------------------------

// Flags of the Save dialog, as the window system numbers them.
enum : unsigned {
    kSaveOverwritePrompt = 0x00000002, // ask before replacing an existing file
    kSavePathMustExist = 0x00000800,   // the directory must exist
    kSaveNoReadOnlyReturn = 0x00008000 // never hand back a read-only file
};

// Everything the module sets in a Save dialog.  `file` is the name box's
// first text on the way in and the chosen full path on the way out.
struct SaveDialogSettings {
    intptr_t owner;
    ModuleHandle instance;
    const char*
        filter;      // description/pattern pairs, each zero-terminated, ended by an empty string
    int filterIndex; // 1: the first pair
    char* file;
    uint32_t fileSize;            // bytes of `file`, terminator included
    const char* initialDirectory; // empty: the current directory
    const char* defaultExtension; // added to a name typed without one
    unsigned flags;
};

// Shows the system's Save dialog, modal to `owner`.  True when the user
// chose a path (in `file`); false when the user cancelled or the dialog
// could not be shown.
bool ShowSaveDialog(const SaveDialogSettings* settings);

// Splits `path` into its drive (always empty on POSIX) and its directory,
// trailing separator included, as the C library's path splitting does.
// Each part is cut to fit its buffer.
void SplitDriveAndDirectory(const char* path, char* drive, size_t driveSize, char* directory,
                            size_t directorySize);

// ---- Files -----------------------------------------------------------------

// An open file; 0 is none.
typedef intptr_t FileHandle;

// What a write that failed answers, as the system's file calls do.
enum { kFileError = -1 };

// System error codes the file services report, as the system numbers them.
enum { kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kSharingViolation = 32 };

// Deletes the file at `path`; 0, or the system's error code (kFileNotFound
// when there is no such file, kAccessDenied for a read-only file,
// kSharingViolation while another opener holds it exclusively).
int DeleteFileAtPath(const char* path);

// Opens an existing file for writing with exclusive sharing: while it is
// open no other opener may read, write or delete it.  0 on failure.
FileHandle OpenFileForExclusiveWrite(const char* path);

// ---- Replacing a file whole ------------------------------------------------
//
// A file is never rewritten where it stands: the new bytes go into a new file
// beside it, which takes the old one's place only once it is complete and on
// the disk.  Until then the old file (or the absence of one) is untouched.

// Checks that the file at `path` may be replaced and holds it until
// released, so that no other program opens it for writing meanwhile: 0 with
// the hold in `*held` (0 when there is no file at `path`, whose directory
// exists), or the system's error code: kPathNotFound for a missing
// directory, kAccessDenied for a directory, a read-only file or one this
// process may not write, kSharingViolation while another opener holds it.
int HoldFileForReplacing(const char* path, FileHandle* held);

// Lets go of a hold from HoldFileForReplacing; 0 is none.
void ReleaseHeldFile(FileHandle held);

// Creates a new, empty file in the directory of `target`, named
// `.lumbra-XXXXXXXX.tmp` with a name no file has (never an existing file
// or a link), and opens it for exclusive writing.  Its path goes to
// `temporary` (`temporarySize` bytes).  0 when no such file can be made.
FileHandle CreateFileBeside(const char* target, char* temporary, size_t temporarySize);

// What CommitReplacement answers when the target is no longer what the hold
// found: another program has put a file where there was none, or replaced
// the held one.
enum { kFileExists = 80 };

// Puts the finished file `file` (open, at `temporary`) in the place of
// `target`: its bytes are flushed to the disk, the file is closed and moved
// over the target in one step, and the move itself is made durable.  With a
// hold (`held`, from HoldFileForReplacing) the held file is replaced, and
// the new one takes its permissions (and owner, where the process may set
// it); without one the move succeeds only while no file is at `target`.
// The hold is released.  0, or the system's error code (kFileExists when
// another program changed the target meanwhile); on failure the new file is
// deleted and the target is as it was.
int CommitReplacement(FileHandle file, const char* temporary, const char* target, FileHandle held);

// Closes and deletes a new file from CreateFileBeside that is not to be
// kept: the file it was to replace stays as it was.
void DiscardFileBeside(FileHandle file, const char* temporary);

void CloseFileHandle(FileHandle file);

// Writes `count` bytes at the file's position; the number of bytes the
// system wrote (fewer when the disk is full), or kFileError.
int32_t WriteFileHandle(FileHandle file, const void* buffer, uint16_t count);

#if defined(LUMBRA_TEST_HOOKS)
// For tests: makes the `failingWrite`-th next write fail (1: the next one;
// 0: none), and lets only `bytesBeforeFull` more bytes reach the disk
// (negative: no limit), as a disk that fills up.  Both are one-shot
// settings that stay until changed.
void SetWriteFaults(int failingWrite, int64_t bytesBeforeFull);
// For tests: how many writes have been asked for since the process began.
int64_t WriteCalls();
#endif
