/*
 * Takes a finished module export through the polishing stage to its destination and turns the
 * outcome into one message and an exit status. Hold claims a replaceable file in held_, and Write
 * later passes that hold to PolishAndWrite, with hooks that drive the progress bar and hold back
 * signals. ReportFailure picks the text for the step that failed, and Fail ends the bar before
 * printing it. For a file, Hold must run before Write; standard output and devices have no hold
 * and get a descriptor instead.
 */
#include "hosts/lumbra/polished_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "desktop/desktop.h"
#include "hosts/common/exit_status.h"
#include "hosts/lumbra/terminal_progress.h"

namespace {

// The bar, if one is drawn, ends first: the message is the last line.
int Fail(int status, const std::string& message)
{
    EndProgress(false);
    fprintf(stderr, "lumbra: %s\n", message.c_str());
    return status;
}

// The library's sentence, ended with what became of OUTPUT.
int PolishFailed(polish::Error error, const std::string& untouched)
{
    std::string sentence = polish::ErrorSentence(error);
    // The closing period goes so that the clause in `untouched` can follow: "X." and "; out.bmp
    // was not touched" become "X; out.bmp was not touched".
    if (!sentence.empty() && sentence.back() == '.')
        sentence.pop_back();
    return Fail(error == polish::Error::outOfMemory ? kExitOutOfMemory : kExitUnknownResult,
                sentence + untouched);
}

int ReportFailure(const PolishOutcome& outcome, const OutputTarget& target)
{
    // Empty for standard output and devices: they are written as the encoding goes, so part of the
    // output may already be out.
    const std::string untouched =
        target.finalPath.empty() ? "" : "; " + target.typed + " was not touched";
    const std::string writing = std::string("writing the ") + FormatName(target.format);
    switch (outcome.failedAt) {
    case PolishStep::polishing: return PolishFailed(outcome.error, untouched);
    case PolishStep::creating:
        return Fail(kExitOpenError, "cannot create a new file beside " + target.typed + ": " +
                                        strerror(outcome.systemError) + untouched);
    case PolishStep::writing:
        // The writing step encodes as well, so an error other than writeFailed comes from the
        // library and has its own sentence.
        if (outcome.error != polish::Error::writeFailed)
            return PolishFailed(outcome.error, untouched);
        if (target.finalPath.empty())
            return Fail(kExitWriteError,
                        writing + " to " + target.typed + " failed: " +
                            (outcome.systemError == EPIPE ? "the reading end was closed"
                                                          : strerror(outcome.systemError)));
        // A nonzero limit means the file reached it; it is rounded down so that the message does
        // not overstate what was allowed.
        if (outcome.sizeLimit > 0)
            return Fail(kExitWriteError, writing +
                                             " failed: it is larger than the file size limit "
                                             "(ulimit -f) of " +
                                             SizeText(outcome.sizeLimit, SizeRounding::Down) +
                                             untouched);
        return Fail(kExitWriteError,
                    writing + " failed (disk full or file too large)" + untouched);
    case PolishStep::committing:
        // `untouched` is left out here because the file did change, by another program's hand.
        if (outcome.commitError == kCommitFileExists)
            return Fail(kExitOpenError, "cannot write " + target.typed +
                                            ": another program wrote it while the export ran; "
                                            "it was left as that program left it");
        if (outcome.commitError == kCommitWriteFault)
            return Fail(kExitWriteError,
                        writing + " failed (disk full or file too large)" + untouched);
        return Fail(kExitOpenError,
                    "cannot put the new file in the place of " + target.typed + untouched);
    case PolishStep::done: break;
    }
    // Success prints nothing and leaves the bar open: only Fail ends it here, so the caller still
    // has to call EndProgress.
    return kExitOk;
}

} // namespace

std::string FormatPolishRequest(const PolishRequest& request, OutputFormat format)
{
    char line[128];
    char strength[16] = "off";
    if (request.dither)
        snprintf(strength, sizeof strength, "%.2f", request.ditherStrength);
    snprintf(line, sizeof line, "%-14s refine %s, dither %s, format %s\n", "polishing",
             request.refine ? "on" : "off", strength, FormatExtension(format));
    return line;
}

PolishedOutput::~PolishedOutput()
{
    // Releases a hold that Write never took over; held_ is 0 after a failed Hold or once Write has
    // passed it on.
    desktop::ReleaseHeldFile(held_);
}

std::optional<int> PolishedOutput::Hold(const OutputTarget& target)
{
    if (target.finalPath.empty())
        return std::nullopt;
    if (desktop::HoldFileForReplacing(target.finalPath.c_str(), &held_) != 0) {
        // Whatever the failed call left in held_ must not reach the destructor as a hold.
        held_ = 0;
        return Fail(kExitOpenError, "cannot replace or open " + target.typed +
                                        " for writing (is another program writing it?)");
    }
    return std::nullopt;
}

int PolishedOutput::Write(const RgbDocument& document, const OutputTarget& target,
                          const PolishSettings& settings,
                          const std::function<void()>& beforeCommit)
{
    int descriptor = -1;
    if (target.directPath == "-") {
        descriptor = STDOUT_FILENO;
    } else if (target.finalPath.empty()) {
        // There is no O_CREAT, so the device must already exist, and O_NOCTTY keeps a terminal
        // opened here from becoming the controlling one.
        descriptor = open(target.directPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (descriptor < 0)
            return Fail(kExitOpenError, "cannot open " + target.typed + ": " + strerror(errno));
    }
    PolishHooks hooks;
    hooks.polishing = &ReportPolishing;
    hooks.writing = &WatchWriting;
    hooks.beforeCommit = beforeCommit;
    hooks.holdSignals = &HoldInterruptsForFinish;
    hooks.releaseSignals = &ReleaseInterruptsAfterFinish;
    const intptr_t held = held_;
    // Cleared before the call because the stage releases the hold in every case; otherwise the
    // destructor would release it a second time.
    held_ = 0; // the stage lets it go
    PolishOutcome outcome = PolishAndWrite(document, target.modulePath, target.finalPath,
                                           descriptor, held, target.format, settings, hooks);
    // Only a descriptor opened here is closed, not standard output (1) or the -1 of a file target.
    // A device may report a lost write only at close, so that failure turns a success into a
    // writing error; after an earlier failure the first error stands.
    if (descriptor > STDERR_FILENO && close(descriptor) != 0 && outcome.succeeded()) {
        outcome.failedAt = PolishStep::writing;
        outcome.error = polish::Error::writeFailed;
        outcome.systemError = errno;
    }
    return ReportFailure(outcome, target);
}
