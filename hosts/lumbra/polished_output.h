// lumbra's stage after the module's export, for --refine, --dither and PNG
// output.  The module has written its bitmap into lumbra's private
// directory; that bitmap's palette and indices are read back, polished
// against the decoded pixels lumbra holds (the palette refined, the pixels
// dithered onto it), and lumbra writes OUTPUT itself, as a BMP of the
// module's layout or as an 8-bit palette PNG.
//
// OUTPUT is written by the rules the module's own output follows, with the
// same desktop services: OUTPUT is held (checked, locked, its identity
// noted) before the export runs; the file is written new beside it, flushed,
// checked to be still what was held and renamed over it (without replacing
// anything where there was no file), and the directory flushed; the new
// file takes the old one's mode and owner.  A failure, a full disk, the
// file size limit or a signal leaves OUTPUT as it was and nothing behind.
// Standard output and devices are written directly.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>

#include "hosts/common/image_document.h"
#include "hosts/lumbra/command_line.h"
#include "hosts/lumbra/output_target.h"

struct PolishSettings {
    bool refine = false;
    bool dither = false;
    double ditherStrength = 0;
    int colors = 256; // the number of colors the options dialog took
    int threads = 1;

    // For the end-to-end tests: the address space polishing may take
    // beyond what the process holds (0: no limit), so that its memory runs
    // out for real; and what runs once the new file is written, before it
    // is put in OUTPUT's place.
    uint64_t memoryLimit = 0;
    std::function<void()> beforeCommit;
};

// The threads of the polishing stage: --threads, or one per CPU up to the
// module's 8; at most one a quarter megapixel, as the module takes them.
int PolishThreads(int requested, uint64_t pixels);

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
    int Write(const RgbDocument& document, const OutputTarget& target,
              const PolishSettings& settings);

private:
    intptr_t held_ = 0;
};
