/*
 * Backs the working-memory interface with vectors kept in a map under their data address, so
 * releases can be checked and leftovers counted. Both kinds of request pass through Refuses, then
 * Take; plain buffers also get an id that must match on release.
 */
#include "tests/support/test_memory.h"

#include <gtest/gtest.h>

TestMemory::~TestMemory()
{
    EXPECT_EQ(LiveBlocks(), 0) << "blocks still held by the reduction";
}

bool TestMemory::Refuses(uint64_t bytes)
{
    requestSizes.push_back(bytes);
    // Counts down to the refusal: from 2, the first request passes, the second is refused, and
    // later ones pass because the count stays 0.
    return refuseRequest > 0 && --refuseRequest == 0;
}

void* TestMemory::Take(uint64_t bytes, char fill)
{
    // One byte more, so that an empty block still has an address of its own.
    std::vector<char> storage(size_t(bytes) + 1, fill);
    void* address = storage.data();
    // Moving a vector keeps its heap storage, so the address taken above stays valid.
    blocks_.emplace(address, std::move(storage));
    return address;
}

void TestMemory::Give(void* block)
{
    if (blocks_.erase(block) == 0)
        ADD_FAILURE() << "release of a block this memory did not give";
}

void* TestMemory::Allocate(uint32_t count, uint32_t size)
{
    // Widened before multiplying, so the product cannot wrap at 32 bits.
    const uint64_t bytes = uint64_t(count) * size;
    if (Refuses(bytes))
        return nullptr;
    return Take(bytes, 0);
}

void TestMemory::Free(void* block)
{
    if (block != nullptr)
        Give(block);
}

bool TestMemory::AllocatePlain(int32_t bytes, PlainBuffer* buffer)
{
    *buffer = PlainBuffer{nullptr, 0};
    if (bytes < 0) {
        ADD_FAILURE() << "plain buffer of negative size " << bytes;
        return false;
    }
    if (Refuses(uint64_t(bytes)))
        return false;
    // Not cleared: filled so that a reader of bytes it did not write shows up.
    *buffer = PlainBuffer{Take(uint64_t(bytes), char(0xA5)), nextId_++};
    plainIds_[buffer->id] = buffer->data;
    return true;
}

void TestMemory::FreePlain(const PlainBuffer& buffer)
{
    auto found = plainIds_.find(buffer.id);
    if (found == plainIds_.end() || found->second != buffer.data) {
        ADD_FAILURE() << "release of an unknown plain buffer " << buffer.id;
        return;
    }
    plainIds_.erase(found);
    Give(buffer.data);
}
