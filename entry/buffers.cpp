/*
 * Guards each call into the host's buffer procedures with one check of the suite, and builds
 * locked working memory on top. Memory is allocated, then locked, and given back by unlocking
 * before freeing. A zero-filled block is released by its address alone, while a plain buffer's id
 * travels in its PlainBuffer.
 */
#include "entry/buffers.h"

#include <string.h>

#include "core/zero_fill.h"

bool BuffersAvailable(const BufferProcs* procs)
{
    if (procs == nullptr)
        return false;
    if (procs->bufferProcsVersion != kCurrentBufferProcsVersion)
        return false;
    if (procs->numBufferProcs < kCurrentBufferProcsCount)
        return false;
    // The pointers are read last: a suite declaring fewer procedures need not hold all these
    // fields.
    return procs->allocateProc != nullptr && procs->lockProc != nullptr &&
           procs->unlockProc != nullptr && procs->freeProc != nullptr &&
           procs->spaceProc != nullptr;
}

int32_t QueryBufferSpace(const BufferProcs* procs)
{
    // The 0 makes an unusable suite look full, so RequestWholeImage reports short space.
    if (!BuffersAvailable(procs))
        return 0;
    return procs->spaceProc();
}

OSErr AllocateBuffer(const BufferProcs* procs, int32_t size, BufferID* bufferId)
{
    *bufferId = 0;
    if (!BuffersAvailable(procs))
        return memFullErr;
    return procs->allocateProc(size, bufferId);
}

char* LockBuffer(const BufferProcs* procs, BufferID bufferId, bool moveHigh)
{
    if (!BuffersAvailable(procs))
        return nullptr;
    return procs->lockProc(bufferId, moveHigh ? 1 : 0);
}

void UnlockBuffer(const BufferProcs* procs, BufferID bufferId)
{
    if (BuffersAvailable(procs))
        procs->unlockProc(bufferId);
}

void FreeBuffer(const BufferProcs* procs, BufferID bufferId)
{
    if (BuffersAvailable(procs))
        procs->freeProc(bufferId);
}

enum { kWorkingIdBytes = sizeof(BufferID) };

void* AllocWorking(const BufferProcs* procs, uint32_t count, uint32_t size)
{
    // The product is formed wide so that a request too large for the host's
    // signed 32-bit size is refused instead of wrapping to a small block.
    const uint64_t bytes = uint64_t(count) * size;
    // With an 8-byte header the largest data size is 2147483647 - 8 = 2147483639 bytes.
    if (bytes > uint64_t(INT32_MAX) - kWorkingHeaderBytes)
        return nullptr;
    BufferID id;
    if (AllocateBuffer(procs, int32_t(bytes + kWorkingHeaderBytes), &id) != noErr)
        return nullptr;
    char* block = LockBuffer(procs, id, true);
    // Nothing else holds the id yet, so a failed lock must free the buffer here.
    if (block == nullptr) {
        FreeBuffer(procs, id);
        return nullptr;
    }
    char* data = block + kWorkingHeaderBytes;
    // With an 8-byte header the id fills bytes 4 to 7 and the data starts at byte 8; FreeWorking
    // reads the id back from there.
    memcpy(data - kWorkingIdBytes, &id, kWorkingIdBytes);
    ZeroFill(data, size_t(bytes));
    return data;
}

void FreeWorking(const BufferProcs* procs, void* block)
{
    if (block == nullptr)
        return;
    BufferID id;
    memcpy(&id, static_cast<char*>(block) - kWorkingIdBytes, kWorkingIdBytes);
    UnlockBuffer(procs, id);
    FreeBuffer(procs, id);
}

void* HostWorkingMemory::Allocate(uint32_t count, uint32_t size)
{
    return AllocWorking(procs_, count, size);
}

void HostWorkingMemory::Free(void* block)
{
    FreeWorking(procs_, block);
}

// The bytes are not cleared. `*buffer` is filled only after the lock succeeds, so a failure leaves
// a null address and id 0.
bool HostWorkingMemory::AllocatePlain(int32_t bytes, PlainBuffer* buffer)
{
    *buffer = PlainBuffer{nullptr, 0};
    BufferID id;
    if (AllocateBuffer(procs_, bytes, &id) != noErr)
        return false;
    char* data = LockBuffer(procs_, id, true);
    if (data == nullptr) {
        FreeBuffer(procs_, id);
        return false;
    }
    *buffer = PlainBuffer{data, uint32_t(id)};
    return true;
}

// Takes a buffer that AllocatePlain filled: the id is used without a test for null data.
void HostWorkingMemory::FreePlain(const PlainBuffer& buffer)
{
    const BufferID id = BufferID(buffer.id);
    UnlockBuffer(procs_, id);
    FreeBuffer(procs_, id);
}
