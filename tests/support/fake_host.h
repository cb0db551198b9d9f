// A host for tests: an ExportRecord and a buffer suite that counts live
// buffers, refuses the n-th allocation or lock on request, reports a chosen
// free space, and can present each kind of unusable suite.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/export_api.h"
#include "entry/buffers.h"
#include "entry/globals.h"

class FakeHost {
public:
    // Ways a suite can be unusable.
    enum class Suite {
        Usable,
        Missing,
        Version1,
        Version3,
        ThreeProcs,
        FourProcs,
        NoAllocate,
        NoLock,
        NoUnlock,
        NoFree,
        NoSpace
    };

    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // The record a module receives; bufferProcs, abortProc and progressProc
    // point at this host.
    ExportRecord record{};
    PlatformData platform{};
    AboutRecord about{};
    BufferProcs procs{};

    void PresentSuite(Suite suite);
    // An RGB document of rows x columns, three planes, 72 ppi.
    void SetImage(int16_t rows, int16_t columns, int16_t mode = plugInModeRGBColor,
                  int16_t planes = 3);

    // Free space spaceProc reports.
    int32_t space = 0x7FFFFFFF;
    // The n-th next allocation (lock) fails; 0 never.  An allocation fails
    // with refusalCode.
    int refuseAllocation = 0;
    int refuseLock = 0;
    OSErr refusalCode = memFullErr;
    bool abortAnswer = false;

    int LiveBuffers() const { return int(buffers_.size()); }
    int LockedBuffers() const;
    int allocationCalls = 0;
    int lockCalls = 0;
    std::vector<int32_t> allocationSizes;
    std::vector<BufferID> freedIds;
    std::vector<std::pair<int32_t, int32_t>> progress;
    int abortCalls = 0;

    // The buffer with this id, or null.
    const std::vector<char>* Buffer(BufferID id) const;

    static FakeHost* current;

private:
    struct HostBuffer {
        std::vector<char> bytes;
        int locks = 0;
    };
    std::map<BufferID, HostBuffer> buffers_;
    BufferID nextId_ = 0x5100;

    static OSErr EXPORT_API_CALL Allocate(int32_t size, BufferID* id);
    static char* EXPORT_API_CALL Lock(BufferID id, Boolean moveHigh);
    static void EXPORT_API_CALL Unlock(BufferID id);
    static void EXPORT_API_CALL Free(BufferID id);
    static int32_t EXPORT_API_CALL Space();
    static Boolean EXPORT_API_CALL Abort();
    static void EXPORT_API_CALL Progress(int32_t done, int32_t total);
};

// A test that plays one call from the host: a fake host and the call's
// globals reaching it.
class HostedCallTest : public ::testing::Test {
protected:
    HostedCallTest() { globals.exportRecord = &host.record; }

    FakeHost host;
    ExportGlobals globals{};
};
