/*
 * Plays the host's side of the module's callbacks: it fills the records, hands out buffers kept in
 * a map by id, and counts or logs what is asked of it. The callbacks are static and get no context
 * argument, so they reach their object through `current`, which the constructor sets and the
 * destructor clears. They therefore work only while a host lives, and a second host would take
 * over the calls of the first. A buffer still in the map at destruction fails the test.
 */
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include "platform/platform.h"
#endif

FakeHost* FakeHost::current = nullptr;

FakeHost::FakeHost()
{
    current = this;
#if defined(_WIN32)
    // Linked into a test program, the module's resources are the program's.
    if (moduleInstance == nullptr)
        moduleInstance = GetModuleHandleA(nullptr);
#endif
    PresentSuite(Suite::Usable);
    record.abortProc = &FakeHost::Abort;
    record.progressProc = &FakeHost::Progress;
    record.platformData = &platform;
    about.platformData = &platform;
    SetImage(2, 2);
}

FakeHost::~FakeHost()
{
    // Whatever a test did, the module must have given every buffer back.
    EXPECT_EQ(LiveBuffers(), 0) << "buffers still held by the module";
    current = nullptr;
}

void FakeHost::PresentSuite(Suite suite)
{
    // The whole table is rebuilt before one entry is spoiled, so a suite presented earlier leaves
    // no trace in this one.
    procs = BufferProcs{
        kCurrentBufferProcsVersion, kCurrentBufferProcsCount, &FakeHost::Allocate, &FakeHost::Lock,
        &FakeHost::Unlock,          &FakeHost::Free,          &FakeHost::Space};
    record.bufferProcs = &procs;
    switch (suite) {
    case Suite::Usable: break;
    case Suite::Missing: record.bufferProcs = nullptr; break;
    case Suite::Version1: procs.bufferProcsVersion = 1; break;
    case Suite::Version3: procs.bufferProcsVersion = 3; break;
    case Suite::ThreeProcs: procs.numBufferProcs = 3; break;
    case Suite::FourProcs: procs.numBufferProcs = 4; break;
    case Suite::NoAllocate: procs.allocateProc = nullptr; break;
    case Suite::NoLock: procs.lockProc = nullptr; break;
    case Suite::NoUnlock: procs.unlockProc = nullptr; break;
    case Suite::NoFree: procs.freeProc = nullptr; break;
    case Suite::NoSpace: procs.spaceProc = nullptr; break;
    }
}

void FakeHost::SetImage(int16_t rows, int16_t columns, int16_t mode, int16_t planes)
{
    record.imageMode = mode;
    record.imageSize.v = rows;
    record.imageSize.h = columns;
    record.planes = planes;
    record.depth = 8;
    // Resolution is 16.16 fixed point: 72 << 16 is 0x480000, 72 with no fraction.
    record.imageHRes = 72 << 16;
    record.imageVRes = 72 << 16;
}

int FakeHost::LockedBuffers() const
{
    // Counts buffers, not locks: one buffer locked twice adds 1.
    int locked = 0;
    for (const auto& entry : buffers_)
        locked += entry.second.locks > 0;
    return locked;
}

const std::vector<char>* FakeHost::Buffer(BufferID id) const
{
    auto found = buffers_.find(id);
    return found == buffers_.end() ? nullptr : &found->second.bytes;
}

OSErr EXPORT_API_CALL FakeHost::Allocate(int32_t size, BufferID* id)
{
    FakeHost& host = *current;
    ++host.allocationCalls;
    host.allocationSizes.push_back(size);
    // With refuseAllocation at 2, the first call lowers it to 1 and succeeds, the second reaches 0
    // and fails, and later calls succeed again. The call and its size are logged beforehand, so
    // refused requests are counted too.
    if (host.refuseAllocation > 0 && --host.refuseAllocation == 0)
        return host.refusalCode;
    // A negative size would turn into a huge one in the cast to size_t below.
    if (size < 0)
        return memFullErr;
    const BufferID newId = host.nextId_++;
    // A host's new buffer is not cleared; fill it so that a module relying
    // on zeros it did not write shows up.
    host.buffers_[newId].bytes.assign(size_t(size), char(0xA5));
    *id = newId;
    return noErr;
}

char* EXPORT_API_CALL FakeHost::Lock(BufferID id, Boolean)
{
    FakeHost& host = *current;
    ++host.lockCalls;
    // Counts down as in Allocate. A refused lock leaves the buffer's lock count as it was, so no
    // Unlock is owed for it.
    if (host.refuseLock > 0 && --host.refuseLock == 0)
        return nullptr;
    auto found = host.buffers_.find(id);
    if (found == host.buffers_.end()) {
        ADD_FAILURE() << "lock of unknown buffer " << id;
        return nullptr;
    }
    ++found->second.locks;
    // A zero-sized buffer still has an address.
    static char emptyBuffer;
    // data() of an empty vector may be null, which the caller would take for a refused lock.
    return found->second.bytes.empty() ? &emptyBuffer : found->second.bytes.data();
}

void EXPORT_API_CALL FakeHost::Unlock(BufferID id)
{
    auto found = current->buffers_.find(id);
    if (found == current->buffers_.end() || found->second.locks == 0) {
        ADD_FAILURE() << "unlock of a buffer that is not locked: " << id;
        return;
    }
    --found->second.locks;
}

void EXPORT_API_CALL FakeHost::Free(BufferID id)
{
    FakeHost& host = *current;
    host.freedIds.push_back(id);
    // Ids are handed out in rising order and not reused, so a second free of the same id finds
    // nothing and fails the test.
    if (host.buffers_.erase(id) == 0)
        ADD_FAILURE() << "free of unknown buffer " << id;
}

int32_t EXPORT_API_CALL FakeHost::Space()
{
    return current->space;
}

Boolean EXPORT_API_CALL FakeHost::Abort()
{
    ++current->abortCalls;
    return current->abortAnswer ? 1 : 0;
}

void EXPORT_API_CALL FakeHost::Progress(int32_t done, int32_t total)
{
    current->progress.emplace_back(done, total);
}
