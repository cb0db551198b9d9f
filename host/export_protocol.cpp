#include "host/export_protocol.h"

#include "host/buffers.h"
#include "host/error_message.h"

void DoPrepare(ExportGlobals* globals)
{
    ExportRecordOf(globals)->maxData = 0;
}

void DoStart(ExportGlobals* globals)
{
    ExportRecord* record = ExportRecordOf(globals);
    if (record->imageMode != plugInModeRGBColor) {
        globals->result = exportBadMode;
        return;
    }
    // Not built yet, in this order: the Save dialog picks the path, the
    // options dialog runs on a copy of the options, and the output file is
    // replaced and opened.  A cancel or a file failure ends Start with
    // userCanceledErr before the image is asked for, and a failed request
    // closes and deletes the file again.
    RequestWholeImage(globals);
}

void RequestWholeImage(ExportGlobals* globals)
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
        ReportOutOfMemory(globals);
        globals->result = memFullErr;
    }
}

void DoContinue(ExportGlobals* globals)
{
    ExportRecord* record = ExportRecordOf(globals);
    if (record->abortProc() != 0) {
        globals->result = userCanceledErr;
        return;
    }
    // The export run (planes, reduction, BMP) takes place here.
    record->theRect = Rect16{0, 0, 0, 0};
}

void DoFinish(ExportGlobals* globals)
{
    // The output file is closed here once it exists.
    ExportRecordOf(globals)->dirty = 0;
}
