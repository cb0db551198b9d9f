// The Windows programs' host for call sequences and export scripts: every
// call made through a careless caller, the real dialogs answered by a
// driver thread, and the exclusive hold on a file seen from outside.
#pragma once

#include <string>

#include "tests/support/call_sequence.h"
#include "hosts/win32host/hostile_call.h"

// Whether another opener holds the file at `path` for exclusive writing.
bool FileHeldOpen(const std::string& path);

// Calls through `caller`, which must outlive the host.
SequenceHost Win32SequenceHost(HostileCaller* caller);
