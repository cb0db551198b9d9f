#include "host/export_protocol.h"

#include "bmp/output_file.h"
#include "host/buffers.h"
#include "host/error_message.h"
#include "host/export_run.h"
#include "options/options_dialog.h"

OSErr DoPrepare(ExportGlobals* globals)
{
    ExportRecordOf(globals)->maxData = 0;
    return noErr;
}

OSErr DoStart(ExportGlobals* globals)
{
    ExportRecord* record = ExportRecordOf(globals);
    if (record->imageMode != plugInModeRGBColor)
        return exportBadMode;
    const intptr_t hostWindow = record->platformData != nullptr ? record->platformData->hwnd : 0;
    if (ChooseOutputPath(hostWindow, reinterpret_cast<char*>(record->filename + 1)) != noErr)
        return userCanceledErr;
    // The options dialog runs on a copy of the options and stores them on OK;
    // Cancel, or a form that cannot be created, ends Start before the disk
    // is touched.
    if (RunOptionsDialog(&globals->options, record->platformData) != kDialogIdOk)
        return userCanceledErr;
    if (OpenOutputFile(record, &globals->outputFile) != noErr)
        return userCanceledErr;
    const OSErr result = RequestWholeImage(globals);
    if (result != noErr) // closes and deletes the file just made
        CloseOutputFile(record, &globals->outputFile, result);
    return result;
}

OSErr RequestWholeImage(ExportGlobals* globals)
{
    ExportRecord* record = ExportRecordOf(globals);
    record->theRect.top = 0;
    record->theRect.left = 0;
    record->theRect.bottom = record->imageSize.v;
    record->theRect.right = record->imageSize.h;
    record->loPlane = 0;
    record->hiPlane = 2;

    // Formed in 64 bits: 4 planes of 32767 x 32767 would wrap a 32-bit
    // product.  A need the host's 32-bit space count cannot express is short
    // space by definition.
    const int64_t needed =
        int64_t(record->planes) * int64_t(record->imageSize.v) * int64_t(record->imageSize.h);
    const int64_t space = QueryBufferSpace(record->bufferProcs);
    if (needed > INT32_MAX || space < needed) {
        record->theRect = Rect16{0, 0, 0, 0};
        return ReportOutOfMemory();
    }
    return noErr;
}

OSErr DoContinue(ExportGlobals* globals)
{
    ExportRecord* record = ExportRecordOf(globals);
    if (record->abortProc() != 0)
        return userCanceledErr;
    const OSErr result = RunExport(globals);
    record->theRect = Rect16{0, 0, 0, 0}; // the host asks for nothing more
    return result;
}

OSErr DoFinish(ExportGlobals* globals)
{
    // This call's result: the file is kept.
    CloseOutputFile(ExportRecordOf(globals), &globals->outputFile, noErr);
    return noErr;
}
