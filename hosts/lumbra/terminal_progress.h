// The host callbacks that talk to the user: one progress bar for an export
// on standard error when it is a terminal (or its percentages down a batch
// worker's pipe), a batch's status line, and the module's abort test.
//
// An export's bar runs once from 0 to 100 % through three stages, each with
// its label and its stretch of the bar: reading (the decoder's rows), reducing
// (the module's progress procedure) and writing (the output's bytes); an
// export that lumbra polishes (--refine, --dither, PNG output) has a fourth,
// polishing, between reducing and writing.  The
// module tells its progress in several runs, each starting again at 0 (the
// color census, the grid, the box splits); each run is drawn over a part of
// what is left of the reducing stretch, so the bar never goes back.
#pragma once

#include <stdint.h>

#include <string>

#include "api/export_api.h"

// Opens the bar at "reading 0 %", before the input is read; `polishing`
// gives the bar its polishing stage.
void BeginProgress(bool polishing = false);

// The decoder's progress, 0 to 100; from any thread.
void ReportReading(int percent);

// The module's progress procedure: the reducing stage.
void EXPORT_API_CALL DrawProgress(int32_t done, int32_t total);

// The polishing stage, `fraction` (0 to 1) of it done.
void ReportPolishing(double fraction);

// From now on the bytes this process writes are watched: once the output
// file is being written, the bar shows the writing stage as a share of
// `outputBytes`.  Stopped by EndProgress.
void WatchWriting(uint64_t outputBytes);

// Ends the export's bar: drawn at 100 % first when `finished`, then the
// line is cleared.
void EndProgress(bool finished);

// Clears the bar's line, keeping its place: it is drawn again at its next
// step.  For a question or a refusal on a line of its own.
void ClearProgressLine();

// Prints `text` (whole lines) on standard error, over the bar's line when one
// is drawn; the bar is drawn again below it.
void PrintOverProgress(const std::string& text);

// A batch worker reports "PERCENT\n" on `descriptor` instead of drawing.
void SendProgressTo(int descriptor);

// Draws `text` over the current terminal line (a batch's one line); "" clears
// it; nothing when standard error is not a terminal.
void DrawStatusLine(const std::string& text);

// Whether a bar or status line is drawn on the terminal and its line not
// ended, so that a message must begin on a new line.  Async-signal-safe (it
// reads a volatile sig_atomic_t): a signal handler writes "\n" before its
// note only when this is true.
bool ProgressLineOpen();

// Ctrl-C ends lumbra from its signal handler once the temporary file is
// gone, since the module asks only at the start of Continue: the abort test
// has nothing left to report and answers no.
Boolean EXPORT_API_CALL AnswerAbort();
