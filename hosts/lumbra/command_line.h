// lumbra's command line.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "hosts/common/options_agent.h"
#include "hosts/lumbra/polish_stage.h"

// What lumbra does after the module's export, on request: the palette
// refined against the image, error diffusion onto it, PNG output.  With
// none of them the module writes OUTPUT itself.
struct PolishRequest {
    bool refine = false;
    bool dither = false;
    double ditherStrength = 0;          // 0 to 1; the library's default unless --dither=S
    std::optional<OutputFormat> format; // --format
};

struct LumbraOptions {
    std::vector<std::string> inputs; // "-": standard input
    std::string output;              // a file, "-" for standard output, or with -o a directory
    bool outputIsDirectory = false;  // -o DIR: each input becomes DIR/NAME.bmp
    std::string module;              // empty: the module installed next to the program
    uint64_t memory = 0;             // the budget of each export
    bool memoryGiven = false;
    int jobs = 0;           // exports at once in a batch; 0: one per core
    int threads = 0;        // each reduction's worker threads; 0: the module's default
    bool overwrite = false; // -y
    bool strict = false;    // refuse images the decoder warned about
    unsigned char background[3] = {255, 255, 255};
    bool about = false;
    DialogRequests dialog; // what to do in the options dialog
    PolishRequest polish;

    // A batch's worker: the channel on which it is handed inputs, asks for
    // memory and reports its progress.
    int workerProgressFd = -1;

    // Hidden flags for the end-to-end tests.
    int refuseAllocation = 0;       // the n-th buffer allocation is refused
    int pauseBeforeContinueMs = 0;  // a pause, announced on stderr, before Continue
    int pauseBeforeCommitMs = 0;    // a pause before a polished OUTPUT is put in place
    uint64_t polishMemoryLimit = 0; // address space the polishing stage may add
};

// The format of each file of -o DIR (and of a folder, standard output or a
// device as OUTPUT): --format, else BMP.
OutputFormat FolderFormat(const LumbraOptions& options);

// "bmp" or "png".
const char* FormatExtension(OutputFormat format);

// "white", "black", "#RRGGBB", "RRGGBB" or "R,G,B" (0 to 255 each).
bool ParseColor(const std::string& text, unsigned char rgb[3]);

// The known flag nearest to `typed` by edit distance, or "" when none is
// close enough to be a likely slip.
std::string NearestFlag(const std::string& typed, const std::vector<std::string>& known);

// A size for messages, as --memory takes it: in whole M ("803M"), in G when
// that is a whole number of tenths ("2G", "1.5G"), below 1M in K, below 1K
// in bytes ("100B").  A need is rounded up (it can be given to --memory as
// it stands); anything else down, so that a budget is never overstated.
enum class SizeRounding { Exact, Up, Down };
std::string SizeText(uint64_t bytes, SizeRounding rounding = SizeRounding::Exact);

// Half of the machine's physical memory.
uint64_t DefaultMemoryBudget();

// The processors this process may run on (its CPU affinity, as nproc counts
// them): the default of --jobs, and of --threads up to the module's 8.
int UsableProcessors();

// Fills `options`; nothing to go on, or the exit status (0 after --help or
// --version, 2 for a usage error, whose message has been printed).
std::optional<int> ParseCommandLine(int argc, char** argv, LumbraOptions* options);
