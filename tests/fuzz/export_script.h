// A whole export driven by a script of bytes, as a fuzzer hands them.  The
// bytes choose everything a host could get wrong or a user could do:
//
//   [0] [1]      rows and columns, 1..64 each (the low six bits, plus one)
//   [2..31]      the options record, written into the module's globals as a
//                damaged data block would hold it
//   [32..39]     allocations the host refuses: bit i refuses the i-th
//   [40..47]     locks that give no address, the same way
//   [48]         the abort test: 0 never cancels, n cancels at its n-th
//                call, 0x80 and above: the host has no abort test
//   [49]         bit 0: the host has no progress procedure
//   [50..57]     eight calls or host mischiefs, in order (see PlayExportScript)
//   [58...]      the pixels, repeated as far as the image needs
//
// Missing bytes are zero.  The host checks what a sound module must give
// whatever the script: every buffer back by the end of each call, no file
// left held open, and, whenever a Continue succeeded, exactly one bitmap of
// the sides Start saw in the file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tests/support/call_sequence.h"

enum { kExportScriptHeaderBytes = 58 };

// Plays the script with `slot` (kept from one script to the next, as a host
// process keeps it) and the output file at `outputPath`, which must not
// exist.  Returns what went wrong, one line each; empty when nothing did.
std::string PlayExportScript(const uint8_t* bytes, size_t size, const SequenceHost& host,
                             ExportDataSlot* slot, const std::string& outputPath);
