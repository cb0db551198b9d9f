// Working memory and a progress sink for calling the reduction directly, with
// no host: heap blocks that the memory counts, requests it refuses on
// demand, and the progress calls in the order they came.
#pragma once

#include <stdint.h>

#include <map>
#include <utility>
#include <vector>

#include "core/working_memory.h"

class TestMemory final : public WorkingMemory {
public:
    TestMemory() = default;
    ~TestMemory(); // every block must have been given back
    TestMemory(const TestMemory&) = delete;
    TestMemory& operator=(const TestMemory&) = delete;

    void* Allocate(uint32_t count, uint32_t size) override;
    void Free(void* block) override;
    bool AllocatePlain(int32_t bytes, PlainBuffer* buffer) override;
    void FreePlain(const PlainBuffer& buffer) override;

    // The n-th next request, zero-filled or plain, is refused; 0 never.
    int refuseRequest = 0;
    // Bytes of every request in order, refused ones included.
    std::vector<uint64_t> requestSizes;

    int Requests() const { return int(requestSizes.size()); }
    int LiveBlocks() const { return int(blocks_.size()); }

private:
    bool Refuses(uint64_t bytes);
    void* Take(uint64_t bytes, char fill);
    void Give(void* block);

    std::map<void*, std::vector<char>> blocks_;
    uint32_t nextId_ = 1;
    std::map<uint32_t, void*> plainIds_;
};

class RecordedProgress final : public ProgressSink {
public:
    void Report(int32_t done, int32_t total) override { calls.emplace_back(done, total); }
    std::vector<std::pair<int32_t, int32_t>> calls;
};
