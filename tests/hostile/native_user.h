// The user and the file checks of the native programs that play a hostile
// host: the sequence runner, the fuzz targets and the corpus replay.
#pragma once

#include <string>

#include "tests/support/call_sequence.h"

// Runs `call` with a user at the desktop who names `path` in the Save dialog
// once (cancels it when `path` is empty), agrees to replace a file and
// closes message boxes with OK; the options dialog is taken as it stands.
void WithDesktopUser(const std::string& path, const std::function<void()>& call);

// Whether another opener holds the file's exclusive lock.
bool FileHeldOpen(const std::string& path);

// A host calling `entry` directly, with the two above.
SequenceHost NativeSequenceHost(ExportEntryProc entry);
