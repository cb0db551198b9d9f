/*
 * Runs one export from GIMP's pixels to a finished BMP. ExportDocument settles the memory budget,
 * loads the module, installs the agents that answer its dialogs, and runs the protocol. Without
 * polishing the module is given the target file itself; with it, the module writes a bitmap into a
 * private directory and a second stage makes the target from it. Failures come back as one
 * sentence, worded by the helpers here. The progress state is global and is reset just before each
 * run, so two exports must not overlap.
 */
#include "hosts/gimp/gimp_export.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include <libgimp/gimp.h>

#include "desktop/desktop.h"
#include "hosts/common/exit_status.h"
#include "hosts/common/export_session.h"
#include "hosts/common/host_buffers.h"
#include "hosts/common/module_loader.h"
#include "hosts/common/option_flags.h"
#include "hosts/common/options_agent.h"
#include "hosts/common/progress_runs.h"
#include "hosts/common/save_refusal.h"
#include "hosts/lumbra/polish_stage.h"

namespace {

// GIMP as the party at the screen: the Save dialog gets the file GIMP
// chose (GIMP's own file dialog has asked about replacing it), and a
// message box becomes a GIMP message.
class GimpAgent : public desktop::Agent {
public:
    explicit GimpAgent(std::string path) : path_(std::move(path)) {}

    int MessageBox(intptr_t, const char* text, const char*, unsigned) override
    {
        g_message("%s", text);
        return 1; // OK
    }

    bool TypeSaveFileName(const desktop::SaveFileRequest&, std::string* typed) override
    {
        // Asked again only after a refusal: there is no other name to give.
        if (typed_)
            return false;
        typed_ = true;
        *typed = path_;
        return true;
    }

    bool ConfirmOverwrite(const char*) override { return true; }

    void SaveFileRefused(desktop::SaveRefusal reason, const char* path) override
    {
        // Kept for ExportDocument, which reports it in place of the protocol's own result. Without
        // a path from the caller, the name this agent typed is used.
        refusal_ = DescribeSaveRefusal(reason, path != nullptr ? path : path_);
    }

    const std::string& refusal() const { return refusal_; }

private:
    std::string path_;
    bool typed_ = false;
    std::string refusal_;
};

// GIMP's progress bar follows the module's runs (and then the polishing
// stage, from kModuleShare on); the procedures take no context, and a
// plug-in runs one export at a time.
constexpr double kModuleShare = 0.7;
ModuleProgressRuns progressRuns(0.0, 1.0);
// The last place drawn. It is both the floor given to Place and the test for whether GIMP's bar
// needs an update, so reports without progress draw nothing.
double progressPlace = 0.0;

void EXPORT_API_CALL UpdateGimpProgress(int32_t done, int32_t total)
{
    const double place = progressRuns.Place(done, total, progressPlace);
    if (place > progressPlace) {
        progressPlace = place;
        gimp_progress_update(place);
    }
}

// GIMP gives a plug-in's export no cancel button.
Boolean EXPORT_API_CALL NeverAbort()
{
    return false;
}

std::string AbsolutePath(const std::string& path)
{
    std::error_code error;
    // The overload with an error code does not throw for a path it cannot resolve; the path is
    // then used as given.
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

// Where the module writes its bitmap when the plug-in polishes it: a
// directory of the plug-in's own, which nobody else can plant anything in,
// removed again when it goes out of scope.
class PrivateDirectory {
public:
    bool Make(std::string* error)
    {
        std::string pattern = std::string(g_get_tmp_dir()) + "/lumbra-gimp-XXXXXX";
        // mkdtemp replaces the X's in the string itself and makes the directory accessible to its
        // owner only. path_ is set only after it succeeds, so the destructor has nothing to remove
        // after a failure.
        if (mkdtemp(pattern.data()) == nullptr) {
            *error = "cannot make a directory in " + std::string(g_get_tmp_dir()) + ": " +
                     strerror(errno);
            return false;
        }
        path_ = pattern;
        return true;
    }
    std::string Bitmap() const { return path_ + "/lumbra.bmp"; }
    ~PrivateDirectory()
    {
        if (path_.empty())
            return;
        // The bitmap goes first because rmdir removes only an empty directory. Both results are
        // ignored, as the module may have stopped before writing anything.
        unlink(Bitmap().c_str());
        rmdir(path_.c_str());
    }

private:
    std::string path_;
};

const char kCannotCreate[] = " (can its folder be written? is another program writing it?)";

std::string DescribePolishFailure(const PolishOutcome& outcome, const std::string& path)
{
    const std::string untouched = "; " + path + " was not touched";
    switch (outcome.failedAt) {
    case PolishStep::polishing:
        return polish::ErrorSentence(outcome.error) + (" " + path + " was not touched.");
    case PolishStep::creating: return "cannot create or replace " + path + kCannotCreate;
    case PolishStep::committing:
        if (outcome.commitError == kCommitFileExists)
            return "cannot write " + path +
                   ": another program wrote it while the export ran; "
                   "it was left as that program left it";
        // Other commit failures share the sentence after the switch, as does a failed write below.
        break;
    case PolishStep::writing:
        if (outcome.error != polish::Error::writeFailed)
            return polish::ErrorSentence(outcome.error) + (" " + path + " was not touched.");
        break;
    case PolishStep::done: return "";
    }
    return "writing the BMP failed (disk full or file too large)" + untouched;
}

std::string DescribeFailure(const ExportRunResult& run, const std::string& path)
{
    // A reason from the host itself comes before any result code, since it is already worded for
    // the user.
    if (!run.hostError.empty())
        return run.hostError;
    const std::string untouched = "; " + path + " was not touched";
    // The same code means two things: at Start the file could not be created, at Continue the
    // export was cancelled. The step has to be tested along with it.
    if (run.step == ExportStep::Start && run.result == userCanceledErr)
        return "cannot create or replace " + path + kCannotCreate;
    if (run.result == memFullErr)
        return "out of memory: the export needs more than the plug-in may use "
               "(LUMBRA_MEMORY sets it)" +
               untouched;
    if (run.step == ExportStep::Continue && run.result == userCanceledErr)
        return "cancelled" + untouched;
    if (run.result == writErr)
        return "writing the BMP failed (disk full or file too large)" + untouched;
    return std::string(ExportStepName(run.step)) + " failed: " + DescribeResult(run.result) +
           untouched;
}

} // namespace

std::string PluginModulePath()
{
    const char* chosen = getenv("LUMBRA_MODULE");
    // An empty variable counts as unset, here and for LUMBRA_MEMORY.
    if (chosen != nullptr && *chosen != '\0')
        return chosen;
    return InstalledModulePath(LUMBRA_GIMP_PLUGIN_DIR);
}

bool PluginMemoryBudget(uint64_t* budget, std::string* error)
{
    const char* chosen = getenv("LUMBRA_MEMORY");
    if (chosen != nullptr && *chosen != '\0') {
        std::string text = chosen;
        // An empty answer means the text was accepted. stoull must not run before this check,
        // because it throws on text that is no number.
        const std::string refusal = ByteSize()(text);
        if (!refusal.empty()) {
            *error = "LUMBRA_MEMORY: " + refusal;
            return false;
        }
        *budget = std::stoull(text);
        return true;
    }
    // sysconf gives -1 for a value it cannot tell, and the budget then falls back to 512 MiB.
    // Otherwise it is the product: 1000000 pages of 4096 bytes make 4096000000, which is why both
    // factors are widened first.
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    *budget = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 512ull << 20;
    return true;
}

bool ExportDocument(const RgbDocument& document, const std::string& path,
                    const PluginOptions& options, std::string* error)
{
    uint64_t budget = 0;
    if (!PluginMemoryBudget(&budget, error))
        return false;
    // Declared ahead of the agents, buffers and record, so it is destroyed after them.
    LoadedModule module;
    if (!LoadExportModule(PluginModulePath(), &module, error, "LUMBRA_MODULE"))
        return false;

    const std::string target = AbsolutePath(path);
    // Polished: the module's bitmap goes to the private directory, and the
    // file GIMP names is held now, so that one another program writes
    // meanwhile is told apart.
    const bool polishing = options.refine || options.dither > 0;
    // Its destructor removes the bitmap on every way out of this function, so it has to stay in
    // scope until PolishAndWrite has returned.
    PrivateDirectory privateDirectory;
    intptr_t held = 0;
    if (polishing) {
        if (!privateDirectory.Make(error))
            return false;
        if (desktop::HoldFileForReplacing(target.c_str(), &held) != 0) {
            *error = "cannot create or replace " + target + kCannotCreate;
            return false;
        }
    }
    // Works through a pointer, so it acts on what held contains at the end of the scope: the hold
    // itself after an early return, 0 once the polishing stage has taken it over.
    struct HoldRelease {
        intptr_t* held;
        ~HoldRelease() { desktop::ReleaseHeldFile(*held); }
    } release{&held};
    GimpAgent agent(polishing ? privateDirectory.Bitmap() : target);
    const AgentInstallation installed(&agent);
    OptionsAgent dialogAgent(RequestsFor(options));
    const DialogAgentInstallation dialogInstalled(&dialogAgent);

    BudgetedBufferSuite buffers(budget);
    PlatformData platform{};
    ExportRecord record;
    // The record is given the target even when polishing; it is the agent above that names the
    // private bitmap in the Save dialog.
    if (!SetUpExportRecord(&record, document, target, buffers.Procs(), &platform, &NeverAbort,
                           &UpdateGimpProgress, error))
        return false;

    // When polishing, the module's runs share the stretch up to 0.7: the first ends at 0.63 and a
    // second started there at 0.665.
    progressRuns = ModuleProgressRuns(0.0, polishing ? kModuleShare : 1.0);
    progressPlace = 0.0;
    ExportDataSlot slot = 0;
    const ExportRunResult run =
        RunExportProtocol(DirectEntryCall(module.entry), &record, &slot, document);
    // The notes name a value by its flag, "--dark-set 8 is out of range
    // (0..4); the dialog took 4": here it is the parameter "dark-set".
    for (const std::string& note : dialogAgent.notes())
        g_message("%s", note.compare(0, 2, "--") == 0 ? note.c_str() + 2 : note.c_str());
    // Tested before the run's result, because a refused name says more than the protocol failure
    // that follows from it.
    if (!agent.refusal().empty()) {
        *error = "cannot write " + target + ": " + agent.refusal();
        return false;
    }
    if (!run.succeeded) {
        *error = DescribeFailure(run, target);
        return false;
    }
    if (polishing) {
        PolishSettings settings;
        settings.refine = options.refine;
        // Refining alone also leads here, with a strength of 0, and dithering then stays off.
        settings.dither = options.dither > 0;
        settings.ditherStrength = options.dither;
        // Taken from the dialog agent after the run and not from the options, since the dialog may
        // have taken another value than the one requested.
        settings.colors = ShownColorCount(dialogAgent.shown());
        settings.threads = PolishThreads(0, uint64_t(document.width) * uint64_t(document.height),
                                         int(g_get_num_processors()));
        PolishHooks hooks;
        // Maps the stage's 0 to 1 onto the rest of the bar: half done is 0.85.
        hooks.polishing = [](double done) {
            gimp_progress_update(kModuleShare + (1.0 - kModuleShare) * done);
        };
        // Copied and cleared before the call, so that HoldRelease does not release the same hold
        // again, whatever the outcome.
        const intptr_t hold = held;
        held = 0; // the stage lets it go
        const PolishOutcome outcome = PolishAndWrite(document, privateDirectory.Bitmap(), target,
                                                     -1, hold, OutputFormat::bmp, settings, hooks);
        if (!outcome.succeeded()) {
            *error = DescribePolishFailure(outcome, target);
            return false;
        }
    }
    // Later runs each cover half of what is left, so without this the bar could stop short of its
    // end.
    gimp_progress_update(1.0);
    return true;
}
