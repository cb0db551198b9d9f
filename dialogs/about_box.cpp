#include "dialogs/about_box.h"

#include "dialogs/dialog_placement.h"
#include "resources/resource_ids.h"

namespace {

// The version line from the string table; the template's own text stays
// when the string cannot be had.
void ShowVersionLine(WindowHandle dialog)
{
    char version[128];
    if (LoadModuleString(moduleInstance, IDS_VERSION, version, sizeof version) > 0 &&
        version[0] != '\0')
        SetDialogItemText(dialog, IDC_ABOUT_VERSION, version);
}

} // namespace

intptr_t ShowAboutBox(const PlatformData* platformData)
{
    return RunModalDialog(moduleInstance, IDD_ABOUT, HostWindowOf(platformData), &AboutDialogProc,
                          0);
}

HOST_CALLED intptr_t DIALOG_CALL AboutDialogProc(WindowHandle dialog, unsigned message,
                                                 uintptr_t wParam, intptr_t)
{
    switch (message) {
    case kWmInitDialog:
        CenterDialog(dialog);
        ShowVersionLine(dialog);
        return 0; // no control gets the initial focus
    case kWmCommand:
        if (LowWord(wParam) == kDialogIdOk || LowWord(wParam) == kDialogIdCancel) {
            EndModalDialog(dialog, intptr_t(wParam));
            return 1;
        }
        return 0;
    default: return 0;
    }
}
