// Many files at once: lumbra IN... -o DIR.  Each input is exported by a
// worker process of its own (a module's state belongs to its process), at
// most --jobs at a time, with the same options; the parent draws one
// progress line for the batch, passes on each worker's messages when it
// ends, goes on past failures and closes with a summary.
#pragma once

#include <stdint.h>

#include <string>

#include "hosts/lumbra/command_line.h"

// DIR/NAME.bmp (or DIR/NAME.png) for INPUT: the input's name without its
// extension.
std::string BatchOutputPath(const std::string& directory, const std::string& input,
                            OutputFormat format);

// The number of workers at once: --jobs, or one per core, never more than
// the inputs.
int BatchJobs(const LumbraOptions& options);

// A worker of a batch without --memory: asks the batch on `channel` for the
// memory its export needs and waits for its share, which it returns;
// `fallback` when the batch cannot be asked.
uint64_t AskBatchForMemory(int channel, uint64_t needed, uint64_t fallback);

// Runs the batch; the exit status is 0 when every file was written,
// otherwise the status of the first input that failed.  Inputs that would
// go to the same file are refused before anything starts.
int RunBatch(int argc, char** argv, const LumbraOptions& options);
