#include "reduce/palette_indices.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "reduce/cell_tables.h"
#include "tests/support/test_memory.h"

namespace {

// A 7 x 5 image whose pixel k lies in cell (k x 5 % 128, k x 3 % 32,
// k x 11 % 32), and a map that gives cell (l, a, b) the index
// (l x 7 + a x 13 + b x 29) mod 256.
class CellIndexRowsTest : public ::testing::Test {
protected:
    static constexpr int32_t kWidth = 7, kHeight = 5;

    CellIndexRowsTest()
    {
        for (int k = 0; k < kWidth * kHeight; ++k) {
            lightness.push_back(uint8_t(k * 5 % 128));
            a.push_back(uint8_t(k * 3 % 32));
            b.push_back(uint8_t(k * 11 % 32));
        }
        map = AllocByteTable(memory);
        for (uint32_t l = 0; l < kLightnessCells; ++l)
            for (uint32_t u = 0; u < kChromaCells; ++u)
                for (uint32_t v = 0; v < kChromaCells; ++v)
                    map[l][u][v] = uint8_t(l * 7 + u * 13 + v * 29);
    }
    ~CellIndexRowsTest() override { FreeCellTable(memory, map); }

    ReductionImage Image()
    {
        return ReductionImage{kWidth, kHeight, lightness.data(), a.data(), b.data()};
    }
    uint8_t Expected(int32_t row, int32_t column) const
    {
        const size_t k = size_t(row) * kWidth + size_t(column);
        return map[lightness[k]][a[k]][b[k]];
    }

    TestMemory memory;
    std::vector<uint8_t> lightness, a, b;
    CellMap map = nullptr;
};

// Rows asked for one at a time, as a block, and as a block written from the
// bottom up (a negative stride, as a bottom-up bitmap lays them out).
TEST_F(CellIndexRowsTest, EveryPixelGetsItsCellsIndexWhateverTheBlock)
{
    struct Block {
        int32_t first, count;
        bool bottomUp;
    };
    const CellIndexRows rows(Image(), map);
    for (const Block& block : {Block{0, 1, false}, Block{4, 1, false}, Block{1, 3, false},
                               Block{0, kHeight, false}, Block{0, kHeight, true}}) {
        SCOPED_TRACE(testing::Message()
                     << block.first << "+" << block.count << (block.bottomUp ? " bottom up" : ""));
        std::vector<uint8_t> out(size_t(block.count) * kWidth, 0xEE);
        const ptrdiff_t stride = block.bottomUp ? -kWidth : kWidth;
        uint8_t* start = block.bottomUp ? out.data() + size_t(block.count - 1) * kWidth
                                        : out.data();
        rows.Write(block.first, block.count, start, stride);
        for (int32_t k = 0; k < block.count; ++k)
            for (int32_t c = 0; c < kWidth; ++c)
                ASSERT_EQ(start[k * stride + c], Expected(block.first + k, c)) << k << "," << c;
    }
}

// A map whose rows do not lie one after another is read through its
// pointers, with the same indices.
TEST_F(CellIndexRowsTest, AMapOfScatteredRowsGivesTheSameIndices)
{
    std::vector<std::vector<uint8_t>> cells(size_t(kLightnessCells) * kChromaCells);
    std::vector<uint8_t*> middle(cells.size());
    std::vector<uint8_t**> top(kLightnessCells);
    // Rows in reverse order, each a vector of its own.
    for (size_t r = 0; r < cells.size(); ++r) {
        const size_t l = r / kChromaCells, u = r % kChromaCells;
        const size_t slot = cells.size() - 1 - r;
        cells[slot].assign(map[l][u], map[l][u] + kChromaCells);
        middle[r] = cells[slot].data();
    }
    for (size_t l = 0; l < top.size(); ++l)
        top[l] = middle.data() + l * kChromaCells;

    const CellIndexRows flat(Image(), map);
    const CellIndexRows scattered(Image(), top.data());
    std::vector<uint8_t> fromFlat(size_t(kWidth) * kHeight), fromScattered(fromFlat.size());
    flat.Write(0, kHeight, fromFlat.data(), kWidth);
    scattered.Write(0, kHeight, fromScattered.data(), kWidth);
    EXPECT_EQ(fromScattered, fromFlat);
}

} // namespace
