/*
 * Checks the wrappers between the module and the host's buffer procedures, with FakeHost in the
 * part of the host. The first tests call the thin wrappers on suites in several states and look at
 * answers and call counts. The later ones build on them: AllocWorking and AllocatePlain allocate
 * and lock a host buffer in one step, and FreeWorking and FreePlain give it back. FakeHost's count
 * of live buffers shows whether a half-made block was left behind.
 */
#include <string.h>

#include <gtest/gtest.h>

#include "entry/buffers.h"
#include "entry/globals.h"
#include "tests/support/fake_host.h"

namespace {

using Suite = FakeHost::Suite;

struct SuiteCase {
    Suite suite;
    bool usable;
};

class SuiteTest : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(SuiteTest, WrappersAnswerForAnUnusableSuiteWithoutCallingIt)
{
    FakeHost host;
    host.space = 5000;
    host.PresentSuite(GetParam().suite);
    const BufferProcs* procs = host.record.bufferProcs;

    EXPECT_EQ(BuffersAvailable(procs), GetParam().usable);
    // Starts at 77 so that the 0 expected below can only come from the wrapper.
    BufferID id = 77;
    const OSErr code = AllocateBuffer(procs, 16, &id);
    if (GetParam().usable) {
        EXPECT_EQ(QueryBufferSpace(procs), 5000);
        ASSERT_EQ(code, noErr);
        char* address = LockBuffer(procs, id, true);
        EXPECT_NE(address, nullptr);
        UnlockBuffer(procs, id);
        FreeBuffer(procs, id);
    } else {
        EXPECT_EQ(QueryBufferSpace(procs), 0);
        EXPECT_EQ(code, memFullErr);
        EXPECT_EQ(id, 0);
        EXPECT_EQ(LockBuffer(procs, 1, true), nullptr);
        UnlockBuffer(procs, 1); // must not reach the host: it would report an unknown id
        FreeBuffer(procs, 1);
        EXPECT_EQ(host.allocationCalls, 0);
        EXPECT_EQ(host.lockCalls, 0);
    }
}

// Only the first of the eleven forms is usable; for the rest the wrappers must answer by
// themselves.
INSTANTIATE_TEST_SUITE_P(
    Suites, SuiteTest,
    ::testing::Values(SuiteCase{Suite::Usable, true}, SuiteCase{Suite::Missing, false},
                      SuiteCase{Suite::Version1, false}, SuiteCase{Suite::Version3, false},
                      SuiteCase{Suite::ThreeProcs, false}, SuiteCase{Suite::FourProcs, false},
                      SuiteCase{Suite::NoAllocate, false}, SuiteCase{Suite::NoLock, false},
                      SuiteCase{Suite::NoUnlock, false}, SuiteCase{Suite::NoFree, false},
                      SuiteCase{Suite::NoSpace, false}));

// The host's own code comes back unchanged, not turned into memFullErr, and the old 1234 is gone,
// so a later release cannot hit a stale id.
TEST(AllocateBuffer, ClearsTheIdBeforeTheHostRefuses)
{
    FakeHost host;
    host.refuseAllocation = 1;
    host.refusalCode = -30000;
    BufferID id = 1234;
    EXPECT_EQ(AllocateBuffer(host.record.bufferProcs, 16, &id), -30000);
    EXPECT_EQ(id, 0);
}

using WorkingBlocks = HostedCallTest;

TEST_F(WorkingBlocks, BlockIsZeroFilledAndCarriesItsIdBeforeTheData)
{
    auto* block = static_cast<unsigned char*>(AllocWorking(host.record.bufferProcs, 3, 256));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(host.allocationSizes.back(), 768 + kWorkingHeaderBytes);
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(block[i], 0) << "byte " << i;
    BufferID id;
    // The id lies in the four bytes just before the data, which is how FreeWorking can find the
    // host buffer from the address alone.
    memcpy(&id, block - 4, 4);
    const std::vector<char>* buffer = host.Buffer(id);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(buffer->data()) + kWorkingHeaderBytes, block);
    EXPECT_EQ(host.LockedBuffers(), 1);

    FreeWorking(host.record.bufferProcs, block);
    EXPECT_EQ(host.LiveBuffers(), 0);
    EXPECT_EQ(host.freedIds.back(), id);
}

TEST_F(WorkingBlocks, EmptyBlockAsksForTheIdAlone)
{
    // No data bytes still give a real address, so null keeps the one meaning of failure.
    void* block = AllocWorking(host.record.bufferProcs, 0, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(host.allocationSizes.back(), kWorkingHeaderBytes);
    FreeWorking(host.record.bufferProcs, block);
    EXPECT_EQ(host.LiveBuffers(), 0);
}

TEST_F(WorkingBlocks, NoneIsIgnoredOnRelease)
{
    FreeWorking(host.record.bufferProcs, nullptr);
    EXPECT_TRUE(host.freedIds.empty());
}

TEST_F(WorkingBlocks, FailedLockLeavesNothingAllocated)
{
    // The allocation succeeds and then the lock fails, so AllocWorking has to free the buffer
    // itself: its caller gets only null and has no id.
    host.refuseLock = 1;
    EXPECT_EQ(AllocWorking(host.record.bufferProcs, 10, 10), nullptr);
    EXPECT_EQ(host.allocationCalls, 1);
    EXPECT_EQ(host.LiveBuffers(), 0);
}

TEST_F(WorkingBlocks, RefusedAllocationAndUnusableSuiteGiveNone)
{
    host.refuseAllocation = 1;
    EXPECT_EQ(AllocWorking(host.record.bufferProcs, 10, 10), nullptr);
    // The count below stays at 1, since with this suite the second request must not reach the
    // host.
    host.PresentSuite(FakeHost::Suite::FourProcs);
    EXPECT_EQ(AllocWorking(host.record.bufferProcs, 10, 10), nullptr);
    EXPECT_EQ(host.allocationCalls, 1);
}

TEST_F(WorkingBlocks, SizeBeyondTheHostsSizeIsRefusedNotWrapped)
{
    // 65536 x 65536 wraps to 0 in 32 bits.
    EXPECT_EQ(AllocWorking(host.record.bufferProcs, 65536, 65536), nullptr);
    // 0x7FFFFFFC fits in a signed 32-bit size, but four more bytes for the id already make
    // 0x80000000, one past its maximum.
    EXPECT_EQ(AllocWorking(host.record.bufferProcs, 0x7FFFFFFC, 1), nullptr);
    EXPECT_EQ(host.allocationCalls, 0);
}

TEST_F(WorkingBlocks, PlainBufferIsOneHostBufferOfTheSizeAskedLockedUntilFreed)
{
    HostWorkingMemory memory(host.record.bufferProcs);
    WorkingMemory::PlainBuffer buffer;
    ASSERT_TRUE(memory.AllocatePlain(1200, &buffer));
    // A plain buffer has no header, so its id travels in PlainBuffer and the host is asked for
    // exactly 1200 bytes.
    EXPECT_EQ(host.allocationSizes, (std::vector<int32_t>{1200}));
    const std::vector<char>* held = host.Buffer(BufferID(buffer.id));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(buffer.data, held->data());
    EXPECT_EQ(host.LockedBuffers(), 1);
    memory.FreePlain(buffer);
    EXPECT_EQ(host.LiveBuffers(), 0);
}

TEST_F(WorkingBlocks, PlainBufferThatCannotBeLockedIsGivenBack)
{
    HostWorkingMemory memory(host.record.bufferProcs);
    WorkingMemory::PlainBuffer buffer;
    host.refuseLock = 1;
    EXPECT_FALSE(memory.AllocatePlain(64, &buffer));
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(host.allocationCalls, 1);
    EXPECT_EQ(host.LiveBuffers(), 0);
    host.refuseAllocation = 1;
    EXPECT_FALSE(memory.AllocatePlain(64, &buffer));
    EXPECT_EQ(host.LiveBuffers(), 0);
}

} // namespace
