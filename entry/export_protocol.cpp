#include "entry/export_protocol.h"

#include "bmp/output_file.h"
#include "dialogs/dialog_placement.h"
#include "dialogs/options_dialog.h"
#include "dialogs/save_dialog.h"
#include "entry/buffers.h"
#include "entry/delivered_image.h"
#include "entry/error_message.h"
#include "entry/export_run.h"

OSErr DoPrepare(ExportGlobals* globals)
{
    ExportRecordOf(globals)->maxData = 0;
    return noErr;
}

OSErr DoStart(ExportGlobals* globals)
{
    ExportRecord* record = ExportRecordOf(globals);
    // A Start while an export is open is refused and leaves that export as it
    // was: its file stays open for its Continue and Finish, and no dialog is
    // shown.
    if (globals->exportState != kExportIdle)
        return exportBadParameters;
    if (record->imageMode != plugInModeRGBColor)
        return exportBadMode;
    // An image without pixels has nothing to export: refused before the Save
    // dialog, so no file is ever made for it.
    if (record->imageSize.v <= 0 || record->imageSize.h <= 0)
        return exportBadParameters;
    const intptr_t hostWindow = HostWindowOf(record->platformData);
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
    if (result != noErr) { // deletes the file just made
        CloseOutputFile(record, &globals->outputFile, false);
        return result;
    }
    globals->exportState = kExportOpen;
    globals->requested = RequestedImage{record->imageSize.v, record->imageSize.h};
    return noErr;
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
    // space by definition.  An RGB document has at least its three planes,
    // whatever count the host put in the record: fewer would let any image
    // pass the check.
    const int64_t planes = record->planes < 3 ? 3 : record->planes;
    const int64_t needed = planes * int64_t(record->imageSize.v) * int64_t(record->imageSize.h);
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
    // Only an open export that is not yet written has pixels to take: a
    // Continue before Start, after a failed Start or after the export was
    // written runs nothing and writes nothing, and asks for nothing more.
    if (globals->exportState != kExportOpen) {
        record->theRect = Rect16{0, 0, 0, 0};
        return exportBadParameters;
    }
    // A host without an abort test never cancels.
    if (record->abortProc != nullptr && record->abortProc() != 0)
        return userCanceledErr;
    // What the host delivered must be what Start asked for; otherwise not a
    // byte of it is read and nothing is written.
    OSErr result = CheckDeliveredImage(*record, globals->requested);
    if (result == noErr)
        result = RunExport(globals);
    globals->exportState = result == noErr ? kExportWritten : kExportFailed;
    record->theRect = Rect16{0, 0, 0, 0}; // the host asks for nothing more
    return result;
}

OSErr DoFinish(ExportGlobals* globals)
{
    // Only a bitmap that Continue wrote whole takes the chosen file's place;
    // after a failed or missing Continue the chosen path stays as it was.
    // Putting the file in place can fail too, and says so.
    const bool keep = globals->exportState == kExportWritten;
    const OSErr result = CloseOutputFile(ExportRecordOf(globals), &globals->outputFile, keep);
    globals->exportState = kExportIdle;
    return result;
}
