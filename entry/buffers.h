// Thin wrappers around the host's buffer suite, and zero-filled working
// memory taken from it.
#pragma once

#include <stdint.h>

#include "api/export_api.h"
#include "core/working_memory.h"

// Whether the suite can be used: present, version 2, at least five
// procedures, none of them missing.  Every wrapper asks first.
bool BuffersAvailable(const BufferProcs* procs);

int32_t QueryBufferSpace(const BufferProcs* procs);
OSErr AllocateBuffer(const BufferProcs* procs, int32_t size, BufferID* bufferId);
char* LockBuffer(const BufferProcs* procs, BufferID bufferId, bool moveHigh);
void UnlockBuffer(const BufferProcs* procs, BufferID bufferId);
void FreeBuffer(const BufferProcs* procs, BufferID bufferId);

// Bytes a working block takes before its data: the 32-bit buffer id, which
// always lies in the four bytes just before the data.  On a 64-bit target
// the header is widened so that the data stays aligned for pointers.
enum { kWorkingHeaderBytes = sizeof(void*) > 4 ? 8 : 4 };

// A block of count x size zero bytes from the host's suite `procs`, carrying
// its own buffer id in the four bytes before the address handed out; none on
// failure.
void* AllocWorking(const BufferProcs* procs, uint32_t count, uint32_t size);

// Releases a block from AllocWorking through the same suite; none is ignored.
void FreeWorking(const BufferProcs* procs, void* block);

// Working memory for the stages of an export, over one host's suite: the
// zero-filled blocks are AllocWorking's, a plain buffer is one host buffer of
// exactly the size asked, locked for its whole life.
class HostWorkingMemory final : public WorkingMemory {
public:
    explicit HostWorkingMemory(const BufferProcs* procs) : procs_(procs) {}

    void* Allocate(uint32_t count, uint32_t size) override;
    void Free(void* block) override;
    bool AllocatePlain(int32_t bytes, PlainBuffer* buffer) override;
    void FreePlain(const PlainBuffer& buffer) override;

private:
    const BufferProcs* procs_;
};
