#include "hosts/common/host_buffers.h"

#include <stdlib.h>

BudgetedBufferSuite* BudgetedBufferSuite::current_ = nullptr;

BudgetedBufferSuite::BudgetedBufferSuite(uint64_t budget) : budget_(budget)
{
    procs_.bufferProcsVersion = kCurrentBufferProcsVersion;
    procs_.numBufferProcs = kCurrentBufferProcsCount;
    procs_.allocateProc = &AllocateProc;
    procs_.lockProc = &LockProc;
    procs_.unlockProc = &UnlockProc;
    procs_.freeProc = &FreeProc;
    procs_.spaceProc = &SpaceProc;
    current_ = this;
}

BudgetedBufferSuite::~BudgetedBufferSuite()
{
    for (auto& entry : buffers_)
        free(entry.second.memory);
    if (current_ == this)
        current_ = nullptr;
}

void BudgetedBufferSuite::RefuseAllocation(int nth, OSErr code)
{
    refusalCountdown_ = nth > 0 ? nth : 0;
    refusalCode_ = code;
}

void BudgetedBufferSuite::RefuseLock(int nth)
{
    lockRefusalCountdown_ = nth > 0 ? nth : 0;
}

void BudgetedBufferSuite::RefuseBySchedule(uint64_t allocations, uint64_t locks)
{
    allocationSchedule_ = allocations;
    lockSchedule_ = locks;
    allocationCalls_ = 0;
    lockCalls_ = 0;
}

int BudgetedBufferSuite::LockedBuffers() const
{
    int locked = 0;
    for (const auto& entry : buffers_)
        locked += entry.second.locks > 0;
    return locked;
}

namespace {

// Whether call number `call` (counted from 0) is refused by `schedule`.
bool Scheduled(uint64_t schedule, int* call)
{
    const int number = (*call)++;
    return number < 64 && (schedule >> number & 1) != 0;
}

} // namespace

OSErr BudgetedBufferSuite::Allocate(int32_t size, BufferID* id)
{
    *id = 0;
    if (refusalCountdown_ > 0 && --refusalCountdown_ == 0)
        return refusalCode_;
    if (Scheduled(allocationSchedule_, &allocationCalls_))
        return refusalCode_;
    if (size < 0 || uint64_t(size) > budget_ - allocated_)
        return memFullErr;
    // A buffer of 0 bytes is a valid request; it still needs an address.
    void* memory = malloc(size == 0 ? 1 : size_t(size));
    if (memory == nullptr)
        return memFullErr;
    while (nextId_ == 0 || buffers_.count(nextId_) != 0)
        ++nextId_;
    *id = nextId_++;
    buffers_[*id] = Buffer{memory, uint64_t(size), 0};
    allocated_ += uint64_t(size);
    if (allocated_ > peak_)
        peak_ = allocated_;
    return noErr;
}

char* BudgetedBufferSuite::Lock(BufferID id)
{
    if (lockRefusalCountdown_ > 0 && --lockRefusalCountdown_ == 0)
        return nullptr;
    if (Scheduled(lockSchedule_, &lockCalls_))
        return nullptr;
    auto found = buffers_.find(id);
    if (found == buffers_.end())
        return nullptr;
    ++found->second.locks;
    return static_cast<char*>(found->second.memory);
}

void BudgetedBufferSuite::Unlock(BufferID id)
{
    auto found = buffers_.find(id);
    if (found != buffers_.end() && found->second.locks > 0)
        --found->second.locks;
}

void BudgetedBufferSuite::Free(BufferID id)
{
    auto found = buffers_.find(id);
    if (found == buffers_.end())
        return;
    allocated_ -= found->second.size;
    free(found->second.memory);
    buffers_.erase(found);
}

int32_t BudgetedBufferSuite::Space() const
{
    const uint64_t left = budget_ - allocated_;
    return left > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(left);
}

OSErr EXPORT_API_CALL BudgetedBufferSuite::AllocateProc(int32_t size, BufferID* id)
{
    if (current_ == nullptr) {
        *id = 0;
        return memFullErr;
    }
    return current_->Allocate(size, id);
}

char* EXPORT_API_CALL BudgetedBufferSuite::LockProc(BufferID id, Boolean)
{
    return current_ != nullptr ? current_->Lock(id) : nullptr;
}

void EXPORT_API_CALL BudgetedBufferSuite::UnlockProc(BufferID id)
{
    if (current_ != nullptr)
        current_->Unlock(id);
}

void EXPORT_API_CALL BudgetedBufferSuite::FreeProc(BufferID id)
{
    if (current_ != nullptr)
        current_->Free(id);
}

int32_t EXPORT_API_CALL BudgetedBufferSuite::SpaceProc()
{
    return current_ != nullptr ? current_->Space() : 0;
}
