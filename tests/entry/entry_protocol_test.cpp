/*
 * Drives the module's single entry point the way a host does, one selector per call, and checks
 * what the calls leave in the host record, the result and the globals. The slot ties the calls
 * together: the first successful call fills it, later calls find the same globals through it, and
 * Continue works on the export that Start opened. FakeHost supplies image, memory space and abort
 * answer, while the dialog answerer and the box recorder stand in for the user. The last test
 * looks at the processor's floating-point state from inside a call.
 */
#include <string.h>

#include <gtest/gtest.h>

#include "entry/export_protocol.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_host.h"
#include "tests/support/message_boxes.h"
#include "tests/support/save_dialog.h"

#if !defined(_WIN32)
#include "desktop/desktop.h"
#endif

namespace {

class EntryPoint : public ::testing::Test {
protected:
    int16_t Call(int16_t selector, void* block = nullptr)
    {
        // Starts at a value no test expects, so a call that does not write its result shows.
        int16_t result = 12345;
        ENTRYPOINT(selector, block ? block : &host.record, &slot, &result);
        return result;
    }
    // Follows the slot to its GlobalsHandle and from there to the globals. The slot must not be 0,
    // so a successful call has to come first.
    ExportGlobals& Stored()
    {
        return *reinterpret_cast<ExportGlobals*>(reinterpret_cast<GlobalsHandle*>(slot)->globals);
    }
    static bool SameRect(const Rect16& a, const Rect16& b)
    {
        return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
    }

    void TearDown() override
    {
        // A test may end with the export still open; Finish closes the file before the directory
        // is destroyed along with the other members.
        if (slot != 0 && Stored().outputFile.handle != 0)
            Call(exportSelectorFinish);
    }
    std::string OutputPath() const { return directory.Path("export.BMP"); }

    FakeHost host;
    ExportDataSlot slot = 0;
    // Start's Save dialog is answered with a path in a fresh directory.
    TempDirectory directory;
    // Has to stay below directory: members are built in the order they are declared, and
    // OutputPath reads the directory.
    SaveDialogAnswerer saveDialog{{OutputPath(), OutputPath()}};
};

OptionsRecord Defaults()
{
    OptionsRecord options{};
    SetDefaultOptions(&options);
    return options;
}

TEST_F(EntryPoint, FirstCallMakesTaggedGlobalsWithDefaultOptionsThatLaterCallsKeep)
{
    EXPECT_EQ(Call(exportSelectorAbout, &host.about), noErr);
    ASSERT_NE(slot, 0);
    const auto* handle = reinterpret_cast<GlobalsHandle*>(slot);
    EXPECT_EQ(handle->tag, 0x464F544Fu);
    const OptionsRecord defaults = Defaults();
    EXPECT_EQ(memcmp(&Stored().options, &defaults, sizeof defaults), 0);
    EXPECT_EQ(Stored().cellMap, nullptr);
    EXPECT_EQ(Stored().redPlane, nullptr);

    // What one call leaves in the globals, the next one starts from.
    Stored().options.colorCount = 64;
    const ExportDataSlot first = slot;
    EXPECT_EQ(Call(exportSelectorStart), noErr);
    EXPECT_EQ(slot, first);
    EXPECT_EQ(Stored().options.colorCount, 64);
    EXPECT_EQ(Stored().exportRecord, &host.record);
}

TEST_F(EntryPoint, SelectorsOutsideTheProtocolRunNoHandler)
{
    for (int16_t selector : {int16_t(5), int16_t(-1), int16_t(100), int16_t(-32768)}) {
        // Marker values, set again for each selector, so that a write by a handler would show.
        host.record.maxData = 999;
        host.record.theRect = Rect16{1, 2, 3, 4};
        EXPECT_EQ(Call(selector), exportBadParameters) << selector;
        EXPECT_EQ(host.record.maxData, 999);
        EXPECT_TRUE(SameRect(host.record.theRect, Rect16{1, 2, 3, 4}));
        EXPECT_EQ(host.abortCalls, 0);
    }
}

TEST_F(EntryPoint, PrepareAsksForNoExtraMemory)
{
    host.record.maxData = 1 << 20;
    EXPECT_EQ(Call(exportSelectorPrepare), noErr);
    EXPECT_EQ(host.record.maxData, 0);
}

TEST_F(EntryPoint, StartRefusesADocumentThatIsNotRgb)
{
    MessageBoxRecorder boxes;
    for (int16_t mode :
         {int16_t(plugInModeGrayScale), int16_t(plugInModeIndexedColor), int16_t(4)}) {
        host.SetImage(10, 10, mode);
        host.record.theRect = Rect16{7, 7, 7, 7};
        EXPECT_EQ(Call(exportSelectorStart), exportBadMode);
        EXPECT_TRUE(SameRect(host.record.theRect, Rect16{7, 7, 7, 7}));
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(EntryPoint, StartAsksForTheWholeImageWhenTheSpaceSuffices)
{
    MessageBoxRecorder boxes;
    host.SetImage(30, 40);
    host.space = 3 * 30 * 40; // exactly enough
    EXPECT_EQ(Call(exportSelectorStart), noErr);
    EXPECT_TRUE(SameRect(host.record.theRect, Rect16{0, 0, 30, 40}));
    EXPECT_EQ(host.record.loPlane, 0);
    EXPECT_EQ(host.record.hiPlane, 2);
    EXPECT_TRUE(boxes.Boxes().empty());
}

struct ShortSpaceCase {
    const char* name;
    int16_t rows, columns, planes;
    int32_t space;
    FakeHost::Suite suite;
};

class StartShortSpace : public EntryPoint, public ::testing::WithParamInterface<ShortSpaceCase> {};

TEST_P(StartShortSpace, ShowsOutOfMemoryAndWithdrawsTheRequest)
{
    const ShortSpaceCase& c = GetParam();
    MessageBoxRecorder boxes;
    host.SetImage(c.rows, c.columns, plugInModeRGBColor, c.planes);
    host.space = c.space;
    host.PresentSuite(c.suite);

    EXPECT_EQ(Call(exportSelectorStart), memFullErr);
    // The request is set back to empty, so the host is not left with an image area to deliver for
    // an export that has failed.
    EXPECT_TRUE(SameRect(host.record.theRect, Rect16{0, 0, 0, 0}));
    EXPECT_EQ(host.record.loPlane, 0);
    EXPECT_EQ(host.record.hiPlane, 2);
    const std::vector<ShownMessageBox> shown = boxes.Boxes();
    std::string seen;
    for (const ShownMessageBox& box : shown)
        seen += "[" + box.caption + ": " + box.text + "] ";
    ASSERT_EQ(shown.size(), 1u) << seen;
    EXPECT_EQ(shown[0].text, "Out of Memory.");
    EXPECT_EQ(shown[0].caption, "Lumbra Color Export Plugin");
    EXPECT_EQ(shown[0].style, 0x10u); // error icon, one OK button
    EXPECT_FALSE(shown[0].hasOwner);
    EXPECT_FALSE(FileExists(OutputPath())) << "the file Start made must be deleted";
}

// The first needs 3600 bytes and has 3599. In the second even three planes of 32767 x 32767 take
// 3221028867 bytes, more than the 0x7FFFFFFF on offer, yet that product is negative as a signed
// 32-bit number and would seem to fit. The third needs 3 bytes, but an unusable suite counts as no
// space.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartShortSpace,
    ::testing::Values(
        ShortSpaceCase{"OneByteShort", 30, 40, 3, 3 * 30 * 40 - 1, FakeHost::Suite::Usable},
        ShortSpaceCase{"FourPlanesSideMaxWrapsIn32Bits", 32767, 32767, 4, 0x7FFFFFFF,
                       FakeHost::Suite::Usable},
        ShortSpaceCase{"UnusableSuiteHasNoSpace", 1, 1, 3, 0x7FFFFFFF, FakeHost::Suite::Version3}),
    NamedCase());

TEST_F(EntryPoint, ContinueStopsWhenTheUserCancels)
{
    host.SetImage(5, 6);
    std::vector<uint8_t> pixels(5 * 6 * 3, 90);
    host.record.data = pixels.data();
    ASSERT_EQ(Call(exportSelectorStart), noErr); // the output file is open
    host.record.theRect = Rect16{0, 0, 5, 6};
    host.abortAnswer = true;
    EXPECT_EQ(Call(exportSelectorContinue), userCanceledErr);
    EXPECT_EQ(host.abortCalls, 1);
    // The request and the open file outlive the cancel, which is why the second Continue below can
    // run to the end.
    EXPECT_TRUE(SameRect(host.record.theRect, Rect16{0, 0, 5, 6}));

    host.abortAnswer = false;
    EXPECT_EQ(Call(exportSelectorContinue), noErr);
    EXPECT_TRUE(SameRect(host.record.theRect, Rect16{0, 0, 0, 0}));
}

TEST_F(EntryPoint, FinishClearsDirty)
{
    host.record.dirty = 1;
    EXPECT_EQ(Call(exportSelectorFinish), noErr);
    EXPECT_EQ(host.record.dirty, 0);
}

TEST_F(EntryPoint, ResultIsResetAtEveryCall)
{
    EXPECT_EQ(Call(7), exportBadParameters);
    // The result is also kept in the globals, which outlive the call; without the reset Prepare
    // could report the code left by selector 7.
    EXPECT_EQ(Stored().result, exportBadParameters);
    EXPECT_EQ(Call(exportSelectorPrepare), noErr);
    EXPECT_EQ(Stored().result, noErr);
}

#if !defined(_WIN32)
TEST_F(EntryPoint, GlobalsThatCannotBeMadeLeaveTheSlotEmptyAndAreTriedAgain)
{
    for (int refused : {1, 2}) { // the handle block, then the globals block
        desktop::RefuseGlobalBlock(refused);
        host.record.maxData = 5;
        EXPECT_EQ(Call(exportSelectorPrepare), memFullErr);
        // On the second refusal the handle block has already been made, yet it must not show in
        // the slot, or the next call would take it for finished globals.
        EXPECT_EQ(slot, 0);
        EXPECT_EQ(host.record.maxData, 5) << "the selector must not be handled";
        desktop::RefuseGlobalBlock(0);
    }
    EXPECT_EQ(Call(exportSelectorPrepare), noErr);
    EXPECT_NE(slot, 0);
    EXPECT_EQ(host.record.maxData, 0);
}
#endif

// The floating-point state the module sees, read from inside a call through
// the host's abort callback.
uint32_t ReadMxcsr()
{
    uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}
void WriteMxcsr(uint32_t value)
{
    __asm__ volatile("ldmxcsr %0" : : "m"(value));
}
uint16_t ReadX87Control()
{
    uint16_t value;
    __asm__ volatile("fnstcw %0" : "=m"(value));
    return value;
}
void WriteX87Control(uint16_t value)
{
    __asm__ volatile("fldcw %0" : : "m"(value));
}

// The abort callback takes no arguments, so it leaves its readings in these two.
uint32_t mxcsrInside;
uint16_t x87Inside;
Boolean EXPORT_API_CALL RecordFloatingPoint()
{
    mxcsrInside = ReadMxcsr();
    x87Inside = ReadX87Control();
    return 0;
}

TEST_F(EntryPoint, CallsRunMaskedAndRoundToNearestAndGiveTheHostItsStateBack)
{
    host.record.abortProc = &RecordFloatingPoint;
    ASSERT_EQ(Call(exportSelectorStart), noErr); // Continue asks the abort test of an open export
    const uint32_t hostMxcsr = ReadMxcsr();
    const uint16_t hostX87 = ReadX87Control();
    // Exceptions unmasked, round toward zero, single precision.
    const uint32_t unusualMxcsr = (hostMxcsr & ~0x1F80u) | 0x6000u;
    // 0x0F3F covers the six exception masks, the precision and the rounding bits. The common
    // control word 0x037F becomes 0x0C40 here, and an MXCSR of 0x1F80 becomes 0x6000 above.
    const uint16_t unusualX87 = uint16_t((hostX87 & ~0x0F3Fu) | 0x0C00u);
    WriteX87Control(unusualX87);
    WriteMxcsr(unusualMxcsr);
    Call(exportSelectorContinue);
    const uint32_t mxcsrAfter = ReadMxcsr();
    const uint16_t x87After = ReadX87Control();
    // The usual state returns before the expectations, so that their code does not run with
    // exceptions unmasked.
    WriteMxcsr(hostMxcsr);
    WriteX87Control(hostX87);

    // The low seven bits are left out, since arithmetic during the call may set status flags
    // there.
    EXPECT_EQ(mxcsrInside & 0xFF80u, 0x1F80u); // all masked, nearest, no flush to zero
    EXPECT_EQ(x87Inside & 0x0C3Fu, 0x003Fu);   // all masked, nearest
    // Compared in full, status flags included: what the module's arithmetic raised must not reach
    // the host.
    EXPECT_EQ(mxcsrAfter, unusualMxcsr);
    EXPECT_EQ(x87After, unusualX87);
}

} // namespace
