#include "hosts/lumbra/terminal_progress.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t interruptCount = 0;
int lastPercent = -1;

constexpr int kBarWidth = 40;

void OnInterrupt(int)
{
    if (interruptCount > 0) {
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
        return;
    }
    interruptCount = 1;
    static const char kNote[] =
        "\nlumbra: interrupted: the module is asked to stop at its next check; Ctrl-C again "
        "quits at once\n";
    ssize_t ignored = write(STDERR_FILENO, kNote, sizeof kNote - 1);
    (void)ignored;
}

} // namespace

void EXPORT_API_CALL DrawProgress(int32_t done, int32_t total)
{
    static const bool onTerminal = isatty(STDERR_FILENO) != 0;
    if (!onTerminal || total <= 0)
        return;
    int64_t percent = int64_t(done) * 100 / total;
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (percent == lastPercent)
        return;
    lastPercent = int(percent);
    char bar[kBarWidth + 1];
    const int filled = int(percent * kBarWidth / 100);
    memset(bar, '#', size_t(filled));
    memset(bar + filled, '.', size_t(kBarWidth - filled));
    bar[kBarWidth] = '\0';
    fprintf(stderr, "\r[%s] %3d%%", bar, lastPercent);
    fflush(stderr);
}

void EndProgress()
{
    if (lastPercent < 0)
        return;
    fprintf(stderr, "\r%*s\r", kBarWidth + 8, "");
    fflush(stderr);
    lastPercent = -1;
}

void InstallInterruptHandler()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: a question on the terminal is given up
    sigaction(SIGINT, &action, nullptr);
}

bool Interrupted()
{
    return interruptCount > 0;
}

Boolean EXPORT_API_CALL AnswerAbort()
{
    return Interrupted() ? 1 : 0;
}
