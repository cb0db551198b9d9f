/*
 * Checks how the count and byte tables are laid out and what they leave behind when an allocation
 * fails. Each table is built from three blocks: pointers for the first index, pointers for the
 * first two, then the cells in one contiguous run. The test memory records requests and live
 * blocks, so both tests can see the allocations themselves.
 */
#include <gtest/gtest.h>

#include <vector>

#include "reduce/cell_tables.h"
#include "tests/support/test_memory.h"

namespace {

TEST(CellTables, NewTablesReadZeroAndFollowTheThreeLevelLayout)
{
    TestMemory memory;
    CellHistogram counts = AllocCountTable(memory);
    CellMap indexes = AllocByteTable(memory);
    ASSERT_NE(counts, nullptr);
    ASSERT_NE(indexes, nullptr);
    EXPECT_EQ(memory.LiveBlocks(), 6);
    const uint32_t* countCells = counts[0][0];
    const uint8_t* byteCells = indexes[0][0];
    for (int l = 0; l < 128; ++l)
        for (int a = 0; a < 32; ++a)
            for (int b = 0; b < 32; ++b) {
                ASSERT_EQ(&counts[l][a][b], countCells + (l * 32 + a) * 32 + b);
                ASSERT_EQ(&indexes[l][a][b], byteCells + (l * 32 + a) * 32 + b);
                ASSERT_EQ(counts[l][a][b], 0u);
                ASSERT_EQ(indexes[l][a][b], 0);
            }
    // One step of the first index skips 32 * 32 = 1024 cells.
    EXPECT_EQ(&counts[1][0][0] - countCells, 1024);
    EXPECT_EQ(&counts[127][31][31] - countCells, 128 * 32 * 32 - 1);
    const uint64_t pointer = sizeof(void*);
    // Cells number 128 * 32 * 32 = 131072, at four bytes each for counts and one for indexes.
    EXPECT_EQ(memory.requestSizes, (std::vector<uint64_t>{128 * pointer, 4096 * pointer, 524288,
                                                          128 * pointer, 4096 * pointer, 131072}));
    FreeCellTable(memory, counts);
    FreeCellTable(memory, indexes);
}

TEST(CellTables, TableThatCannotBeCompletedLeavesNothingBehind)
{
    TestMemory memory;
    for (int refused = 1; refused <= 3; ++refused) {
        memory.refuseRequest = refused;
        EXPECT_EQ(AllocCountTable(memory), nullptr) << "refusing block " << refused;
        EXPECT_EQ(memory.LiveBlocks(), 0);
    }
    // Freeing a null table must be accepted.
    FreeCellTable(memory, nullptr);
    EXPECT_EQ(memory.LiveBlocks(), 0);
}

} // namespace
