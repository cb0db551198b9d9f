// How a reduction gets its memory and tells its progress: two small
// interfaces that the caller fills.  The module's export run backs them with
// the host's buffer suite and progress procedure; a test or a benchmark can
// back them with the heap and a counter.
#pragma once

#include <stdint.h>

class WorkingMemory {
public:
    // A block of count x size bytes, all zero; null when the memory is
    // refused.  Shows nothing: every caller decides what a refusal means.
    virtual void* Allocate(uint32_t count, uint32_t size) = 0;
    // Releases a block from Allocate; null is ignored.
    virtual void Free(void* block) = 0;

    // A buffer of `bytes` bytes that is not cleared, for data that is written
    // in full before it is read; its address in `data` and what releases it
    // in `id`.  False, with nothing held, when the memory is refused.
    struct PlainBuffer {
        void* data;
        uint32_t id;
    };
    virtual bool AllocatePlain(int32_t bytes, PlainBuffer* buffer) = 0;
    virtual void FreePlain(const PlainBuffer& buffer) = 0;

protected:
    ~WorkingMemory() = default;
};

class ProgressSink {
public:
    // `done` of `total` steps of the current pass.
    virtual void Report(int32_t done, int32_t total) = 0;

protected:
    ~ProgressSink() = default;
};
