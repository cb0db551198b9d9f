// The host callbacks that talk to the user: a progress bar on standard error
// when it is a terminal (or percentages down a batch worker's pipe), and the
// module's abort test.
#pragma once

#include <string>

#include "api/export_api.h"

// Draws the bar only when standard error is a terminal, or sends the
// percentage to the pipe set below.
void EXPORT_API_CALL DrawProgress(int32_t done, int32_t total);
// Clears a bar that was drawn.
void EndProgress();

// A batch worker reports "PERCENT\n" on `descriptor` instead of drawing.
void SendProgressTo(int descriptor);

// Draws `text` over the current terminal line (a batch's one line); nothing
// when standard error is not a terminal.
void DrawStatusLine(const std::string& text);

// Ctrl-C ends lumbra from its signal handler once the temporary file is
// gone, since the module asks only at the start of Continue: the abort test
// has nothing left to report and answers no.
Boolean EXPORT_API_CALL AnswerAbort();
