// The About box: the module's name, version and description, closed with OK.
#pragma once

#include <stdint.h>

#include "api/export_api.h"
#include "platform/dialogs.h"

// Shows IDD_ABOUT modally, owned by the host window that `platformData`
// names (none: the desktop); returns the dialog's result.
intptr_t ShowAboutBox(const PlatformData* platformData);

HOST_CALLED intptr_t DIALOG_CALL AboutDialogProc(WindowHandle dialog, unsigned message,
                                                 uintptr_t wParam, intptr_t lParam);
