// The About box: the module's name, version and description, closed with OK.
#pragma once

#include <stdint.h>

#include "host/export_protocol.h"
#include "platform/dialogs.h"

struct ExportGlobals;

// Shows IDD_ABOUT modally, owned by the host window of the About block in
// `globals`; returns the dialog's result.
intptr_t ShowAboutBox(ExportGlobals* globals);

HOST_CALLED intptr_t DIALOG_CALL AboutDialogProc(WindowHandle dialog, unsigned message,
                                                 uintptr_t wParam, intptr_t lParam);
