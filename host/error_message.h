// The module's only message: the error box.
#pragma once

struct ExportGlobals;

// Shows string `stringId` in an error box captioned with string 2.
void ShowErrorMessage(unsigned stringId);

// Shows "Out of Memory." and sets the call's result to memFullErr.
void ReportOutOfMemory(ExportGlobals* globals);
