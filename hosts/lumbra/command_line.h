// lumbra's command line.
#pragma once

#include <stdint.h>

#include <string>

#include "hosts/lumbra/options_agent.h"

struct LumbraOptions {
    std::string input;
    std::string output;
    std::string module;           // empty: the module installed next to the program
    uint64_t memory = 512ull << 20;
    bool overwrite = false;       // -y
    bool about = false;
    DialogRequests dialog;        // what to do in the options dialog

    // Hidden flags for the end-to-end tests.
    int refuseAllocation = 0;     // the n-th buffer allocation is refused
    int pauseBeforeContinueMs = 0; // a pause, announced on stderr, before Continue
};

// "512M", "64k", "2G", "1000000": bytes, with K, M, G as powers of 1024.  False
// for anything else or a size beyond 1 TiB.
bool ParseByteSize(const std::string& text, uint64_t* bytes);

// Fills `options`; returns -1 to go on, or the exit status (0 after --help or
// --version, 2 for a usage error, whose message has been printed).
int ParseCommandLine(int argc, char** argv, LumbraOptions* options);
