// The module's only message: the error box.
#pragma once

#include "api/export_api.h"

// Shows string `stringId` in an error box captioned with string 2.
void ShowErrorMessage(unsigned stringId);

// Shows "Out of Memory." and returns memFullErr, the call's result.
OSErr ReportOutOfMemory();
