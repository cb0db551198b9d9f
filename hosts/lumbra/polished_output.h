// lumbra's side of the stage after the module's export (polish_stage.h):
// OUTPUT held before the export runs, the stage drawn on the progress bar,
// signals held around the rename, and each failure told in one line with
// its exit status.  Standard output and devices are written directly.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>

#include "hosts/common/image_document.h"
#include "hosts/lumbra/command_line.h"
#include "hosts/lumbra/output_target.h"
#include "hosts/lumbra/polish_stage.h"

// The line --print-options adds for this stage.
std::string FormatPolishRequest(const PolishRequest& request, OutputFormat format);

class PolishedOutput {
public:
    PolishedOutput() = default;
    ~PolishedOutput();
    PolishedOutput(const PolishedOutput&) = delete;
    PolishedOutput& operator=(const PolishedOutput&) = delete;

    // Holds the file OUTPUT names for replacing (nothing for standard
    // output or a device).  Nothing to go on, or the exit status after the
    // message.
    std::optional<int> Hold(const OutputTarget& target);

    // Reads the module's bitmap, polishes it and writes OUTPUT; the exit
    // status, after the message when it is not 0.  The hold is let go.
    // `beforeCommit`, if any, runs once the new file is written.
    int Write(const RgbDocument& document, const OutputTarget& target,
              const PolishSettings& settings, const std::function<void()>& beforeCommit);

private:
    intptr_t held_ = 0;
};
