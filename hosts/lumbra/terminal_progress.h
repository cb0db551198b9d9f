// The host callbacks that talk to the user's terminal: a progress bar on
// standard error when it is a terminal, and Ctrl-C turned into the answer of
// the module's abort test.
#pragma once

#include "api/export_api.h"

// Draws the bar only when standard error is a terminal.
void EXPORT_API_CALL DrawProgress(int32_t done, int32_t total);
// Clears a bar that was drawn.
void EndProgress();

// The first Ctrl-C asks the export to stop; a second one ends the program at
// once.
void InstallInterruptHandler();
bool Interrupted();
Boolean EXPORT_API_CALL AnswerAbort();
