// Many files at once: lumbra IN... -o DIR.  The inputs are exported by
// --jobs worker processes with the same options (a module's state belongs
// to its process); each worker is started once and handed one file after
// another, so that the start-up (loading the image libraries and the
// module) is paid once a job rather than once a file.  The parent draws one
// progress line for the batch, passes on a worker's messages as each file
// ends, goes on past failures, replaces a worker that dies (its file is
// reported failed) and closes with a summary.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "hosts/lumbra/command_line.h"

// DIR/NAME.bmp (or DIR/NAME.png) for INPUT: the input's name without its
// extension.
std::string BatchOutputPath(const std::string& directory, const std::string& input,
                            OutputFormat format);

// The number of workers at once: --jobs, or one per core, never more than
// the inputs.
int BatchJobs(const LumbraOptions& options);

// The threads each job's export uses when --threads is not given: the
// processors the batch may use shared among its jobs, at least one each and
// at most `most`.
int BatchThreads(int jobs, int processors, int most);

// A worker of a batch without --memory: asks the batch on `channel` for the
// memory its export needs and waits for its share, which it returns;
// `fallback` when the batch cannot be asked.
uint64_t AskBatchForMemory(int channel, uint64_t needed, uint64_t fallback);

// A batch's worker: takes the inputs the batch hands it on `channel` one at
// a time, exports each with `exportItem` (which returns its exit status)
// and tells the batch the status once the file's messages are out; returns
// when the batch has no more to give.
int ServeBatch(int channel, const std::function<int(size_t)>& exportItem);

// Runs the batch; the exit status is 0 when every file was written,
// otherwise the status of the first input that failed.  Inputs that would
// go to the same file are refused before anything starts.
int RunBatch(int argc, char** argv, const LumbraOptions& options);
