// What the writer tests share: a BMP read back from its bytes, with no use
// of the writer's own code, and fixtures holding an open output file in a
// temporary directory: OpenOutput for the writer alone, OpenExport with the
// globals of one Continue call for the export run.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/output_file.h"
#include "entry/buffers.h"
#include "entry/globals.h"
#include "platform/platform.h"
#include "reduce/reduce_colors.h"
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

// An output file opened at a path of a temporary directory, as Start opens
// it, for a record that names that path.
class OpenOutput : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    void TearDown() override
    {
        SetWriteFaults(0, -1);
        CloseOutputFile(Record(), Output(), true);
    }
    void Open()
    {
        SetChosenPath(Record(), Path());
        ASSERT_EQ(OpenOutputFile(Record(), Output()), noErr);
    }
    std::string Path() const { return directory.Path("out.bmp"); }
    // The file as far as it is written, put in place at the chosen path
    // whatever the writes gave, so that every platform can read it.
    std::vector<unsigned char> WrittenBytes()
    {
        CloseOutputFile(Record(), Output(), true);
        return ReadFileBytes(Path());
    }

    virtual ExportRecord* Record() { return &record; }
    virtual ::OutputFile* Output() { return &file; }

    TempDirectory directory;

private:
    ExportRecord record{};
    ::OutputFile file{};
};

// The same with the globals of one Continue call over a fake host; the
// planes, the cell map and the palette are filled by a test or a run.
class OpenExport : public OpenOutput {
protected:
    void SetUp() override
    {
        globals.exportRecord = &host.record;
        OpenOutput::SetUp();
    }
    void TearDown() override
    {
        HostWorkingMemory memory(host.record.bufferProcs);
        ReductionResult reduced{globals.cellMap, globals.palette, globals.colorCells};
        FreeReductionResult(memory, &reduced);
        globals.cellMap = nullptr;
        globals.palette = PaletteTable{};
        globals.colorCells = ColorCellTable{};
        OpenOutput::TearDown();
    }

    ExportRecord* Record() override { return &host.record; }
    ::OutputFile* Output() override { return &globals.outputFile; }

    FakeHost host;
    ExportGlobals globals{};
};
