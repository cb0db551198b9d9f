/*
 * Plays the host's part in one export: fills the parameter block, then drives the module through
 * its selectors. The module steers the loop through the shared record: after Start and after each
 * Continue its rectangle is read again, the pixels it names are put behind `data`, and an empty
 * rectangle ends the asking. The same slot goes into each call, so the module can keep its state
 * there. A failed run carries either the module's code or a hostError text set on this side.
 */
#include "hosts/common/export_session.h"

#include <string.h>

namespace {

// A module that keeps asking for pixels is stopped after this many calls.
constexpr int kMaximumContinueCalls = 1 << 16;

// An inverted rectangle counts as empty too, so a negative width or height ends the Continue loop
// before any size is computed from it.
bool RectIsEmpty(const Rect16& rect)
{
    return rect.bottom <= rect.top || rect.right <= rect.left;
}

// The result starts as noErr, so a module that leaves it unwritten counts as having succeeded.
OSErr Call(const EntryCall& call, int16_t selector, ExportRecord* record, ExportDataSlot* slot)
{
    int16_t result = noErr;
    call(selector, record, slot, &result);
    return result;
}

} // namespace

EntryCall DirectEntryCall(ExportEntryProc entry)
{
    return [entry](int16_t selector, void* block, ExportDataSlot* slot, int16_t* result) {
        entry(selector, block, slot, result);
    };
}

const char* ExportStepName(ExportStep step)
{
    switch (step) {
    case ExportStep::Prepare: return "Prepare";
    case ExportStep::Start: return "Start";
    case ExportStep::Continue: return "Continue";
    case ExportStep::Finish: return "Finish";
    }
    return "?";
}

bool SetRecordFilename(ExportRecord* record, const std::string& path)
{
    // From the second byte: at most 254 characters and the terminator.
    if (path.size() > kExportFilenameBytes - 2 || memchr(path.data(), 0, path.size()) != nullptr)
        return false;
    // Clearing the whole field supplies the terminator and removes the tail of an earlier, longer
    // path. A path of 11 characters gives 11 in byte 0, the text in bytes 1 to 11 and zeros from
    // byte 12 on.
    memset(record->filename, 0, sizeof record->filename);
    record->filename[0] = static_cast<unsigned char>(path.size());
    memcpy(record->filename + 1, path.data(), path.size());
    return true;
}

bool SetUpExportRecord(ExportRecord* record, const RgbDocument& document,
                       const std::string& documentPath, BufferProcs* procs, PlatformData* platform,
                       TestAbortProc abortProc, ProgressProc progressProc, std::string* error)
{
    // Has to come before the filename is stored, which it would wipe. It also leaves theRect empty
    // and `data` null until the module asks for pixels.
    memset(record, 0, sizeof *record);
    if (!SetRecordFilename(record, documentPath)) {
        *error = documentPath + ": the path is longer than " +
                 std::to_string(kExportFilenameBytes - 2) + " bytes, which the module cannot take";
        return false;
    }
    record->abortProc = abortProc;
    record->progressProc = progressProc;
    record->maxData = procs->spaceProc();
    record->imageMode = plugInModeRGBColor;
    // The block holds 16-bit sides, so the document must not exceed 32767 on either;
    // DecodePpmDocument refuses larger images.
    record->imageSize.v = int16_t(document.height);
    record->imageSize.h = int16_t(document.width);
    record->depth = 8;
    record->planes = 3;
    record->imageHRes = document.resolution.horizontal;
    record->imageVRes = document.resolution.vertical;
    record->rowBytes = 3 * document.width;
    record->platformData = platform;
    record->bufferProcs = procs;
    return true;
}

bool DeliverRequestedArea(ExportRecord* record, const RgbDocument& document,
                          std::vector<unsigned char>* scratch, std::string* error)
{
    // Needs a rectangle that is not empty, which the loop condition in RunExportProtocol ensures;
    // columns and rows are then at least 1.
    const Rect16 rect = record->theRect;
    const int loPlane = record->loPlane;
    const int hiPlane = record->hiPlane;
    if (rect.top < 0 || rect.left < 0 || rect.bottom > document.height ||
        rect.right > document.width || loPlane < 0 || hiPlane > 2 || hiPlane < loPlane) {
        *error = "the module asked for pixels outside the document";
        return false;
    }
    const int planes = hiPlane - loPlane + 1;
    const int columns = rect.right - rect.left;
    const int rows = rect.bottom - rect.top;
    // Full size inside the checked bounds leaves only the origin 0, 0, and three planes only 0 to
    // 2, so neither is tested again. The module gets the document's own pixels here, and a write
    // through `data` would change the document.
    if (planes == 3 && columns == document.width && rows == document.height) {
        record->data = const_cast<unsigned char*>(document.pixels.data());
        record->rowBytes = 3 * columns;
        return true;
    }
    // Planes 1 to 2 of 10 columns by 4 rows take 2 x 10 x 4 = 80 bytes, with a rowBytes of 20.
    // Resizing may move the storage, so `data` is set only after it.
    scratch->resize(size_t(planes) * size_t(columns) * size_t(rows));
    unsigned char* out = scratch->data();
    for (int row = rect.top; row < rect.bottom; ++row) {
        // Formed in size_t, because 32767 x 32767 x 3 is about 3.2 billion and would overflow an
        // int.
        const unsigned char* in = document.pixels.data() + (size_t(row) * document.width) * 3;
        for (int column = rect.left; column < rect.right; ++column)
            for (int plane = loPlane; plane <= hiPlane; ++plane)
                *out++ = in[size_t(column) * 3 + size_t(plane)];
    }
    record->data = scratch->data();
    record->rowBytes = planes * columns;
    return true;
}

ExportRunResult RunExportProtocol(const EntryCall& call, ExportRecord* record,
                                  ExportDataSlot* slot, const RgbDocument& document,
                                  const std::function<void()>& beforeContinue,
                                  const std::function<void()>& beforeFinish)
{
    ExportRunResult run;
    // The step is set before its call, so an early return already names the step that failed.
    run.step = ExportStep::Prepare;
    run.result = Call(call, exportSelectorPrepare, record, slot);
    if (run.result != noErr)
        return run;

    run.step = ExportStep::Start;
    run.result = Call(call, exportSelectorStart, record, slot);
    if (run.result != noErr)
        return run;

    run.step = ExportStep::Continue;
    std::vector<unsigned char> scratch;
    // If Start leaves the rectangle empty, no Continue is made and Finish still follows.
    while (!RectIsEmpty(record->theRect) && run.result == noErr) {
        if (run.continueCalls == kMaximumContinueCalls) {
            run.hostError = "the module kept asking for pixels";
            break;
        }
        if (!DeliverRequestedArea(record, document, &scratch, &run.hostError))
            break;
        if (beforeContinue)
            beforeContinue();
        ++run.continueCalls;
        run.result = Call(call, exportSelectorContinue, record, slot);
    }
    // The pixels were offered for the Continue calls only; Finish must not find a pointer to them.
    record->data = nullptr;
    const ExportRunResult continued = run;

    // Finish follows a successful Start whatever Continue gave: it closes the
    // output file, and keeps it only after a successful Continue.
    if (beforeFinish)
        beforeFinish();
    const OSErr finished = Call(call, exportSelectorFinish, record, slot);
    // A failure during Continue outranks whatever Finish returns, so the caller sees the first
    // cause.
    if (continued.result != noErr || !continued.hostError.empty())
        return continued;
    run.step = ExportStep::Finish;
    run.result = finished;
    run.succeeded = finished == noErr;
    return run;
}
