#include "hosts/common/host_buffers.h"

#include <stdlib.h>

#if defined(__linux__)
#include <sys/mman.h>
#elif defined(_WIN32)
#include <string.h>
#include <windows.h>
#endif

BudgetedBufferSuite* BudgetedBufferSuite::current_ = nullptr;

namespace {

#if defined(__linux__) || defined(_WIN32)
// Buffers of this size and more are mapped on their own, in whole huge pages
// where the system gives them: the module's large tables are read all over,
// and 4 KiB pages would cost a fault each and a TLB miss at nearly every
// look-up.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kMappedFrom = size_t(4) << 20;

size_t MappedSize(size_t size)
{
    return (size + kHugePage - 1) & ~(kHugePage - 1);
}

uintptr_t HugePageBoundaryFrom(uintptr_t address)
{
    return (address + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
}
#endif

#if defined(_WIN32)
// Windows gives large pages only to a process holding the right to lock
// memory, which a test host has not.  Under Wine on Linux the committed
// pages are the Linux kernel's own, and the kernel takes the same advice as
// for the native host: the range is asked for in transparent huge pages
// through the kernel's madvise, which Wine's VirtualAlloc has no flag for.
// Anywhere else the buffer keeps the system's small pages.
bool UnderWineOnLinux()
{
    using HostVersion = void(__cdecl*)(const char** system, const char** release);
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr)
        return false;
    const auto hostVersion = reinterpret_cast<HostVersion>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_host_version")));
    if (hostVersion == nullptr)
        return false;
    const char* system = nullptr;
    const char* release = nullptr;
    hostVersion(&system, &release);
    return system != nullptr && strcmp(system, "Linux") == 0;
}

void AdviseHugePages(void* start, size_t size)
{
#if defined(__i386__)
    static const bool advisable = UnderWineOnLinux();
    if (!advisable)
        return;
    // The 32-bit Linux system call madvise(start, size, MADV_HUGEPAGE); a
    // kernel without transparent huge pages refuses it, and the pages stay
    // small.
    constexpr long kMadviseCall = 219;
    constexpr long kHugePageAdvice = 14;
    long refused;
    __asm__ volatile("int $0x80"
                     : "=a"(refused)
                     : "0"(kMadviseCall), "b"(start), "c"(size), "d"(kHugePageAdvice)
                     : "memory");
    (void)refused;
#else
    (void)start;
    (void)size;
#endif
}
#endif

void* AllocateMemory(size_t size)
{
#if defined(__linux__)
    if (size >= kMappedFrom) {
        const size_t mapped = MappedSize(size);
        // Mapped a huge page larger, then cut to a huge page's boundary.
        void* area = mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED)
            return nullptr;
        const uintptr_t start = uintptr_t(area);
        const uintptr_t aligned = HugePageBoundaryFrom(start);
        if (aligned > start)
            munmap(area, aligned - start);
        if (start + kHugePage > aligned)
            munmap(reinterpret_cast<void*>(aligned + mapped), start + kHugePage - aligned);
        madvise(reinterpret_cast<void*>(aligned), mapped, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }
#elif defined(_WIN32)
    if (size >= kMappedFrom) {
        const size_t mapped = MappedSize(size);
        // Reserved a huge page larger, and committed from a huge page's
        // boundary; the whole reservation goes when the buffer is freed.
        void* area = VirtualAlloc(nullptr, mapped + kHugePage, MEM_RESERVE, PAGE_NOACCESS);
        if (area == nullptr)
            return nullptr;
        void* aligned = reinterpret_cast<void*>(HugePageBoundaryFrom(uintptr_t(area)));
        if (VirtualAlloc(aligned, mapped, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
            VirtualFree(area, 0, MEM_RELEASE);
            return nullptr;
        }
        AdviseHugePages(aligned, mapped);
        return aligned;
    }
#endif
    // A buffer of 0 bytes is a valid request; it still needs an address.
    return malloc(size == 0 ? 1 : size);
}

void FreeMemory(void* memory, size_t size)
{
#if defined(__linux__)
    if (size >= kMappedFrom) {
        munmap(memory, MappedSize(size));
        return;
    }
#elif defined(_WIN32)
    if (size >= kMappedFrom) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(memory, &region, sizeof region) != 0)
            VirtualFree(region.AllocationBase, 0, MEM_RELEASE);
        return;
    }
#else
    (void)size;
#endif
    free(memory);
}

} // namespace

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
        FreeMemory(entry.second.memory, size_t(entry.second.size));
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
    void* memory = AllocateMemory(size_t(size));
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
    FreeMemory(found->second.memory, size_t(found->second.size));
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
