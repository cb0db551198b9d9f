// The options dialog: a Basic and an Advanced form over one working copy of
// the options, stored on OK.
#pragma once

#include <stdint.h>

#include "api/export_api.h"
#include "options/options.h"
#include "platform/dialogs.h"

// A value control that needs no handling of its own: scroll bar, edit box,
// range, decimals and the field of the edited record it sets.
struct ValueControl {
    int32_t scrollId;
    int32_t editId;
    int32_t minimum;
    int32_t maximum;
    int32_t decimals;
    int16_t OptionsRecord::*target;
    WindowHandle scrollBar; // in the open Advanced form
};

enum { kValueControlCount = 7 };

extern OptionsRecord workingOptions;
extern ValueControl valueControlTable[kValueControlCount];

// Runs the dialog on a copy of `options`, over the host window that
// `platformData` names (none: the desktop), switching forms as the user
// asks; stores the copy on OK.  1 OK, 2 Cancel, -1 when a form cannot be
// created.
int32_t RunOptionsDialog(OptionsRecord* options, const PlatformData* platformData);

HOST_CALLED intptr_t DIALOG_CALL OptionsDialogProc(WindowHandle dialog, unsigned message,
                                                   uintptr_t wParam, intptr_t lParam);
