// A host's buffer suite with a memory budget: small buffers come from the C
// heap and large ones are mapped on their own in huge pages where the system
// gives them (host_buffers.cpp), allocateProc refuses what would take the
// total past the budget, and spaceProc answers honestly what is left of it.
// The suite's procedures take no context, so one suite serves the process at
// a time.
#pragma once

#include <stdint.h>

#include <map>

#include "api/export_api.h"

class BudgetedBufferSuite {
public:
    explicit BudgetedBufferSuite(uint64_t budget);
    ~BudgetedBufferSuite(); // frees whatever the module left allocated
    BudgetedBufferSuite(const BudgetedBufferSuite&) = delete;
    BudgetedBufferSuite& operator=(const BudgetedBufferSuite&) = delete;

    // Version 2, five procedures, all present.
    BufferProcs* Procs() { return &procs_; }

    // Makes the n-th next allocation fail with `code` (1: the next one); 0
    // turns it off.  For tests of how the module meets a refusing host.
    void RefuseAllocation(int nth, OSErr code = memFullErr);
    // Makes the n-th next lock give no address (1: the next one); 0 turns it
    // off.
    void RefuseLock(int nth);
    // Refuses each allocation (lock) whose number, counted from 0 from now on,
    // has its bit set in `allocations` (`locks`); calls past the 64th are
    // granted.  For hosts that refuse by a schedule rather than once.
    void RefuseBySchedule(uint64_t allocations, uint64_t locks);

    uint64_t Allocated() const { return allocated_; }
    uint64_t PeakAllocated() const { return peak_; }
    int LiveBuffers() const { return int(buffers_.size()); }
    int LockedBuffers() const;

private:
    struct Buffer {
        void* memory = nullptr;
        uint64_t size = 0;
        int locks = 0;
    };

    OSErr Allocate(int32_t size, BufferID* id);
    char* Lock(BufferID id);
    void Unlock(BufferID id);
    void Free(BufferID id);
    int32_t Space() const;

    static OSErr EXPORT_API_CALL AllocateProc(int32_t size, BufferID* id);
    static char* EXPORT_API_CALL LockProc(BufferID id, Boolean moveHigh);
    static void EXPORT_API_CALL UnlockProc(BufferID id);
    static void EXPORT_API_CALL FreeProc(BufferID id);
    static int32_t EXPORT_API_CALL SpaceProc();

    static BudgetedBufferSuite* current_;

    BufferProcs procs_{};
    uint64_t budget_;
    uint64_t allocated_ = 0;
    uint64_t peak_ = 0;
    std::map<BufferID, Buffer> buffers_;
    BufferID nextId_ = 1;
    int refusalCountdown_ = 0;
    int lockRefusalCountdown_ = 0;
    OSErr refusalCode_ = memFullErr;
    uint64_t allocationSchedule_ = 0, lockSchedule_ = 0;
    int allocationCalls_ = 0, lockCalls_ = 0;
};
