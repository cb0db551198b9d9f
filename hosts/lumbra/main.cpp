// lumbra: the command-line host.  It opens an image as an RGB document, loads
// the module, plays the host through one export, and turns the outcome into
// a one-line message and an exit status.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>

#include "desktop/desktop.h"
#include "hosts/common/exit_status.h"
#include "hosts/common/export_session.h"
#include "hosts/common/host_buffers.h"
#include "hosts/common/image_document.h"
#include "hosts/common/image_reader.h"
#include "hosts/lumbra/batch.h"
#include "hosts/lumbra/command_line.h"
#include "hosts/common/module_loader.h"
#include "hosts/lumbra/export_memory.h"
#include "hosts/lumbra/output_target.h"
#include "hosts/lumbra/polished_output.h"
#include "hosts/common/options_agent.h"
#include "hosts/lumbra/terminal_agent.h"
#include "hosts/lumbra/terminal_progress.h"
#include "polish/bmp_writer.h"

namespace {

int Fail(int status, const std::string& message)
{
    fprintf(stderr, "lumbra: %s\n", message.c_str());
    return status;
}

// An editor holds a document by its full path, and the Save dialog takes a
// full path too: relative names are made absolute against the working
// directory (symbolic links are kept).
std::string AbsolutePath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

// A test's pause, announced on standard error, before `what`.
void PauseBefore(int milliseconds, const char* what)
{
    PrintOverProgress("lumbra: pausing " + std::to_string(milliseconds) + " ms before " + what +
                      "\n");
    // The whole pause, interrupted or not: a test can send Ctrl-C twice.
    struct timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The memory budget as a message names it, with the flag that raises it.
std::string BudgetText(const LumbraOptions& options)
{
    if (options.memoryGiven)
        return "--memory " + SizeText(options.memory);
    return "the default budget of " + SizeText(options.memory, SizeRounding::Down) +
           " (half of this machine's memory; --memory raises it)";
}

std::string OutOfMemory(uint64_t needed, const LumbraOptions& options)
{
    const std::string amounts = "the export needs about " + SizeText(needed, SizeRounding::Up) +
                                " and " + BudgetText(options);
    return needed > options.memory
               ? "out of memory: " + amounts + " allows less"
               : "out of memory: a buffer was refused (" + amounts + " allows it)";
}

int ReportStartFailure(OSErr result, const std::string& output, uint64_t needed,
                       const LumbraOptions& options)
{
    if (result == userCanceledErr)
        return Fail(kExitOpenError, "cannot replace or open " + output +
                                        " for writing (is another program writing it?)");
    if (result == memFullErr)
        return Fail(kExitOutOfMemory,
                    OutOfMemory(needed, options) + "; " + output + " was not touched");
    return Fail(ExitStatusOfResult(result), "the export did not start: " + DescribeResult(result));
}

// A write that failed: the disk, or the file size limit (ulimit -f) when the
// bitmap is larger than it allows.
std::string WriteFailure(uint64_t bitmapBytes)
{
    if (FileSizeLimitBelow(bitmapBytes))
        return "writing the BMP failed: the file size limit (ulimit -f) is smaller than its " +
               SizeText(bitmapBytes, SizeRounding::Up);
    return "writing the BMP failed (disk full or file too large)";
}

int ReportContinueFailure(OSErr result, const std::string& output, uint64_t needed,
                          uint64_t bitmapBytes, const LumbraOptions& options)
{
    const std::string untouched = "; " + output + " was not touched";
    switch (result) {
    case userCanceledErr: return Fail(kExitCancelled, "cancelled" + untouched);
    case memFullErr: return Fail(kExitOutOfMemory, OutOfMemory(needed, options) + untouched);
    case writErr: return Fail(kExitWriteError, WriteFailure(bitmapBytes) + untouched);
    default:
        return Fail(ExitStatusOfResult(result),
                    "the export failed: " + DescribeResult(result) + untouched);
    }
}

// Finish puts the finished file in OUTPUT's place; it fails when another
// program put a file there meanwhile, or the system could not flush or
// move the file.
int ReportFinishFailure(OSErr result, const std::string& output, uint64_t bitmapBytes)
{
    switch (result) {
    case openErr:
        return Fail(kExitOpenError, "cannot write " + output +
                                        ": another program wrote it while the export ran; "
                                        "it was left as that program left it");
    case writErr:
        return Fail(kExitWriteError,
                    WriteFailure(bitmapBytes) + "; " + output + " was not touched");
    default: return Fail(ExitStatusOfResult(result), "Finish failed: " + DescribeResult(result));
    }
}

int ReportOutcome(const ExportRunResult& run, const std::string& output, uint64_t needed,
                  uint64_t bitmapBytes, const LumbraOptions& options)
{
    if (!run.hostError.empty())
        return Fail(kExitUnknownResult, run.hostError);
    if (run.succeeded)
        return kExitOk;
    switch (run.step) {
    case ExportStep::Start: return ReportStartFailure(run.result, output, needed, options);
    case ExportStep::Continue:
        return ReportContinueFailure(run.result, output, needed, bitmapBytes, options);
    case ExportStep::Finish: return ReportFinishFailure(run.result, output, bitmapBytes);
    default:
        return Fail(ExitStatusOfResult(run.result), std::string(ExportStepName(run.step)) +
                                                        " failed: " + DescribeResult(run.result));
    }
}


// The About box's texts, read from the open box, one line each.
int ShowAbout(const LoadedModule& module)
{
    OptionsAgent reader{DialogRequests()};
    const DialogAgentInstallation installed(&reader);
    PlatformData platform{};
    AboutRecord about{};
    about.platformData = &platform;
    ExportDataSlot slot = 0;
    int16_t result = noErr;
    module.entry(exportSelectorAbout, &about, &slot, &result);
    if (result != noErr)
        return Fail(ExitStatusOfResult(result), "About failed: " + DescribeResult(result));
    if (reader.aboutTexts().empty())
        return Fail(kExitUnknownResult, "the module showed no About box");
    for (const std::string& text : reader.aboutTexts())
        printf("%s\n", text.c_str());
    return kExitOk;
}

// What the options dialog did with the options: the values it did not take
// as typed, and with --print-options the record and the stage after it, on
// standard output unless the bitmap goes there.
void ReportDialog(const OptionsAgent& agent, const DialogRequests& requests,
                  const std::string& polishing, FILE* report)
{
    for (const std::string& note : agent.notes())
        fprintf(stderr, "lumbra: %s\n", note.c_str());
    for (const std::string& line : agent.rangeLines())
        fprintf(report, "%s\n", line.c_str());
    if (requests.printOptions && agent.leftWithOk())
        fputs((FormatShownOptions(agent.shown()) + polishing).c_str(), report);
    fflush(report);
}

// Whether lumbra polishes the export: --refine, --dither, or a PNG named
// or asked for (PrepareOutput has the last word; this lays out the bar).
bool PolishesOutput(const LumbraOptions& options, const std::string& output)
{
    const std::optional<OutputFormat> named = ExtensionFormat(output);
    return options.polish.refine || options.polish.dither ||
           named.value_or(FolderFormat(options)) == OutputFormat::png;
}

// Standard input to its end.  False and the reason when it cannot be read
// or memory runs out (`outOfMemory`, with the size that was refused).
bool ReadStandardInput(std::vector<unsigned char>* bytes, std::string* error,
                       ImageReadReport* report)
{
    unsigned char chunk[65536];
    ssize_t got;
    while ((got = read(STDIN_FILENO, chunk, sizeof chunk)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = std::string("standard input: ") + strerror(errno);
            return false;
        }
        try {
            bytes->insert(bytes->end(), chunk, chunk + got);
        } catch (const std::bad_alloc&) {
            report->outOfMemory = true;
            report->refusedBytes = 2 * bytes->size();
            report->refusedFor = "the bytes read so far";
            *error = "standard input: out of memory while reading the image";
            return false;
        }
    }
    return true;
}

// The message for a read that ran out of memory: the block refused when it
// is known, and what the export of the image would need.
std::string ReadOutOfMemory(const std::string& error, const ImageReadReport& report,
                            uint64_t needed)
{
    std::string message = "cannot read " + error;
    if (report.refusedBytes > 0)
        message += ": a block of " + SizeText(report.refusedBytes, SizeRounding::Up) + " for " +
                   report.refusedFor + " was refused";
    if (needed > 0)
        message += "; exporting it needs about " + SizeText(needed, SizeRounding::Up);
    return message;
}

// Reads INPUT; nothing to go on, or the exit status after the message.  A
// batch's worker without --memory takes its budget from the batch's pool
// once the header says what the export needs.
std::optional<int> ReadInput(const std::string& input, LumbraOptions* options,
                             RgbDocument* document, uint64_t* needed)
{
    bool tooMuchMemory = false;
    ImageReadSettings settings;
    settings.strict = options->strict;
    memcpy(settings.background, options->background, 3);
    settings.acceptSize = [&](int width, int height, std::string* reason) {
        const uint64_t pixels = uint64_t(width) * uint64_t(height);
        const std::string size =
            "the image is " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        *needed = ExportMemoryNeeded(pixels);
        if (options->workerProgressFd >= 0 && !options->memoryGiven)
            options->memory =
                AskBatchForMemory(options->workerProgressFd, *needed, options->memory);
        if (*needed > options->memory) {
            tooMuchMemory = true;
            *reason = size + "; its export needs about " + SizeText(*needed, SizeRounding::Up) +
                      " of memory and " + BudgetText(*options) + " allows less";
            return false;
        }
        return true;
    };
    settings.decodeProgress = &ReportReading;
    ImageReadReport report;
    std::string error;
    bool read;
    if (input == "-") {
        std::vector<unsigned char> bytes;
        read = ReadStandardInput(&bytes, &error, &report) &&
               ReadImageBytes(bytes.data(), bytes.size(), "standard input", settings, document,
                              &report, &error);
    } else {
        read = ReadImageFile(input, settings, document, &report, &error);
    }
    if (!read) {
        EndProgress(false);
        if (report.outOfMemory)
            return Fail(kExitOutOfMemory, ReadOutOfMemory(error, report, *needed));
        return Fail(tooMuchMemory ? kExitOutOfMemory : kExitInputUnreadable,
                    "cannot read " + error);
    }
    for (const std::string& warning : report.warnings)
        PrintOverProgress("lumbra: " + (input == "-" ? std::string("standard input") : input) +
                          ": warning: " + warning + "\n");
    return std::nullopt;
}

// The size of the BMP the module writes: its headers and 256-entry color
// table, then rows of one byte a pixel padded to four bytes.
uint64_t BmpFileBytes(int width, int height)
{
    return polish::IndexedBmpFileBytes(width, height);
}

// One image to one BMP: the input read, OUTPUT checked, the protocol played
// with the Save dialog answered with OUTPUT (the module puts the finished
// file in its place at Finish), and a directly written OUTPUT delivered.
// A polished export has the module write into lumbra's private directory
// and lumbra write OUTPUT from that bitmap.
int ExportOne(const LoadedModule& module, LumbraOptions options, const std::string& input,
              const std::string& output)
{
    RgbDocument document;
    uint64_t needed = 0;
    BeginProgress(PolishesOutput(options, output));
    if (const std::optional<int> unreadable = ReadInput(input, &options, &document, &needed))
        return *unreadable;
    // The checks of OUTPUT may ask or refuse: on a line of their own.
    ClearProgressLine();

    OutputRequest request;
    request.output = output;
    request.input = input;
    request.overwrite = options.overwrite;
    request.polish = options.polish.refine || options.polish.dither;
    request.format = options.polish.format;
    struct stat inputStatus;
    if ((input == "-" ? fstat(STDIN_FILENO, &inputStatus) : stat(input.c_str(), &inputStatus)) ==
            0 &&
        S_ISREG(inputStatus.st_mode)) {
        request.haveInput = true;
        request.inputDevice = inputStatus.st_dev;
        request.inputInode = inputStatus.st_ino;
    }
    OutputTarget target;
    if (const std::optional<int> refused = PrepareOutput(request, &target))
        return *refused;
    const std::string& shown = target.typed;
    const bool direct = !target.directPath.empty();
    PolishedOutput polished;
    if (target.polished) {
        if (const std::optional<int> refused = polished.Hold(target)) {
            DiscardOutput(&target);
            return *refused;
        }
    }

    // The Save dialog is answered with OUTPUT; lumbra has already decided
    // that an existing one may be replaced.
    TerminalAgent agent(target.modulePath, true);
    const AgentInstallation installed(&agent);
    OptionsAgent dialogAgent(options.dialog);
    const DialogAgentInstallation dialogInstalled(&dialogAgent);

    BudgetedBufferSuite buffers(options.memory);
    if (options.refuseAllocation > 0)
        buffers.RefuseAllocation(options.refuseAllocation);
    PlatformData platform{};
    ExportRecord record;
    std::string error;
    const std::string documentPath = input == "-" ? AbsolutePath("standard-input")
                                                  : AbsolutePath(input);
    if (!SetUpExportRecord(&record, document, documentPath, buffers.Procs(), &platform,
                           &AnswerAbort, &DrawProgress, &error)) {
        DiscardOutput(&target);
        return Fail(kExitUsage, error);
    }

    ExportDataSlot slot = 0;
    // The module's own bitmap is the output's bytes unless lumbra polishes it.
    if (!target.polished)
        WatchWriting(BmpFileBytes(document.width, document.height));
    const ExportRunResult run = RunExportProtocol(
        DirectEntryCall(module.entry), &record, &slot, document,
        [&options] {
            if (options.pauseBeforeContinueMs > 0)
                PauseBefore(options.pauseBeforeContinueMs, "Continue");
        },
        &HoldInterruptsForFinish);
    ReleaseInterruptsAfterFinish(run.succeeded && !direct && !target.polished);
    if (target.polished && run.succeeded && !agent.refused())
        ClearProgressLine(); // the polishing stage goes on
    else
        EndProgress(run.succeeded && !agent.refused());
    ReportDialog(dialogAgent, options.dialog, FormatPolishRequest(options.polish, target.format),
                 direct ? stderr : stdout);
    if (agent.refused()) {
        DiscardOutput(&target);
        return Fail(kExitCancelled, "cannot write " + shown + ": " + agent.refusalText());
    }
    const int status =
        ReportOutcome(run, shown, needed, BmpFileBytes(document.width, document.height), options);
    if (status != kExitOk) {
        DiscardOutput(&target);
        return status;
    }
    if (target.polished) {
        PolishSettings settings;
        settings.refine = options.polish.refine;
        settings.dither = options.polish.dither;
        settings.ditherStrength = options.polish.ditherStrength;
        settings.colors = ShownColorCount(dialogAgent.shown());
        settings.threads = PolishThreads(options.threads,
                                         uint64_t(document.width) * uint64_t(document.height),
                                         UsableProcessors());
        settings.memoryLimit = options.polishMemoryLimit;
        std::function<void()> beforeCommit;
        if (options.pauseBeforeCommitMs > 0)
            beforeCommit = [&options] { PauseBefore(options.pauseBeforeCommitMs, "the commit"); };
        const int written = polished.Write(document, target, settings, beforeCommit);
        EndProgress(written == kExitOk);
        DiscardOutput(&target);
        return written;
    }
    if (direct && !DeliverDirectOutput(&target))
        return kExitWriteError;
    DiscardOutput(&target);
    return kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    InstallInterruptCleanup();
    std::string error;
    if (!StartImageReading(argv[0], &error))
        return Fail(kExitUnknownResult, error);
    LumbraOptions options;
    if (const std::optional<int> status = ParseCommandLine(argc, argv, &options))
        return *status;
    if (options.workerProgressFd >= 0)
        SendProgressTo(options.workerProgressFd);
    // The module reads its thread count from the environment, which a
    // batch's workers inherit.
    if (options.threads > 0)
        setenv("LUMBRA_THREADS", std::to_string(options.threads).c_str(), 1);

    LoadedModule module;
    const std::string modulePath = options.module.empty() ? InstalledModulePath() : options.module;
    if (!LoadExportModule(modulePath, &module, &error))
        return Fail(kExitModuleInvalid, error);
    if (options.about)
        return ShowAbout(module);

    const bool batch = options.outputIsDirectory && options.workerProgressFd < 0 &&
                       options.inputs.size() > 1;
    // Without --memory an export may have half the machine's memory; a batch
    // hands that out to its jobs as each learns what its file needs.
    if (!options.memoryGiven)
        options.memory = DefaultMemoryBudget();
    if (batch)
        return RunBatch(argc, argv, options);
    if (options.workerProgressFd >= 0)
        return ServeBatch(options.workerProgressFd, [&](size_t item) {
            if (item >= options.inputs.size())
                return Fail(kExitUsage, "the batch gave an input past the inputs");
            const std::string& input = options.inputs[item];
            const int status =
                ExportOne(module, options, input,
                          BatchOutputPath(options.output, input, FolderFormat(options)));
            // Between files there is nothing to clean up, and an interrupt
            // ends the worker at once.
            InstallInterruptCleanup();
            return status;
        });
    const std::string& input = options.inputs[0];
    const std::string output = options.outputIsDirectory
                                   ? BatchOutputPath(options.output, input, FolderFormat(options))
                                   : options.output;
    return ExportOne(module, options, input, output);
}
