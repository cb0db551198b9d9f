// Thin wrappers around the host's buffer suite, and zero-filled working
// memory taken from it.
#pragma once

#include <stdint.h>

#include "api/export_api.h"

struct ExportGlobals;

// Whether the suite can be used: present, version 2, at least five
// procedures, none of them missing.  Every wrapper asks first.
bool BuffersAvailable(const BufferProcs* procs);

int32_t QueryBufferSpace(const BufferProcs* procs);
OSErr AllocateBuffer(const BufferProcs* procs, int32_t size, BufferID* bufferId);
char* LockBuffer(const BufferProcs* procs, BufferID bufferId, bool moveHigh);
void UnlockBuffer(const BufferProcs* procs, BufferID bufferId);
void FreeBuffer(const BufferProcs* procs, BufferID bufferId);

// The globals of the Continue call in progress; the working-memory
// operations reach the host through it.
extern ExportGlobals* currentGlobals;

// Bytes a working block takes before its data: the 32-bit buffer id, which
// always lies in the four bytes just before the data.  On a 64-bit target
// the header is widened so that the data stays aligned for pointers.
enum { kWorkingHeaderBytes = sizeof(void*) > 4 ? 8 : 4 };

// A block of count x size zero bytes from the host, carrying its own buffer
// id in the four bytes before the address handed out; none on failure.
void* AllocWorking(uint32_t count, uint32_t size);

// Releases a block from AllocWorking; none is ignored.
void FreeWorking(void* block);
