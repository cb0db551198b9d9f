/*
 * Loads an error's text and caption from the module's strings and shows them in a message box.
 */
#include "entry/error_message.h"

#include "platform/platform.h"
#include "resources/resource_ids.h"

void ShowErrorMessage(unsigned stringId)
{
    char text[256];
    char caption[128];
    // A string that cannot be loaded becomes empty, so the box still appears.
    if (LoadModuleString(moduleInstance, stringId, text, sizeof text) == 0)
        text[0] = '\0';
    if (LoadModuleString(moduleInstance, IDS_ERROR_CAPTION, caption, sizeof caption) == 0)
        caption[0] = '\0';
    ShowMessageBox(0, text, caption, kMessageBoxOk | kMessageBoxIconError);
}

OSErr ReportOutOfMemory()
{
    ShowErrorMessage(IDS_OUT_OF_MEMORY);
    return memFullErr;
}
