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

#include <string>

#include "desktop/desktop.h"
#include "hosts/common/exit_status.h"
#include "hosts/common/export_session.h"
#include "hosts/common/host_buffers.h"
#include "hosts/common/image_document.h"
#include "hosts/common/image_reader.h"
#include "hosts/lumbra/batch.h"
#include "hosts/lumbra/command_line.h"
#include "hosts/lumbra/module_loader.h"
#include "hosts/lumbra/output_target.h"
#include "hosts/lumbra/options_agent.h"
#include "hosts/lumbra/terminal_agent.h"
#include "hosts/lumbra/terminal_progress.h"

namespace {

// Keeps an agent installed in the desktop for as long as it lives.
class AgentInstallation {
public:
    explicit AgentInstallation(desktop::Agent* agent) : previous_(desktop::InstallAgent(agent)) {}
    ~AgentInstallation() { desktop::InstallAgent(previous_); }
    AgentInstallation(const AgentInstallation&) = delete;
    AgentInstallation& operator=(const AgentInstallation&) = delete;

private:
    desktop::Agent* previous_;
};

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
    if (!path.empty() && path[0] == '/')
        return path;
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof directory) == nullptr)
        return path;
    return std::string(directory) + "/" + path;
}

void PauseBeforeContinue(int milliseconds)
{
    fprintf(stderr, "lumbra: pausing %d ms before Continue\n", milliseconds);
    fflush(stderr);
    // The whole pause, interrupted or not: a test can send Ctrl-C twice.
    struct timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The memory an export of `pixels` pixels takes from the host's buffers at
// its peak, while the cell histogram is counted: the three planes, the
// module's table of 2^24 color counts (64 MiB), the L*a*b* values it keeps
// for the image's distinct colors (at most a byte a pixel and 16 MiB), and
// at most 1 MiB for the cell tables.
std::string OutOfMemory(uint64_t needed, const LumbraOptions& options)
{
    const std::string amounts = "the export needs about " + SizeText(needed, SizeRounding::Up) +
                                " and --memory " + SizeText(options.memory);
    return needed > options.memory ? "out of memory: " + amounts + " allows less"
                                   : "out of memory: a buffer was refused (" + amounts +
                                         " allows it)";
}

uint64_t ExportMemoryNeeded(uint64_t pixels)
{
    return 4 * pixels + (81ull << 20);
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

int ReportContinueFailure(OSErr result, const std::string& output, uint64_t needed,
                          const LumbraOptions& options)
{
    const std::string untouched = "; " + output + " was not touched";
    switch (result) {
    case userCanceledErr:
        return Fail(kExitCancelled, "cancelled" + untouched);
    case memFullErr:
        return Fail(kExitOutOfMemory, OutOfMemory(needed, options) + untouched);
    case writErr:
        return Fail(kExitWriteError,
                    "writing the BMP failed (disk full or file too large)" + untouched);
    default:
        return Fail(ExitStatusOfResult(result),
                    "the export failed: " + DescribeResult(result) + untouched);
    }
}

int ReportOutcome(const ExportRunResult& run, const std::string& output, uint64_t needed,
                  const LumbraOptions& options)
{
    if (!run.hostError.empty())
        return Fail(kExitUnknownResult, run.hostError);
    if (run.succeeded)
        return kExitOk;
    switch (run.step) {
    case ExportStep::Start:
        return ReportStartFailure(run.result, output, needed, options);
    case ExportStep::Continue:
        return ReportContinueFailure(run.result, output, needed, options);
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
// as typed, and the record with --print-options.
void ReportDialog(const OptionsAgent& agent, const DialogRequests& requests)
{
    for (const std::string& note : agent.notes())
        fprintf(stderr, "lumbra: %s\n", note.c_str());
    for (const std::string& line : agent.rangeLines())
        printf("%s\n", line.c_str());
    if (requests.printOptions && agent.leftWithOk())
        fputs(FormatShownOptions(agent.shown()).c_str(), stdout);
    fflush(stdout);
}

bool ReadStandardInput(std::vector<unsigned char>* bytes, std::string* error)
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
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    return true;
}

// Reads INPUT; -1 to go on, or the exit status after the message.
int ReadInput(const std::string& input, const LumbraOptions& options, RgbDocument* document,
              uint64_t* needed)
{
    bool tooMuchMemory = false;
    ImageReadSettings settings;
    settings.strict = options.strict;
    memcpy(settings.background, options.background, 3);
    settings.acceptSize = [&](int width, int height, std::string* reason) {
        const uint64_t pixels = uint64_t(width) * uint64_t(height);
        const std::string size = "the image is " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels";
        *needed = ExportMemoryNeeded(pixels);
        if (*needed > options.memory) {
            tooMuchMemory = true;
            *reason = size + "; its export needs about " + SizeText(*needed, SizeRounding::Up) +
                      " of memory and --memory " + SizeText(options.memory) + " allows less";
            return false;
        }
        return true;
    };
    ImageReadReport report;
    std::string error;
    bool read;
    if (input == "-") {
        std::vector<unsigned char> bytes;
        read = ReadStandardInput(&bytes, &error) &&
               ReadImageBytes(bytes.data(), bytes.size(), "standard input", settings, document,
                              &report, &error);
    } else {
        read = ReadImageFile(input, settings, document, &report, &error);
    }
    if (!read)
        return Fail(tooMuchMemory ? kExitOutOfMemory : kExitInputUnreadable, "cannot read " + error);
    for (const std::string& warning : report.warnings)
        fprintf(stderr, "lumbra: %s: warning: %s\n", input == "-" ? "standard input" : input.c_str(),
                warning.c_str());
    return -1;
}

// One image to one BMP: the input read, OUTPUT checked and its temporary
// file made, the protocol played on that file, and the file moved into
// place only when everything succeeded.
int ExportOne(const LoadedModule& module, const LumbraOptions& options, const std::string& input,
              const std::string& output)
{
    RgbDocument document;
    uint64_t needed = 0;
    const int unreadable = ReadInput(input, options, &document, &needed);
    if (unreadable >= 0)
        return unreadable;

    OutputRequest request;
    request.output = output;
    request.overwrite = options.overwrite;
    struct stat inputStatus;
    if ((input == "-" ? fstat(STDIN_FILENO, &inputStatus) : stat(input.c_str(), &inputStatus)) == 0 &&
        S_ISREG(inputStatus.st_mode)) {
        request.haveInput = true;
        request.inputDevice = inputStatus.st_dev;
        request.inputInode = inputStatus.st_ino;
    }
    OutputTarget target;
    const int refused = PrepareOutput(request, &target);
    if (refused >= 0)
        return refused;
    const std::string shown = output == "-" ? "standard output" : target.typed;

    // The Save dialog is answered with the temporary file, which exists:
    // the agent confirms replacing it.
    TerminalAgent agent(target.temporary, true);
    const AgentInstallation installed(&agent);
    OptionsAgent dialogAgent(options.dialog);
    const DialogAgentInstallation dialogInstalled(&dialogAgent);

    BudgetedBufferSuite buffers(options.memory);
    if (options.refuseAllocation > 0)
        buffers.RefuseAllocation(options.refuseAllocation);
    PlatformData platform{};
    ExportRecord record;
    std::string error;
    const std::string documentPath = input == "-" ? AbsolutePath("standard-input") : AbsolutePath(input);
    if (!SetUpExportRecord(&record, document, documentPath, buffers.Procs(), &platform,
                           &AnswerAbort, &DrawProgress, &error)) {
        DiscardOutput(&target);
        return Fail(kExitUsage, error);
    }

    ExportDataSlot slot = 0;
    const ExportRunResult run = RunExportProtocol(
        DirectEntryCall(module.entry), &record, &slot, document, [&options] {
            if (options.pauseBeforeContinueMs > 0)
                PauseBeforeContinue(options.pauseBeforeContinueMs);
        });
    EndProgress();
    ReportDialog(dialogAgent, options.dialog);
    if (agent.refused()) {
        DiscardOutput(&target);
        return Fail(kExitCancelled, "cannot write " + shown + ": " + agent.refusalText());
    }
    const int status = ReportOutcome(run, shown, needed, options);
    if (status != kExitOk) {
        DiscardOutput(&target);
        return status;
    }
    return CommitOutput(&target) ? kExitOk : kExitWriteError;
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

    const bool batch = options.outputIsDirectory && options.workerItem < 0 &&
                       options.inputs.size() > 1;
    if (!options.memoryGiven)
        options.memory = DefaultMemoryBudget() / uint64_t(batch ? BatchJobs(options) : 1);
    if (batch)
        return RunBatch(argc, argv, options);
    const size_t item = options.workerItem >= 0 ? size_t(options.workerItem) : 0;
    if (item >= options.inputs.size())
        return Fail(kExitUsage, "--worker-item is past the inputs");
    const std::string& input = options.inputs[item];
    const std::string output =
        options.outputIsDirectory ? BatchOutputPath(options.output, input) : options.output;
    return ExportOne(module, options, input, output);
}
