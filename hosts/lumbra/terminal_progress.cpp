#include "hosts/lumbra/terminal_progress.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

int lastPercent = -1;
int progressPipe = -1;
size_t statusWidth = 0;

constexpr int kBarWidth = 40;

bool OnTerminal()
{
    static const bool onTerminal = isatty(STDERR_FILENO) != 0;
    return onTerminal;
}

} // namespace

void EXPORT_API_CALL DrawProgress(int32_t done, int32_t total)
{
    if ((!OnTerminal() && progressPipe < 0) || total <= 0)
        return;
    int64_t percent = int64_t(done) * 100 / total;
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (percent == lastPercent)
        return;
    lastPercent = int(percent);
    if (progressPipe >= 0) {
        char line[8];
        const int length = snprintf(line, sizeof line, "%d\n", lastPercent);
        ssize_t ignored = write(progressPipe, line, size_t(length));
        (void)ignored;
        return;
    }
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
    if (progressPipe < 0) {
        fprintf(stderr, "\r%*s\r", kBarWidth + 8, "");
        fflush(stderr);
    }
    lastPercent = -1;
}

void SendProgressTo(int descriptor)
{
    progressPipe = descriptor;
}

void DrawStatusLine(const std::string& text)
{
    if (!OnTerminal())
        return;
    // The line before is covered with spaces first.
    fprintf(stderr, "\r%*s\r%s", int(statusWidth), "", text.c_str());
    fflush(stderr);
    statusWidth = text.size();
}

Boolean EXPORT_API_CALL AnswerAbort()
{
    return 0;
}
