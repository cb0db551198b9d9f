// One export as a host runs it: the parameter block filled from a document,
// then Prepare, Start, Continue for as long as the module asks for pixels,
// and Finish once Start has succeeded.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "api/export_api.h"
#include "hosts/common/image_document.h"

// How the host calls the module's entry point.  A plain call, or one that
// sets up a hostile calling environment first.
using EntryCall =
    std::function<void(int16_t selector, void* block, ExportDataSlot* slot, int16_t* result)>;

// A plain call of the entry point.
EntryCall DirectEntryCall(ExportEntryProc entry);

enum class ExportStep { Prepare, Start, Continue, Finish };

const char* ExportStepName(ExportStep step);

struct ExportRunResult {
    bool succeeded = false;
    ExportStep step = ExportStep::Prepare; // the step that failed, or Finish
    OSErr result = noErr;                  // the module's code for that step
    int continueCalls = 0;
    std::string hostError; // set when the host, not the module, ended the run
};

// The host's side of the block: the document, its path, the buffer suite, the
// platform data and the two callbacks.  False when the path does not fit the
// block (it is refused, never shortened).
bool SetUpExportRecord(ExportRecord* record, const RgbDocument& document,
                       const std::string& documentPath, BufferProcs* procs, PlatformData* platform,
                       TestAbortProc abortProc, ProgressProc progressProc, std::string* error);

// The path from the block's second byte on, zero-terminated, with its length
// in the first byte; false when it is longer than 254 bytes.
bool SetRecordFilename(ExportRecord* record, const std::string& path);

// Points `data` at the pixels that theRect and loPlane..hiPlane ask for,
// interleaved, rows from the top; the whole RGB image needs no copy.  False
// and a reason when the area is not inside the document.
bool DeliverRequestedArea(ExportRecord* record, const RgbDocument& document,
                          std::vector<unsigned char>* scratch, std::string* error);

// Runs the protocol.  `beforeContinue` runs before each Continue call,
// `beforeFinish` before Finish.
ExportRunResult RunExportProtocol(const EntryCall& call, ExportRecord* record,
                                  ExportDataSlot* slot, const RgbDocument& document,
                                  const std::function<void()>& beforeContinue = nullptr,
                                  const std::function<void()>& beforeFinish = nullptr);
