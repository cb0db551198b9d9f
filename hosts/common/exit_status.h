// The exit statuses of the host programs, one per kind of outcome, and the
// module's result codes mapped onto them.
#pragma once

#include <string>

#include "api/export_api.h"

enum ExitStatus {
    kExitOk = 0,
    kExitUnknownResult = 1, // a result code no row below covers, or a module that misbehaved
    kExitUsage = 2,
    kExitInputUnreadable = 3,
    kExitCancelled = 4, // cancelled, or the output path was refused
    kExitOutOfMemory = 5,
    kExitWriteError = 6,
    kExitOpenError = 7,
    kExitBadModeOrParameters = 8,
    kExitModuleInvalid = 9
};

// The status a module result code ends a host with.  userCanceledErr maps to
// kExitCancelled; a host that knows the cancel came from a file failure says
// kExitOpenError itself.
ExitStatus ExitStatusOfResult(OSErr result);

// The code's name and a plain description, e.g. "writErr (-20): writing the
// output file failed".
std::string DescribeResult(OSErr result);

// The table of statuses, one line each, for a help text.
std::string ExitStatusTable();
