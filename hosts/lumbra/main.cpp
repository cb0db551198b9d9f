// lumbra: the command-line host.  It opens an image as an RGB document, loads
// the module, plays the host through one export, and turns the outcome into
// a one-line message and an exit status.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "desktop/desktop.h"
#include "hosts/common/exit_status.h"
#include "hosts/common/export_session.h"
#include "hosts/common/host_buffers.h"
#include "hosts/common/image_document.h"
#include "hosts/lumbra/command_line.h"
#include "hosts/lumbra/module_loader.h"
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

std::string SizeText(uint64_t bytes)
{
    static const char* const kUnits[] = {"", "K", "M", "G"};
    int unit = 0;
    while (unit < 3 && bytes >= 1024 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++unit;
    }
    return std::to_string(bytes) + kUnits[unit];
}

// The path the Save dialog chose, as the module left it in the block.
std::string ChosenPath(const ExportRecord& record, const std::string& typed)
{
    const char* chosen = reinterpret_cast<const char*>(record.filename + 1);
    const size_t length = strnlen(chosen, kExportFilenameBytes - 1);
    return length > 0 ? std::string(chosen, length) : typed;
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

int ReportStartFailure(OSErr result, const TerminalAgent& agent, const std::string& output,
                       const LumbraOptions& options)
{
    if (result == userCanceledErr) {
        if (agent.refused())
            return Fail(kExitCancelled,
                        "cannot write " + agent.refusedPath() + ": " + agent.refusalText());
        if (agent.declinedOverwrite())
            return Fail(kExitCancelled,
                        output + " exists and was not replaced" +
                            (agent.askedOnTerminal() ? "" : " (use -y to replace it)"));
        if (agent.cancelledSaveDialog())
            return Fail(kExitCancelled, "the export was cancelled in the Save dialog");
        // Nobody cancelled: the module could not replace or open the file.
        return Fail(kExitOpenError, "cannot replace or open " + output +
                                        " for writing (is another program writing it?)");
    }
    if (result == memFullErr)
        return Fail(kExitOutOfMemory, "out of memory: the image needs more buffer space than "
                                      "--memory " + SizeText(options.memory) + " allows");
    return Fail(ExitStatusOfResult(result), "the export did not start: " + DescribeResult(result));
}

int ReportContinueFailure(OSErr result, const std::string& output, const LumbraOptions& options)
{
    switch (result) {
    case userCanceledErr:
        return Fail(kExitCancelled, "cancelled; nothing was written to " + output);
    case memFullErr:
        return Fail(kExitOutOfMemory, "out of memory: the export needs more than --memory " +
                                          SizeText(options.memory) + " allows; " + output +
                                          " is incomplete");
    case writErr:
        return Fail(kExitWriteError, "writing " + output +
                                         " failed (disk full or file too large); the file is "
                                         "incomplete");
    default:
        return Fail(ExitStatusOfResult(result), "the export failed: " + DescribeResult(result) +
                                                    "; " + output + " is incomplete");
    }
}

int ReportOutcome(const ExportRunResult& run, const ExportRecord& record,
                  const TerminalAgent& agent, const std::string& typed,
                  const LumbraOptions& options)
{
    // The module puts the chosen path into the block only once the Save
    // dialog has taken it.
    const bool chosen = run.step == ExportStep::Continue || run.step == ExportStep::Finish;
    const std::string output = chosen ? ChosenPath(record, typed) : typed;
    if (!run.hostError.empty())
        return Fail(kExitUnknownResult, run.hostError);
    if (run.succeeded)
        return kExitOk;
    switch (run.step) {
    case ExportStep::Start:
        return ReportStartFailure(run.result, agent, output, options);
    case ExportStep::Continue:
        return ReportContinueFailure(run.result, output, options);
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

int Export(const LoadedModule& module, const LumbraOptions& options)
{
    RgbDocument document;
    std::string error;
    if (!LoadRgbDocument(options.input, &document, &error))
        return Fail(kExitInputUnreadable, "cannot read " + error);

    const std::string typed = AbsolutePath(options.output);
    TerminalAgent agent(typed, options.overwrite);
    const AgentInstallation installed(&agent);
    OptionsAgent dialogAgent(options.dialog);
    const DialogAgentInstallation dialogInstalled(&dialogAgent);

    BudgetedBufferSuite buffers(options.memory);
    if (options.refuseAllocation > 0)
        buffers.RefuseAllocation(options.refuseAllocation);
    PlatformData platform{};
    ExportRecord record;
    if (!SetUpExportRecord(&record, document, AbsolutePath(options.input), buffers.Procs(),
                           &platform, &AnswerAbort, &DrawProgress, &error))
        return Fail(kExitUsage, error);

    ExportDataSlot slot = 0;
    const ExportRunResult run = RunExportProtocol(
        DirectEntryCall(module.entry), &record, &slot, document, [&options] {
            if (options.pauseBeforeContinueMs > 0)
                PauseBeforeContinue(options.pauseBeforeContinueMs);
        });
    EndProgress();
    ReportDialog(dialogAgent, options.dialog);
    return ReportOutcome(run, record, agent, typed, options);
}

} // namespace

int main(int argc, char** argv)
{
    LumbraOptions options;
    const int parsed = ParseCommandLine(argc, argv, &options);
    if (parsed >= 0)
        return parsed;
    InstallInterruptHandler();
    // The module reads its thread count from the environment.
    if (options.threads > 0)
        setenv("LUMBRA_THREADS", std::to_string(options.threads).c_str(), 1);

    LoadedModule module;
    std::string error;
    const std::string modulePath = options.module.empty() ? InstalledModulePath() : options.module;
    if (!LoadExportModule(modulePath, &module, &error))
        return Fail(kExitModuleInvalid, error);
    return options.about ? ShowAbout(module) : Export(module, options);
}
