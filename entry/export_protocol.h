// The module's side of the export protocol: its entry point, the persistent
// globals and the handlers of the selectors.
#pragma once

#include <stdint.h>

#include "api/export_api.h"
#include "entry/globals.h"
#include "platform/platform.h"

#if defined(_WIN32)
#define MODULE_EXPORT __declspec(dllexport)
#else
#define MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" MODULE_EXPORT HOST_CALLED void EXPORT_API_CALL ENTRYPOINT(int16_t selector,
                                                                     void* parameterBlock,
                                                                     ExportDataSlot* dataSlot,
                                                                     int16_t* resultOut);

GlobalsHandle* CreateGlobals(uint32_t size);
void InitGlobals(ExportGlobals* globals);

// The selectors' handlers; each returns the call's result.
OSErr DoPrepare(ExportGlobals* globals);
OSErr DoStart(ExportGlobals* globals);
OSErr DoContinue(ExportGlobals* globals);
OSErr DoFinish(ExportGlobals* globals);

// Asks the host for the whole image, planes 0 to 2; when the host's free
// buffer space is short, withdraws the request and returns memFullErr after
// the "Out of Memory." box.
OSErr RequestWholeImage(ExportGlobals* globals);
