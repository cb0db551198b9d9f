// The part of the benchmark that calls into the module's code directly: one
// reduction over a document's pixels, and the worker threads an export uses.
#pragma once

#include "api/export_api.h"
#include "hosts/common/image_document.h"

class ReductionRun {
public:
    // Splits the document into three planes from `procs`, reduces them with
    // `threads` workers and releases everything; false when the reduction
    // failed.  Only the reduction itself is timed, into `seconds`.
    bool Reduce(BufferProcs* procs, const RgbDocument& document, int threads, double* seconds);
};

// The worker threads the module file is to use in the exports that follow.
void SetWorkerThreadsForExport(int threads);
