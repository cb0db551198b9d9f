// The Windows test host: loads LumbraColor.8BE as a host does (property list
// first, then the library and the entry point it names), runs one export of
// an image file through the real Save dialog, and calls the module with a
// misaligned stack and hostile floating-point control words throughout.
//
//   win32host MODULE INPUT OUTPUT [--keep-existing] [--memory SIZE]
//             [--refuse-allocation N] [--time] [--repeat N] [OPTION FLAGS]
//
// --time prints the seconds from Continue to the end of Finish: the export's
// own work, without Wine's start or the dialogs.  --repeat N runs N exports
// of the same image one after another in this process, each with a buffer
// suite and dialogs of its own, and stops at the first that fails: timed so,
// the module meets memory and threads as warm as a native host's repeats
// give them, rather than a fresh Wine process's.
//
// The option flags are lumbra's, read by the same table (--colors 16,
// --gamma=2.2, --shading high, --no-color-compensation, ...:
// hosts/common/option_flags.h); they are
// carried out in the real options dialog's controls as lumbra carries them
// out in the stand-in's.
//
// Prints what it saw (dialogs, message boxes, the result of each step) and
// exits with the same statuses as lumbra.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "hosts/common/exit_status.h"
#include "hosts/common/export_session.h"
#include "hosts/common/host_buffers.h"
#include "hosts/common/image_document.h"
#include "hosts/common/module_properties.h"
#include "hosts/common/option_flags.h"
#include "hosts/win32host/dialog_driver.h"
#include "hosts/win32host/hostile_call.h"
#include "hosts/win32host/sequence_mode.h"

namespace {

struct HostArguments {
    std::string module, input, output;
    bool replaceExisting = true;
    uint64_t memory = 512ull << 20;
    int refuseAllocation = 0;
    bool time = false; // print how long Continue and Finish took
    int lingerMs = 0;
    int repeat = 1; // exports run one after another
    DialogRequests options;
};

const char kUsage[] = "usage: win32host MODULE INPUT OUTPUT [--keep-existing] [--memory SIZE] "
                      "[--refuse-allocation N] [--linger MS] [--time] [--repeat N] "
                      "[lumbra's option flags]";

// Fills `arguments`; nothing to go on, or the exit status after the message.
std::optional<int> ParseArguments(int argc, char** argv, HostArguments* arguments)
{
    CLI::App app("win32host", "win32host");
    app.set_help_flag();
    std::vector<std::string> files;
    app.add_option("FILES", files);
    bool keepExisting = false;
    app.add_flag("--keep-existing", keepExisting);
    app.add_option("--memory", arguments->memory)->transform(ByteSize());
    app.add_option("--refuse-allocation", arguments->refuseAllocation)
        ->check(WholeNumber(1, 1 << 20));
    app.add_option("--linger", arguments->lingerMs)->check(WholeNumber(0, 600000));
    app.add_flag("--time", arguments->time);
    app.add_option("--repeat", arguments->repeat)->check(WholeNumber(1, 1000));
    AddDialogFlags(app, &arguments->options, "Options dialog");
    std::string error;
    try {
        app.parse(argc, argv);
        if (files.size() != 3)
            error = "MODULE, INPUT and OUTPUT are required";
    } catch (const CLI::ParseError& refused) {
        error = UsageErrorText(refused);
    }
    if (!error.empty()) {
        fprintf(stderr, "win32host: %s\n%s\n", error.c_str(), kUsage);
        return kExitUsage;
    }
    arguments->module = files[0];
    arguments->input = files[1];
    arguments->output = files[2];
    arguments->replaceExisting = !keepExisting;
    return std::nullopt;
}

// Stands in for the editor's main window: the owner of the module's dialogs.
// For pictures it covers the screen, so that the dialogs centred over it
// are centred on the screen too.
HWND CreateHostWindow(bool coverScreen)
{
    const int width = coverScreen ? GetSystemMetrics(SM_CXSCREEN) : 320;
    const int height = coverScreen ? GetSystemMetrics(SM_CYSCREEN) : 200;
    return CreateWindowExA(0, "STATIC", "win32host", WS_OVERLAPPEDWINDOW, 0, 0, width, height,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

Boolean EXPORT_API_CALL NeverAbort()
{
    return 0;
}

int progressCalls = 0;
void EXPORT_API_CALL CountProgress(int32_t, int32_t)
{
    ++progressCalls;
}

int Fail(int status, const std::string& message)
{
    fprintf(stderr, "win32host: %s\n", message.c_str());
    return status;
}

// One export of `document` from Prepare to Finish, with a buffer suite of its
// own; prints what it saw and gives the exit status.
int RunOneExport(ExportEntryProc entry, const HostArguments& arguments,
                 const RgbDocument& document, HWND window)
{
    BudgetedBufferSuite buffers(arguments.memory);
    if (arguments.refuseAllocation > 0)
        buffers.RefuseAllocation(arguments.refuseAllocation);
    PlatformData platform{};
    platform.hwnd = reinterpret_cast<intptr_t>(window);
    ExportRecord record;
    std::string error;
    if (!SetUpExportRecord(&record, document, arguments.input, buffers.Procs(), &platform,
                           &NeverAbort, &CountProgress, &error))
        return Fail(kExitUsage, error);

    HostileCaller caller(entry, 4);
    if (!caller.MisalignsTheStack())
        return Fail(kExitUnknownResult, "the misaligned call does not misalign the stack");
    ExportDataSlot slot = 0;
    ExportRunResult run;
    std::vector<std::string> events;
    LARGE_INTEGER frequency, continued = {}, finished;
    QueryPerformanceFrequency(&frequency);
    progressCalls = 0;
    {
        DialogDriver driver(arguments.output, arguments.replaceExisting, arguments.options,
                            arguments.lingerMs);
        run = RunExportProtocol(
            [&caller](int16_t selector, void* block, ExportDataSlot* dataSlot, int16_t* result) {
                caller.Call(selector, block, dataSlot, result);
            },
            &record, &slot, document, [&continued, &driver] {
                driver.LookLessOften();
                QueryPerformanceCounter(&continued);
            });
        QueryPerformanceCounter(&finished);
        events = driver.Events();
    }
    if (arguments.time && run.continueCalls > 0)
        printf("time: Continue and Finish %.3f s\n",
               double(finished.QuadPart - continued.QuadPart) / double(frequency.QuadPart));
    for (const std::string& event : events)
        printf("%s\n", event.c_str());
    printf("export: %s, %s, %d Continue call(s), %d progress call(s), %d buffer(s) left\n",
           ExportStepName(run.step), DescribeResult(run.result).c_str(), run.continueCalls,
           progressCalls, buffers.LiveBuffers());
    printf("calls: %d with the stack 4 bytes off and exceptions unmasked\n", caller.calls());

    if (!caller.failure().empty())
        return Fail(kExitUnknownResult, "floating-point state not restored: " + caller.failure());
    if (!run.hostError.empty())
        return Fail(kExitUnknownResult, run.hostError);
    if (buffers.LiveBuffers() != 0)
        return Fail(kExitUnknownResult, "the module left buffers allocated");
    return run.succeeded ? kExitOk : ExitStatusOfResult(run.result);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--sequences") == 0)
        return RunSequenceMode(argc - 1, argv + 1);
    HostArguments arguments;
    if (const std::optional<int> status = ParseArguments(argc, argv, &arguments))
        return *status;

    ModuleProperties properties;
    std::string error;
    if (!ReadAndCheckExportModule(arguments.module, &properties, &error))
        return Fail(kExitModuleInvalid, error);
    HMODULE library = LoadLibraryA(arguments.module.c_str());
    if (library == nullptr)
        return Fail(kExitModuleInvalid, "cannot load " + arguments.module + " (error " +
                                            std::to_string(GetLastError()) + ")");
    auto entry = reinterpret_cast<ExportEntryProc>(
        reinterpret_cast<void*>(GetProcAddress(library, properties.entryPoint.c_str())));
    if (entry == nullptr)
        return Fail(kExitModuleInvalid,
                    arguments.module + " does not export " + properties.entryPoint);
    printf("module: %s, menu name \"%s\", entry point %s\n", arguments.module.c_str(),
           properties.menuName.c_str(), properties.entryPoint.c_str());

    RgbDocument document;
    if (!LoadPpmDocument(arguments.input, &document, &error))
        return Fail(kExitInputUnreadable, "cannot read " + error);

    const HWND window = CreateHostWindow(arguments.lingerMs > 0);
    int status = kExitOk;
    for (int r = 0; r < arguments.repeat && status == kExitOk; ++r)
        status = RunOneExport(entry, arguments, document, window);
    return status;
}
