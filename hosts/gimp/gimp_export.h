// One export from GIMP: the module loaded, its Save dialog answered with
// the file GIMP names, its message boxes shown as GIMP messages, its
// progress on GIMP's progress bar, its options dialog played with the
// plug-in's options, and the protocol run as lumbra runs it.  The module
// writes beside the file and puts the finished BMP in its place only when
// the export succeeded, so a failed export leaves the old file, or none.
// With refine or dither the module writes into a private directory and the
// plug-in writes the polished BMP by the same rules (polish_stage.h).
#pragma once

#include <stdint.h>

#include <string>

#include "hosts/common/image_document.h"
#include "hosts/gimp/plugin_options.h"

// The module the plug-in loads: LUMBRA_MODULE when it is set, otherwise the
// one installed under the prefix the plug-in is installed in.
std::string PluginModulePath();

// The memory the module's buffers may take: LUMBRA_MEMORY (a size such as
// "800M" or "1.5G") when it is set, otherwise what the machine has free.
// False and a reason when LUMBRA_MEMORY is no size.
bool PluginMemoryBudget(uint64_t* budget, std::string* error);

// Exports `document` to `path` (made absolute).  False and a one-line
// reason when the export did not write the file.
bool ExportDocument(const RgbDocument& document, const std::string& path,
                    const PluginOptions& options, std::string* error);
