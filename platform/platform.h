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

// The full path of the module file; false when it does not fit or is unknown.
bool GetModulePath(ModuleHandle module, char* buffer, size_t bufferSize);
