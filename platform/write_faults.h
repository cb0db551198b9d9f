// Write faults that tests switch on, shared by both platforms' write call:
// the n-th next write fails, or the disk fills after a number of bytes.
// Only a build for the tests (LUMBRA_TEST_HOOKS) has them; in the module
// file every write goes to the system whole.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

#if !defined(LUMBRA_TEST_HOOKS)

inline int32_t AllowedWriteBytes(uint16_t count)
{
    return count;
}

#else

struct WriteFaults {
    int failingWrite = 0;
    int64_t bytesBeforeFull = -1;
    int64_t calls = 0;
};

inline WriteFaults writeFaults;

inline void SetWriteFaultState(int failingWrite, int64_t bytesBeforeFull)
{
    writeFaults.failingWrite = failingWrite > 0 ? failingWrite : 0;
    writeFaults.bytesBeforeFull = bytesBeforeFull;
}

// How many of `count` bytes the next write may put on disk, or kFileError
// when it is to fail outright.  Counts the write and the bytes it uses.
inline int32_t AllowedWriteBytes(uint16_t count)
{
    ++writeFaults.calls;
    if (writeFaults.failingWrite > 0 && --writeFaults.failingWrite == 0)
        return kFileError;
    if (writeFaults.bytesBeforeFull < 0)
        return count;
    if (writeFaults.bytesBeforeFull == 0 && count > 0)
        return kFileError; // nothing fits: the system reports the write failed
    const int64_t allowed = count < writeFaults.bytesBeforeFull ? count
                                                                : writeFaults.bytesBeforeFull;
    writeFaults.bytesBeforeFull -= allowed;
    return int32_t(allowed);
}

#endif
