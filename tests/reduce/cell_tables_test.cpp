#include <gtest/gtest.h>

#include "host/buffers.h"
#include "host/globals.h"
#include "reduce/cell_tables.h"
#include "tests/support/fake_host.h"

namespace {

using CellTables = HostedCallTest;

TEST_F(CellTables, NewTablesReadZeroAndFollowTheThreeLevelLayout)
{
    CellHistogram counts = AllocCountTable();
    CellMap indexes = AllocByteTable();
    ASSERT_NE(counts, nullptr);
    ASSERT_NE(indexes, nullptr);
    EXPECT_EQ(host.LiveBuffers(), 6);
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
    EXPECT_EQ(&counts[1][0][0] - countCells, 1024);
    EXPECT_EQ(&counts[127][31][31] - countCells, 128 * 32 * 32 - 1);
    EXPECT_EQ(host.allocationSizes, (std::vector<int32_t>{
        int32_t(128 * sizeof(void*) + kWorkingHeaderBytes), int32_t(4096 * sizeof(void*) + kWorkingHeaderBytes),
        524288 + kWorkingHeaderBytes, int32_t(128 * sizeof(void*) + kWorkingHeaderBytes),
        int32_t(4096 * sizeof(void*) + kWorkingHeaderBytes), 131072 + kWorkingHeaderBytes}));
    FreeCellTable(counts);
    FreeCellTable(indexes);
}

TEST_F(CellTables, TableThatCannotBeCompletedLeavesNothingBehind)
{
    for (int refused = 1; refused <= 3; ++refused) {
        host.refuseAllocation = refused;
        EXPECT_EQ(AllocCountTable(), nullptr) << "refusing block " << refused;
        EXPECT_EQ(host.LiveBuffers(), 0);
    }
    const size_t freed = host.freedIds.size();
    FreeCellTable(nullptr);
    EXPECT_EQ(host.freedIds.size(), freed);
}

} // namespace
