// The desktop: our POSIX stand-in for the parts of a window system that an
// export module and its host share - the global heap, message boxes, and
// (through the installed agent) the party that answers them.  One shared
// library, linked by the module and by every host, so both see one desktop.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define DESKTOP_API __attribute__((visibility("default")))

#include <string>

namespace desktop {

// The settings of a Save dialog, as the module fills them in; flag values
// are the window system's.
struct SaveFileRequest {
    intptr_t owner = 0;
    // description/pattern pairs, each zero-terminated, ended by an empty string
    const char* filter = nullptr;
    int filterIndex = 0;                    // 1: the first pair
    const char* initialDirectory = nullptr; // empty or null: the current directory
    const char* defaultExtension = nullptr; // added to a name typed without one
    unsigned flags = 0;
    char* file = nullptr; // in: the name box's first text; out: the chosen full path
    size_t fileSize = 0;  // size of `file`, terminator included
};

enum : unsigned {
    kSaveOverwritePrompt = 0x00000002,
    kSavePathMustExist = 0x00000800,
    kSaveNoReadOnlyReturn = 0x00008000
};

// Why a Save dialog did not take what was typed and stays open.
enum class SaveRefusal { DirectoryMissing, ReadOnly, NameTooLong, NotAFile };

// The party at the screen: a host program or a test installs one to answer
// what the module shows.  Each method has a default that a person who is not
// there would give.
class DESKTOP_API Agent {
public:
    virtual ~Agent();
    // A message box: returns the id of the button pressed.  The default
    // writes the box to standard error and presses OK.
    virtual int MessageBox(intptr_t owner, const char* text, const char* caption, unsigned style);

    // A Save dialog is open: type a name into its name box and press Save
    // (true, with the text in `typed`), or cancel it (false).  Called again
    // after every refusal, since the dialog stays open.  The default cancels.
    virtual bool TypeSaveFileName(const SaveFileRequest& request, std::string* typed);
    // The dialog asks whether to replace an existing file.  The default
    // answers no.
    virtual bool ConfirmOverwrite(const char* path);
    // The dialog tells why it did not take the name.  The default writes it to
    // standard error.
    virtual void SaveFileRefused(SaveRefusal reason, const char* path);
};

// Installs the agent (null restores the default one) and returns the one it
// replaces.
DESKTOP_API Agent* InstallAgent(Agent* agent);
DESKTOP_API Agent* InstalledAgent();

// The global heap: zero-filled blocks that stay where they are.  Null when
// the heap refuses.
DESKTOP_API void* AllocateGlobalBlock(uint32_t size);

// Makes the n-th next global block request fail (1: the next one); 0 turns it
// off.  For hosts that test how a module meets a full heap.
DESKTOP_API void RefuseGlobalBlock(int nth);

DESKTOP_API int MessageBox(intptr_t owner, const char* text, const char* caption, unsigned style);

// The Save dialog.  Asks the installed agent for a name until it gives one
// the dialog accepts or cancels: a relative name is taken in the initial
// directory (the current directory when there is none), a name without an
// extension gets "." and the default extension, and the flags are enforced
// as the window system's dialog enforces them (a missing directory, a
// read-only file and a path longer than `file` are refused and the agent
// asked again; an existing file is replaced only when the agent confirms).
// True with the full path in `file`; false when the agent cancelled.
DESKTOP_API bool GetSaveFileName(SaveFileRequest* request);

// Files, with the window system's sharing rule: a file opened for exclusive
// writing is locked (flock, exclusive) until it is closed, and every opener
// below respects that lock.  Handles are non-zero; 0 is none.

// Deletes the file at `path`: 0, or 2 when there is no such file, 3 when
// its directory is missing, 5 (access denied) for a directory or a file
// without any write permission bit (the read-only attribute), 32 (sharing
// violation) while another opener holds its lock.
DESKTOP_API int DeleteFileAtPath(const char* path);
// Opens an existing file for writing and takes its lock; 0 when it cannot
// be opened, is read-only or another opener holds the lock.
DESKTOP_API intptr_t OpenFileForExclusiveWrite(const char* path);
// Whether another opener holds the exclusive lock of the file at `path`.
DESKTOP_API bool LockedByAnother(const char* path);
DESKTOP_API void CloseFileHandle(intptr_t file);
// Writes at the file's position: the bytes written (fewer when the disk is
// full), or -1 when nothing could be written.
DESKTOP_API int32_t WriteFileHandle(intptr_t file, const void* buffer, uint32_t count);

// Replacing a file whole, as the module's platform layer describes it: a
// hold on the file to be replaced (checked, locked, its identity noted), a
// new file beside it, and the move of the finished file into its place.
// Error codes as above, and 80 (file exists) when the target changed.
DESKTOP_API int HoldFileForReplacing(const char* path, intptr_t* held);
DESKTOP_API void ReleaseHeldFile(intptr_t held);
DESKTOP_API intptr_t CreateFileBeside(const char* target, char* temporary, size_t temporarySize);
DESKTOP_API int CommitReplacement(intptr_t file, const char* temporary, const char* target,
                                  intptr_t held);
DESKTOP_API void DiscardFileBeside(intptr_t file, const char* temporary);
// The file descriptor of a handle, for a host that writes a new file
// through a library that takes one (an encoder); -1 for none.
DESKTOP_API int DescriptorOfFileHandle(intptr_t file);

// Removes the file CreateFileBeside made that is not yet committed or
// discarded, if there is one: for a host's signal handler, which ends the
// process before the module can clean up.  Only async-signal-safe calls.
DESKTOP_API void RemoveUncommittedFile();

// The start of the names CreateFileBeside gives, and their end.
constexpr char kNewFilePrefix[] = ".lumbra-";
constexpr char kNewFileSuffix[] = ".tmp";

} // namespace desktop
