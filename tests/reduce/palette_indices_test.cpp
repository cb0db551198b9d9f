#include "reduce/palette_indices.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "core/workers.h"
#include "reduce/cell_tables.h"
#include "reduce/census_visitors.h"
#include "reduce/color_census.h"
#include "tests/reduce/image_fixture.h"
#include "tests/support/case_name.h"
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

// A copy of a map whose rows do not lie one after another: each row a
// vector of its own, in reverse order.
class ScatteredMap {
public:
    explicit ScatteredMap(CellMap map)
        : cells_(size_t(kLightnessCells) * kChromaCells), middle_(cells_.size()),
          top_(kLightnessCells)
    {
        for (size_t r = 0; r < cells_.size(); ++r) {
            const size_t l = r / kChromaCells, u = r % kChromaCells;
            const size_t slot = cells_.size() - 1 - r;
            cells_[slot].assign(map[l][u], map[l][u] + kChromaCells);
            middle_[r] = cells_[slot].data();
        }
        for (size_t l = 0; l < top_.size(); ++l)
            top_[l] = middle_.data() + l * kChromaCells;
    }
    CellMap Map() { return top_.data(); }

private:
    std::vector<std::vector<uint8_t>> cells_;
    std::vector<uint8_t*> middle_;
    std::vector<uint8_t**> top_;
};

// A map whose rows do not lie one after another is read through its
// pointers, with the same indices.
TEST_F(CellIndexRowsTest, AMapOfScatteredRowsGivesTheSameIndices)
{
    ScatteredMap scatteredMap(map);
    const CellIndexRows flat(Image(), map);
    const CellIndexRows scattered(Image(), scatteredMap.Map());
    std::vector<uint8_t> fromFlat(size_t(kWidth) * kHeight), fromScattered(fromFlat.size());
    flat.Write(0, kHeight, fromFlat.data(), kWidth);
    scattered.Write(0, kHeight, fromScattered.data(), kWidth);
    EXPECT_EQ(fromScattered, fromFlat);
}

// Images for the census's kept table: pseudo-random colors from the whole
// cube (every part of the 2^24 table), or from levels below 64 only (its
// first sixteen parts, whose bytes land in the first four and part 0's in
// its own slots); for the bitmap, whose values are rewritten the same way
// in parts of as many colors present, the whole cube's 60,000 colors fill
// four parts, and levels below 4 (64 colors, one bitmap word) part 0 alone.
struct TableCase {
    const char* name;
    uint32_t levels; // each level below this
    ColorTableChoice choice;
};
const TableCase kTableCases[] = {
    {"EveryPartOfTheFullTable", 256, ColorTableChoice::kFull},
    {"FirstPartsOfTheFullTable", 64, ColorTableChoice::kFull},
    {"HashTable", 256, ColorTableChoice::kHash},
    {"Bitmap", 256, ColorTableChoice::kBitmap},
    {"OneWordOfTheBitmap", 4, ColorTableChoice::kBitmap},
};

class IndexedColorCells : public ImageFixture, public ::testing::WithParamInterface<TableCase> {
protected:
    static constexpr int32_t kWidth = 300, kHeight = 200;

    std::vector<Rgb> CaseImage() const
    {
        std::vector<Rgb> pixels;
        uint32_t noise = 2463534242u;
        for (int32_t i = 0; i < kWidth * kHeight; ++i) {
            noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
            pixels.push_back(Rgb{uint8_t(noise % GetParam().levels),
                                 uint8_t((noise >> 8) % GetParam().levels),
                                 uint8_t((noise >> 16) % GetParam().levels)});
        }
        return pixels;
    }
};

// With the 2^24 table or the bitmap's values indexed in place (a hash table
// keeps its cells), the rows give each pixel the index the map gives the
// cell the census found for its color, on any thread count and with a flat
// or a scattered map; indexing again changes nothing.
TEST_P(IndexedColorCells, GiveEachPixelTheIndexOfItsColorsCell)
{
    const std::vector<Rgb> pixels = CaseImage();
    const bool hashed = GetParam().choice == ColorTableChoice::kHash;
    const bool bitmap = GetParam().choice == ColorTableChoice::kBitmap;
    CellMap flatMap = AllocByteTable(memory);
    ASSERT_NE(flatMap, nullptr);
    for (uint32_t l = 0; l < kLightnessCells; ++l)
        for (uint32_t u = 0; u < kChromaCells; ++u)
            for (uint32_t v = 0; v < kChromaCells; ++v)
                flatMap[l][u][v] = uint8_t(l * 7 + u * 13 + v * 29);
    ScatteredMap scatteredMap(flatMap);
    Derive(uint32_t(pixels.size()));
    for (int threads : {1, 2, 8}) {
        for (bool scattered : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << threads << " threads, " << (scattered ? "scattered" : "flat"));
            const CellMap map = scattered ? scatteredMap.Map() : flatMap;
            SetPixels(pixels, kWidth);
            WorkerTeam team(threads);
            ColorCensusResult result = TakeColorCensus(params, image, uint32_t(pixels.size()),
                                                       team, memory, progress, GetParam().choice,
                                                       CensusPlanes::kKeepColors);
            ASSERT_NE(result.histogram, nullptr);
            FreeCellTable(memory, result.histogram);
            ColorCellTable& table = result.colorCells;
            ASSERT_NE(table.buffer.data, nullptr);
            ASSERT_EQ(table.hashSlots != 0, hashed);
            ASSERT_EQ(table.values.data != nullptr, bitmap);
            std::vector<uint8_t> expected;
            for (const Rgb& p : pixels) {
                const uint32_t index = census::kMortonOrder.Index(p.red, p.green, p.blue);
                const uint32_t cell =
                    hashed ? census::HashedValue(
                                 static_cast<const census::HashSlot*>(table.buffer.data),
                                 table.hashSlots, census::HashKey(p.red, p.green, p.blue))
                    : bitmap
                        ? static_cast<const uint32_t*>(table.values.data)[census::PresentColors{
                              static_cast<const census::BitmapWord*>(table.buffer.data)}
                                                                              .Number(index)]
                        : static_cast<const uint32_t*>(table.buffer.data)[index];
                const CellCoordinates c = UnpackCell(cell);
                expected.push_back(flatMap[c.lightness][c.a][c.b]);
            }
            for (int round = 0; round < 2; ++round) {
                IndexColorCells(&table, map, team);
                EXPECT_EQ(table.indexed, !hashed);
                std::vector<uint8_t> indices(pixels.size(), 0xEE);
                const CellIndexRows rows(image, map, table);
                rows.Write(0, kHeight, indices.data(), kWidth);
                ASSERT_EQ(indices, expected) << "round " << round;
            }
            memory.FreePlain(table.buffer);
            if (bitmap)
                memory.FreePlain(table.values);
        }
    }
    FreeCellTable(memory, flatMap);
    EXPECT_EQ(memory.LiveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(, IndexedColorCells, ::testing::ValuesIn(kTableCases), NamedCase());

} // namespace
