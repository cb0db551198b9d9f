// A fixture for the box stages: a count table to fill by hand in working
// memory of the test's own, and the weight of one pixel that follows it.
#pragma once

#include <gtest/gtest.h>

#include "reduce/cell_tables.h"
#include "reduce/color_box.h"
#include "tests/support/test_memory.h"

class BoxFixture : public ::testing::Test {
protected:
    BoxFixture() { histogram = AllocCountTable(memory); }
    ~BoxFixture() override { FreeCellTable(memory, histogram); }

    void Add(int l, int a, int b, uint32_t pixels)
    {
        histogram[l][a][b] += pixels;
        pixelCount += pixels;
        pixelWeight = static_cast<float>(1.0 / pixelCount);
    }

    void ClearHistogram()
    {
        for (int l = 0; l < kLightnessCells; ++l)
            for (int a = 0; a < kChromaCells; ++a)
                for (int b = 0; b < kChromaCells; ++b)
                    histogram[l][a][b] = 0;
        pixelCount = 0;
    }

    static ColorBox Bounds(int lLo, int lHi, int aLo, int aHi, int bLo, int bHi)
    {
        ColorBox box{};
        box.lLo = uint8_t(lLo);
        box.lHi = uint8_t(lHi);
        box.aLo = uint8_t(aLo);
        box.aHi = uint8_t(aHi);
        box.bLo = uint8_t(bLo);
        box.bHi = uint8_t(bHi);
        return box;
    }
    static ColorBox WholeSpace() { return Bounds(0, 128, 0, 32, 0, 32); }

    ColorBox CountedBox(ColorBox box)
    {
        box.count = BoxCount(box, histogram);
        RefreshBoxStatistics(box, pixelCount, histogram);
        return box;
    }

    TestMemory memory; // declared first: it outlives the table
    RecordedProgress progress;
    CellHistogram histogram = nullptr;
    uint32_t pixelCount = 0;
    float pixelWeight = 0.0f;
};
