/*
 * Answers each host call on a local copy of globals that persist between calls. The host's data
 * slot holds the address of a small handle, which holds the address of the globals block; both are
 * made when the slot is 0. The stored globals are copied in, this call's parameter block is
 * attached, the selector's handler runs, and the copy is written back, which is how a handler's
 * changes reach the next call.
 */
#include <string.h>

#include "core/floating_point.h"
#include "dialogs/about_box.h"
#include "entry/export_protocol.h"
#include "platform/platform.h"

GlobalsHandle* CreateGlobals(uint32_t size)
{
    auto* handle = static_cast<GlobalsHandle*>(AllocateLockedGlobalBlock(sizeof(GlobalsHandle)));
    if (handle == nullptr)
        return nullptr;
    void* block = AllocateLockedGlobalBlock(size);
    if (block == nullptr)
        return nullptr;
    handle->globals = reinterpret_cast<uintptr_t>(block);
    handle->tag = kGlobalsTag;
    return handle;
}

// Fields not set here, such as `exportState`, keep the zeros from the entry point's memset.
// ReleaseExport skips a plane whose pointer is null.
void InitGlobals(ExportGlobals* globals)
{
    globals->result = noErr;
    SetDefaultOptions(&globals->options);
    globals->cellMap = nullptr;
    globals->palette.red = nullptr;
    globals->palette.green = nullptr;
    globals->palette.blue = nullptr;
    globals->colorCells = ColorCellTable{};
    globals->redPlane = nullptr;
    globals->greenPlane = nullptr;
    globals->bluePlane = nullptr;
}

static OSErr Dispatch(int16_t selector, ExportGlobals* globals)
{
    switch (selector) {
    case exportSelectorAbout: {
        // For this selector the parameter block is read as an AboutRecord, and it may be null.
        const AboutRecord* about = AboutRecordOf(globals);
        ShowAboutBox(about != nullptr ? about->platformData : nullptr);
        return noErr;
    }
    case exportSelectorStart: return DoStart(globals);
    case exportSelectorContinue: return DoContinue(globals);
    case exportSelectorFinish: return DoFinish(globals);
    case exportSelectorPrepare: return DoPrepare(globals);
    default: return exportBadParameters;
    }
}

extern "C" void EXPORT_API_CALL ENTRYPOINT(int16_t selector, void* parameterBlock,
                                           ExportDataSlot* dataSlot, int16_t* resultOut)
{
    // Declared first, so it lasts through the whole call, early returns included.
    ModuleFloatingPoint floatingPoint;
    ExportGlobals working; // this call's copy of the globals

    // Without a place for the result or for the globals there is no call to
    // answer; without a parameter block only About (which then has no owner
    // window) has anything to do.
    if (resultOut == nullptr)
        return;
    if (dataSlot == nullptr || (parameterBlock == nullptr && selector != exportSelectorAbout)) {
        *resultOut = exportBadParameters;
        return;
    }

    if (*dataSlot == 0) {
        memset(&working, 0, sizeof working);
        InitGlobals(&working);
        GlobalsHandle* handle = CreateGlobals(sizeof(ExportGlobals));
        *dataSlot = reinterpret_cast<ExportDataSlot>(handle);
        if (handle == nullptr) {
            *resultOut = memFullErr; // the next call tries again
            return;
        }
        // The block must be filled now, because the code below reads the globals back from it even
        // on this first call.
        memcpy(reinterpret_cast<void*>(handle->globals), &working, sizeof working);
    }

    auto* handle = reinterpret_cast<GlobalsHandle*>(*dataSlot);
    auto* stored = reinterpret_cast<ExportGlobals*>(handle->globals);
    memcpy(&working, stored, sizeof working);
    // Replaced on each call, so that no handler uses the pointer stored by an earlier one.
    working.exportRecord = parameterBlock;
    working.result = noErr;

    working.result = Dispatch(selector, &working);

    *resultOut = working.result;
    // Stored after a failure too: Finish must see the kExportFailed of a failed Continue to leave
    // the chosen path as it was.
    memcpy(stored, &working, sizeof working);
}
