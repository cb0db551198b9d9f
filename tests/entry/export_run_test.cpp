/*
 * Runs whole exports and checks file, buffers and result together. One group calls RunExport
 * directly on an opened output file, with a small two-colored image and planned failures of
 * allocation, lock and write; a run splits the pixels into planes, reduces the colors and writes
 * the bitmap, and must give its buffers back however it ends. The other group goes through the
 * entry point from Start to Finish and checks which file is at the chosen path afterwards. Write
 * faults are set apart from the host, so tests lift them before they read the file.
 */
#include "entry/export_run.h"

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bmp/bmp_writer.h"
#include "entry/export_protocol.h"
#include "tests/bmp/bmp_test_support.h"
#include "tests/support/case_name.h"
#include "tests/support/message_boxes.h"

namespace {

// A `width` x `height` image: the left half dark red, the right half light
// blue, rows packed from the top.
std::vector<uint8_t> TwoColorPixels(int width, int height)
{
    // A side of 0 or less gives no pixels at all, which the refusal test relies on.
    std::vector<uint8_t> pixels;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            // Integer division puts the middle column of an odd width on the right: a width of 7
            // gives 3 red and 4 blue pixels.
            const bool left = c < width / 2;
            pixels.push_back(left ? 150 : 40);
            pixels.push_back(left ? 20 : 120);
            pixels.push_back(left ? 30 : 220);
        }
    return pixels;
}

class ExportRun : public OpenExport {
protected:
    void SetUp() override
    {
        OpenExport::SetUp();
        SetOptionsForTest();
        UseImage(7, 5);
    }
    void SetOptionsForTest() { SetDefaultOptions(&globals.options); }
    void UseImage(int16_t width, int16_t height)
    {
        // SetImage takes rows before columns, the reverse of this method's own order.
        host.SetImage(height, width);
        pixels = TwoColorPixels(width, height);
        host.record.data = pixels.data();
    }
    // Opens the output file afresh, for a second run.
    void Reopen()
    {
        // Called for its effect, not its bytes: as in the other tests with several runs, the first
        // file is read back before Open is called again.
        WrittenBytes();
        Open();
    }
    // Checks both sides of the release: no buffer is live at the host, and no pointer is left in
    // the globals, where a later export would find it stale.
    void ExpectNothingHeld()
    {
        EXPECT_EQ(host.LiveBuffers(), 0);
        EXPECT_EQ(globals.cellMap, nullptr);
        EXPECT_EQ(globals.palette.red, nullptr);
        EXPECT_EQ(globals.palette.green, nullptr);
        EXPECT_EQ(globals.palette.blue, nullptr);
        EXPECT_EQ(globals.redPlane, nullptr);
        EXPECT_EQ(globals.greenPlane, nullptr);
        EXPECT_EQ(globals.bluePlane, nullptr);
    }

    // The host record points into this vector, so it has to live through the run, and UseImage
    // must set the pointer again whenever it replaces the contents.
    std::vector<uint8_t> pixels;
};

TEST(CopyPixelsToPlanes, SplitsInterleavedPixelsIntoThreePlanesInRowOrder)
{
    FakeHost host;
    // Four pixels of three bytes each: red, green, blue and a mixed one. Sample 3 * i + k goes to
    // place i of plane k, so 10, 20 and 30 end up at index 3 of the three planes.
    const uint8_t data[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    host.record.data = const_cast<uint8_t*>(data);
    ExportGlobals globals{};
    globals.exportRecord = &host.record;
    globals.width = 2;
    globals.height = 2;
    uint8_t red[4], green[4], blue[4];
    globals.redPlane = red;
    globals.greenPlane = green;
    globals.bluePlane = blue;
    CopyPixelsToPlanes(&globals);
    const uint8_t redWanted[4] = {255, 0, 0, 10}, greenWanted[4] = {0, 255, 0, 20},
                  blueWanted[4] = {0, 0, 255, 30};
    EXPECT_EQ(memcmp(red, redWanted, 4), 0);
    EXPECT_EQ(memcmp(green, greenWanted, 4), 0);
    EXPECT_EQ(memcmp(blue, blueWanted, 4), 0);

    // Large enough for several pieces, on several threads.
    const size_t count = 1000 * 700;
    std::vector<uint8_t> pixels(3 * count);
    // Sample k of pixel p is 22 * p + 7 * k modulo 256, so neighbours differ in value and a shift
    // by a pixel or a plane is caught.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7 + i / 3);
    std::vector<uint8_t> planes[3] = {std::vector<uint8_t>(count), std::vector<uint8_t>(count),
                                      std::vector<uint8_t>(count)};
    host.record.data = pixels.data();
    globals.width = 1000;
    globals.height = 700;
    globals.redPlane = planes[0].data();
    globals.greenPlane = planes[1].data();
    globals.bluePlane = planes[2].data();
    CopyPixelsToPlanes(&globals, 3);
    for (size_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(planes[k][i], pixels[3 * i + size_t(k)]) << i;
}

TEST_F(ExportRun, WritesTheReducedImageAndGivesEverythingBack)
{
    MessageBoxRecorder boxes;
    ASSERT_EQ(RunExport(&globals), noErr);
    ExpectNothingHeld();
    // Three planes of 35 bytes were asked for first.
    ASSERT_GE(host.allocationSizes.size(), 3u);
    EXPECT_EQ(host.allocationSizes[0], 35);
    EXPECT_EQ(host.allocationSizes[1], 35);
    EXPECT_EQ(host.allocationSizes[2], 35);
    EXPECT_TRUE(boxes.Boxes().empty());

    const std::vector<unsigned char> bytes = WrittenBytes();
    // 14 + 40 bytes of headers and 256 color entries of 4 bytes make 1078; each row of 7 pixels is
    // padded to 8.
    ASSERT_EQ(bytes.size(), 1078u + 8 * 5);
    EXPECT_EQ(Le32(bytes, 18), 7u);
    EXPECT_EQ(Le32(bytes, 22), 5u);
    // Every row: three pixels of the red index, four of the blue one, one
    // zero byte of padding.
    const unsigned char redIndex = bytes[1078], blueIndex = bytes[1078 + 3];
    EXPECT_NE(redIndex, blueIndex);
    for (int j = 0; j < 5; ++j)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(bytes[1078 + 8 * j + x], x < 3   ? redIndex
                                               : x < 7 ? blueIndex
                                                       : 0)
                << j << "," << x;
    const unsigned char* redEntry = &bytes[54 + 4 * redIndex]; // blue, green, red, 0
    const unsigned char* blueEntry = &bytes[54 + 4 * blueIndex];
    // Only which channel is stronger is checked; the test does not fix the exact colors the
    // reduction picks.
    EXPECT_GT(redEntry[2], redEntry[0]);
    EXPECT_GT(blueEntry[0], blueEntry[2]);
}

TEST_F(ExportRun, TwoExportsInARowEachTakeAndReleaseTheirOwn)
{
    ASSERT_EQ(RunExport(&globals), noErr);
    const std::vector<unsigned char> first = WrittenBytes();
    ASSERT_EQ(first.size(), 1078u + 8 * 5);
    Open();
    ExpectNothingHeld();
    // The count runs on through both exports: with n calls in the first, the second must end at 2
    // * n.
    const int callsBefore = host.allocationCalls;
    ASSERT_EQ(RunExport(&globals), noErr);
    ExpectNothingHeld();
    EXPECT_EQ(host.allocationCalls - callsBefore, callsBefore) << "the same buffers again";
    EXPECT_EQ(WrittenBytes(), first);
}

// A damaged options record is read as the dialogs would have left it: a color
// count of 0 once reached the initial grid with a table of no boxes.
TEST_F(ExportRun, ADamagedColorCountExportsAsTheNearestCountTheDialogsOffer)
{
    // The run with 2 colors gives the reference file; 0, 1 and -5 must be read as 2 and yield the
    // same bytes.
    globals.options.colorCount = 2;
    RunExport(&globals);
    ASSERT_EQ(globals.result, noErr);
    const std::vector<unsigned char> two = WrittenBytes();
    for (int16_t damaged : {int16_t(0), int16_t(1), int16_t(-5)}) {
        Open();
        globals.options.colorCount = damaged;
        RunExport(&globals);
        ASSERT_EQ(globals.result, noErr) << damaged;
        EXPECT_EQ(WrittenBytes(), two) << damaged;
        ExpectNothingHeld();
    }
}

TEST_F(ExportRun, AnImageWithoutPixelsIsRefusedBeforeAnyAllocation)
{
    struct Sides {
        int16_t width, height;
        bool data;
    };
    // Both sides have to be tested on their own: -2 x -3 has the product 6, and -32768 x -32768
    // gives 1073741824, so a test of the product alone would let them through.
    for (const Sides& c :
         {Sides{0, 5, true}, Sides{5, 0, true}, Sides{-3, 4, true}, Sides{4, -3, true},
          Sides{-2, -3, true}, Sides{-32768, -32768, true}, Sides{3, 3, false}}) {
        UseImage(c.width, c.height);
        if (!c.data)
            host.record.data = nullptr;
        EXPECT_EQ(RunExport(&globals), exportBadParameters) << c.width << "x" << c.height;
        EXPECT_EQ(host.allocationCalls, 0);
        ExpectNothingHeld();
    }
    EXPECT_TRUE(WrittenBytes().empty());
}

// One failure of the run: what goes wrong, and what must follow.
struct RunFailure {
    const char* name;
    int refuseAllocation; // n-th allocation refused; -1: the row buffer (the run's last)
    int refuseLock;
    FakeHost::Suite suite;
    // The number of the write that fails; 0 for none.
    int failingWrite;
    // Bytes the disk takes before it is full; -1 for no limit.
    int64_t diskBytes;
    OSErr result;
    int allocations; // allocations asked for; -1: not checked
    std::vector<int>
        freedPlanes; // which plane buffers (0 red, 1 green, 2 blue) are freed, in order; empty when unchecked
    // What reached the file before the failure: 14 bytes after the first header, 54 after the
    // second, 1078 after the color table, then 8 a row.
    size_t fileSize; // with rows of 8 bytes
    // Counts the failing write too. Three writes come before the rows and each of the 5 rows takes
    // one, so a whole run makes 8.
    int64_t writes;
    // A shortage that stops the reduction shows one box; one in the planes or the row buffer is
    // reported by the code alone.
    size_t outOfMemoryBoxes;
};

// gtest finds this by argument-dependent lookup and prints the name for a failed case instead of
// the struct's raw bytes.
void PrintTo(const RunFailure& c, std::ostream* out)
{
    *out << c.name;
}

// Differs from memFullErr, so a case can tell the host's refusal, passed on as it came, from a
// code the module chose itself.
constexpr OSErr kHostsOwnCode = -4242;

class ExportRunFailure : public ExportRun, public ::testing::WithParamInterface<RunFailure> {};

TEST_P(ExportRunFailure, EndsWithItsCodeWritesOnlyWhatCameBeforeAndReleasesEverything)
{
    const RunFailure& c = GetParam();
    MessageBoxRecorder boxes;
    if (c.refuseAllocation < 0) {
        // The row buffer is the last allocation of a run: count them once.
        ASSERT_EQ(RunExport(&globals), noErr);
        Reopen();
        // The counting run was made without faults; if it took n buffers, the n-th request is the
        // row buffer's and is the one to refuse. The counter then starts over for the run under
        // test.
        host.refuseAllocation = host.allocationCalls;
        host.allocationCalls = 0;
    } else {
        host.refuseAllocation = c.refuseAllocation;
    }
    host.refusalCode = kHostsOwnCode;
    host.refuseLock = c.refuseLock;
    host.PresentSuite(c.suite);
    host.allocationSizes.clear();
    host.freedIds.clear();
    const int64_t writesBefore = WriteCalls();
    SetWriteFaults(c.failingWrite, c.diskBytes);

    EXPECT_EQ(RunExport(&globals), c.result);
    if (c.allocations >= 0) {
        EXPECT_EQ(host.allocationCalls, c.allocations);
    }
    EXPECT_EQ(WriteCalls() - writesBefore, c.writes);
    ExpectNothingHeld();
    if (!c.freedPlanes.empty()) {
        // Plane buffer ids follow in allocation order from the first.
        ASSERT_EQ(host.freedIds.size(), c.freedPlanes.size());
        // The red plane is allocated first, so the smallest freed id is red's and the distance
        // from it names the plane: with the third plane refused, {0, 1} means red, then green.
        const BufferID first = *std::min_element(host.freedIds.begin(), host.freedIds.end());
        for (size_t i = 0; i < c.freedPlanes.size(); ++i)
            EXPECT_EQ(host.freedIds[i] - first, c.freedPlanes[i]) << i;
    }
    EXPECT_EQ(boxes.Boxes().size(), c.outOfMemoryBoxes);
    SetWriteFaults(0, -1);
    EXPECT_EQ(WrittenBytes().size(), c.fileSize);
}

using Suite = FakeHost::Suite;
// In DiskFillsDuringTheRows the disk takes 1078 + 8 + 2 = 1088 bytes: three writes for headers and
// table and one for the first row succeed, and the fifth gets only 2 bytes of the second row in. A
// refused plane returns the host's own code, a lock without an address memFullErr; the reduction
// turns its refusals into memFullErr as well. NoRowBuffer leaves 1078 bytes, since the row buffer
// is asked for after the color table is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportRunFailure,
    ::testing::Values(
        RunFailure{"FirstPlaneRefused", 1, 0, Suite::Usable, 0, -1, kHostsOwnCode, 1, {}, 0, 0, 0},
        RunFailure{
            "SecondPlaneRefused", 2, 0, Suite::Usable, 0, -1, kHostsOwnCode, 2, {0}, 0, 0, 0},
        RunFailure{
            "ThirdPlaneRefused", 3, 0, Suite::Usable, 0, -1, kHostsOwnCode, 3, {0, 1}, 0, 0, 0},
        RunFailure{"UnusableSuite", 0, 0, Suite::Version3, 0, -1, memFullErr, 0, {}, 0, 0, 0},
        RunFailure{"FirstLockWithoutAddress",
                   0,
                   1,
                   Suite::Usable,
                   0,
                   -1,
                   memFullErr,
                   3,
                   {0, 1, 2},
                   0,
                   0,
                   0},
        RunFailure{"ThirdLockWithoutAddress",
                   0,
                   3,
                   Suite::Usable,
                   0,
                   -1,
                   memFullErr,
                   3,
                   {0, 1, 2},
                   0,
                   0,
                   0},
        // The reduction asks after the planes for the color table (allocation
        // and lock 4), the kept L*a*b* values (5, which it can do without),
        // the histogram (6-8), the box table (9), the cell map (10-12) and
        // the palette (13): each shortage shows one box.
        RunFailure{
            "ReductionOutOfMemory", 4, 0, Suite::Usable, 0, -1, memFullErr, -1, {}, 0, 0, 1},
        RunFailure{"ColorTableLockWithoutAddress",
                   0,
                   4,
                   Suite::Usable,
                   0,
                   -1,
                   memFullErr,
                   4,
                   {},
                   0,
                   0,
                   1},
        RunFailure{
            "KeptLabValuesRefused", 5, 0, Suite::Usable, 0, -1, noErr, -1, {}, 1078 + 40, 8, 0},
        RunFailure{"HistogramRefused", 7, 0, Suite::Usable, 0, -1, memFullErr, 7, {}, 0, 0, 1},
        RunFailure{
            "BoxTableLockWithoutAddress", 0, 9, Suite::Usable, 0, -1, memFullErr, 9, {}, 0, 0, 1},
        RunFailure{"CellMapRefused", 11, 0, Suite::Usable, 0, -1, memFullErr, 11, {}, 0, 0, 1},
        RunFailure{"PaletteRefused", 13, 0, Suite::Usable, 0, -1, memFullErr, 13, {}, 0, 0, 1},
        RunFailure{"FileHeaderWriteFails", 0, 0, Suite::Usable, 1, -1, writErr, -1, {}, 0, 1, 0},
        RunFailure{"InfoHeaderWriteFails", 0, 0, Suite::Usable, 2, -1, writErr, -1, {}, 14, 2, 0},
        RunFailure{"ColorTableWriteFails", 0, 0, Suite::Usable, 3, -1, writErr, -1, {}, 54, 3, 0},
        RunFailure{"DiskFillsDuringTheRows",
                   0,
                   0,
                   Suite::Usable,
                   0,
                   1078 + 8 + 2,
                   writErr,
                   -1,
                   {},
                   1088,
                   5,
                   0},
        RunFailure{"NoRowBuffer", -1, 0, Suite::Usable, 0, -1, memFullErr, -1, {}, 1078, 3, 0},
        RunFailure{"NoFailure", 0, 0, Suite::Usable, 0, -1, noErr, -1, {}, 1078 + 40, 8, 0}),
    NamedCase());

// The protocol around the run, through the entry point.
class ExportProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.SetImage(5, 7);
        pixels = TwoColorPixels(7, 5);
        host.record.data = pixels.data();
    }
    void TearDown() override
    {
        // Lifted first, so that Finish here and the tests after this one run without planned
        // faults.
        SetWriteFaults(0, -1);
        if (slot != 0 && Stored().outputFile.handle != 0)
            Call(exportSelectorFinish);
    }
    int16_t Call(int16_t selector)
    {
        int16_t result = 12345;
        // Each call passes the same slot, as a host would, so the globals made by the first serve
        // the rest.
        ENTRYPOINT(selector, &host.record, &slot, &result);
        return result;
    }
    ExportGlobals& Stored()
    {
        return *reinterpret_cast<ExportGlobals*>(reinterpret_cast<GlobalsHandle*>(slot)->globals);
    }
    std::string OutputPath() const { return directory.Path("picture.BMP"); }
    static bool Empty(const Rect16& r)
    {
        return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
    }

    FakeHost host;
    ExportDataSlot slot = 0;
    TempDirectory directory;
    std::vector<uint8_t> pixels;
};

TEST_F(ExportProtocol, AWholeExportLeavesAFinishedBitmapAtTheChosenPath)
{
    SaveDialogAnswerer saveDialog({OutputPath()});
    host.platform.hwnd = 0x777;
    EXPECT_EQ(Call(exportSelectorPrepare), noErr);
    ASSERT_EQ(Call(exportSelectorStart), noErr);
    EXPECT_STREQ(reinterpret_cast<const char*>(host.record.filename + 1), OutputPath().c_str());
    ASSERT_EQ(saveDialog.Seen().size(), 1u);
    EXPECT_EQ(saveDialog.Seen()[0].owner, 0x777);
    EXPECT_NE(Stored().outputFile.handle, 0);
    EXPECT_FALSE(FileExists(OutputPath())) << "written beside it, put in place at Finish";

    EXPECT_EQ(Call(exportSelectorContinue), noErr);
    EXPECT_TRUE(Empty(host.record.theRect));
    host.record.dirty = 1;
    EXPECT_EQ(Call(exportSelectorFinish), noErr);
    EXPECT_EQ(host.record.dirty, 0);
    EXPECT_EQ(Stored().outputFile.handle, 0);
    const std::vector<unsigned char> file = ReadFileBytes(OutputPath());
    ASSERT_EQ(file.size(), 1078u + 8 * 5);
    // The header's size field, at offset 2, must give the whole file: 1078 + 40 = 1118 bytes.
    EXPECT_EQ(Le32(file, 2), file.size());
}

TEST_F(ExportProtocol, CancellingTheSaveDialogTouchesNoFile)
{
    SaveDialogAnswerer saveDialog({});
    SetChosenPath(&host.record, directory.Path("photo.psd"));
    host.record.theRect = Rect16{1, 2, 3, 4};
    EXPECT_EQ(Call(exportSelectorStart), userCanceledErr);
    EXPECT_EQ(saveDialog.Seen().size(), 1u);
    EXPECT_EQ(Stored().outputFile.handle, 0);
    EXPECT_EQ(host.record.theRect.bottom, 3) << "nothing asked of the host";
    EXPECT_STREQ(reinterpret_cast<const char*>(host.record.filename + 1),
                 directory.Path("photo.psd").c_str());
    EXPECT_TRUE(std::filesystem::is_empty(directory.Path()));
}

TEST_F(ExportProtocol, AFileThatCannotBeReplacedCancelsStartAndStaysAsItWas)
{
    // Someone else holds the chosen file exclusively.
    {
        // The stream is a temporary and closes at the end of its statement, so the exclusive open
        // below does not collide with it.
        std::ofstream(OutputPath(), std::ios::binary) << "held";
    }
    const FileHandle holder = OpenFileForExclusiveWrite(OutputPath().c_str());
    ASSERT_NE(holder, 0);
    SaveDialogAnswerer saveDialog({OutputPath()});
    // Start itself finds that the file cannot be replaced, before Continue does the work, and
    // answers as for a cancelled dialog.
    EXPECT_EQ(Call(exportSelectorStart), userCanceledErr);
    EXPECT_EQ(Stored().outputFile.handle, 0);
    // Let go before the file is read back, as the exclusive hold could block the reading.
    CloseFileHandle(holder);
    const std::vector<unsigned char> kept = ReadFileBytes(OutputPath());
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "held");
}

// What each way an export can end leaves at the chosen path: the finished
// bitmap only after a successful Continue; otherwise the old file byte for
// byte, or no file.
TEST_F(ExportProtocol, OnlyAFinishedExportReplacesTheChosenFile)
{
    struct Case {
        const char* name;
        bool existed;
        int failingWrite;        // 0: none
        int64_t bytesBeforeFull; // negative: no limit
        bool abort;
        bool callContinue;
        OSErr continueResult;
    };
    // With a limit of 1078 + 8 the headers, the table and the first row fit, and the second row
    // fails. In the fifth case the host goes straight from Start to Finish.
    const Case cases[] = {
        {"color table write fails over an old file", true, 3, -1, false, true, writErr},
        {"disk fills in the rows, new name", false, 0, 1078 + 8, false, true, writErr},
        {"disk fills in the rows over an old file", true, 0, 1078 + 8, false, true, writErr},
        {"cancelled at Continue over an old file", true, 0, -1, true, true, userCanceledErr},
        {"Finish with no Continue over an old file", true, 0, -1, false, false, noErr},
        {"finished over an old file", true, 0, -1, false, true, noErr},
        {"finished, new name", false, 0, -1, false, true, noErr},
    };
    const std::string old = "BM an old bitmap";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts without the file, while slot and globals stay: the seven exports run
        // one after another in the same globals.
        std::filesystem::remove(OutputPath());
        if (c.existed)
            std::ofstream(OutputPath(), std::ios::binary) << old;
        SaveDialogAnswerer saveDialog({OutputPath()});
        ASSERT_EQ(Call(exportSelectorStart), noErr);
        host.abortAnswer = c.abort;
        // Set after Start and lifted before Finish, so the faults strike the writes of Continue
        // alone.
        SetWriteFaults(c.failingWrite, c.bytesBeforeFull);
        if (c.callContinue) {
            EXPECT_EQ(Call(exportSelectorContinue), c.continueResult);
        }
        SetWriteFaults(0, -1);
        host.abortAnswer = false;
        EXPECT_EQ(host.LiveBuffers(), 0);
        // Finish answers noErr however Continue ended; it settles which file stays.
        EXPECT_EQ(Call(exportSelectorFinish), noErr);
        const std::vector<unsigned char> left = ReadFileBytes(OutputPath());
        const bool finished = c.callContinue && c.continueResult == noErr;
        if (finished) {
            EXPECT_EQ(left.size(), 1078u + 8 * 5);
        } else if (c.existed) {
            EXPECT_EQ(std::string(left.begin(), left.end()), old);
        } else {
            EXPECT_FALSE(FileExists(OutputPath()));
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory.Path()))
            names.push_back(entry.path().filename().string());
        // Only the chosen name may be in the directory, so the working file written beside it has
        // to be gone in each case.
        EXPECT_EQ(names, finished || c.existed ? std::vector<std::string>{"picture.BMP"}
                                               : std::vector<std::string>{})
            << "nothing else left";
    }
}

TEST_F(ExportProtocol, CancelAtContinueWritesNothingAndTakesNothing)
{
    SaveDialogAnswerer saveDialog({OutputPath()});
    ASSERT_EQ(Call(exportSelectorStart), noErr);
    host.abortAnswer = true;
    // Taken after Start, so that only the writes of Continue count.
    const int64_t writesBefore = WriteCalls();
    EXPECT_EQ(Call(exportSelectorContinue), userCanceledErr);
    EXPECT_EQ(WriteCalls(), writesBefore);
    EXPECT_EQ(host.allocationCalls, 0);
    EXPECT_EQ(host.record.theRect.bottom, 5) << "theRect keeps the request";
    EXPECT_NE(Stored().outputFile.handle, 0) << "open until Finish";
    EXPECT_EQ(Call(exportSelectorFinish), noErr);
    EXPECT_FALSE(FileExists(OutputPath()));
}

} // namespace
