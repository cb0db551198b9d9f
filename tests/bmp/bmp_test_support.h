// What the writer tests share: a BMP read back from its bytes, with no use
// of the writer's own code, and a fixture holding an open output file, a
// hand-made cell map and palette and the planes of cell coordinates.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/output_file.h"
#include "host/buffers.h"
#include "host/globals.h"
#include "platform/platform.h"
#include "reduce/cell_tables.h"
#include "tests/support/fake_host.h"
#include "tests/support/save_dialog.h"

inline uint32_t Le32(const std::vector<unsigned char>& bytes, size_t at)
{
    return uint32_t(bytes.at(at)) | uint32_t(bytes.at(at + 1)) << 8 |
           uint32_t(bytes.at(at + 2)) << 16 | uint32_t(bytes.at(at + 3)) << 24;
}

inline uint16_t Le16(const std::vector<unsigned char>& bytes, size_t at)
{
    return uint16_t(bytes.at(at) | bytes.at(at + 1) << 8);
}

// Globals of one Continue call with an open output file in a temporary
// directory; the planes, the cell map and the palette are filled by a test.
class OpenExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        globals.exportRecord = &host.record;
        SetChosenPath(&host.record, Path());
        ASSERT_EQ(OpenOutputFile(&globals), noErr);
    }
    void TearDown() override
    {
        SetWriteFaults(0, -1);
        if (globals.cellMap != nullptr)
            FreeCellTable(memory, globals.cellMap);
        memory.Free(globals.palette.red);
        CloseOutputFile(&globals);
    }
    std::string Path() const { return directory.Path("out.bmp"); }
    // The file as far as it is written.  It is closed first, as Finish
    // closes it (keeping it whatever this call's result), so that every
    // platform can read it.
    std::vector<unsigned char> WrittenBytes()
    {
        const int16_t result = globals.result;
        globals.result = noErr;
        CloseOutputFile(&globals);
        globals.result = result;
        return ReadFileBytes(Path());
    }

    FakeHost host;
    HostWorkingMemory memory{host.record.bufferProcs};
    TempDirectory directory;
    ExportGlobals globals{};
};
