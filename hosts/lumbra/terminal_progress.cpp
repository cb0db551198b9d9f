/*
 * Draws an export's progress as one bar on standard error, or sends its percentages down a pipe.
 * The free functions for the bar forward to a single ExportBar, whose position only rises between
 * Begin and End and whose lock_ lets several threads report. Callers do not report the writing
 * stage: Watch starts a thread that polls the process's count of written bytes and moves the bar
 * itself. EndProgress must follow, since it also joins that thread. DrawStatusLine bypasses the
 * bar but shares lineOpen with it.
 */
#include "hosts/lumbra/terminal_progress.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hosts/common/progress_runs.h"

namespace {

enum class Stage { None, Reading, Reducing, Polishing, Writing };

const char* StageLabel(Stage stage)
{
    switch (stage) {
    case Stage::Reading: return "reading";
    case Stage::Reducing: return "reducing";
    case Stage::Polishing: return "polishing";
    case Stage::Writing: return "writing";
    case Stage::None: break;
    }
    return "";
}

// Where each stage ends on the bar, in percent: about the shares of the
// time a large photograph takes in each (a 108-megapixel image here:
// 0.9 s to read, 0.6 s to reduce, 0.4 s to write).
struct StageEnds {
    double reading, reducing, polishing;
};
// Reducing and polishing end at the same 80, so without the polishing stage its stretch has no
// width and writing starts where reducing stopped.
constexpr StageEnds kExportEnds = {40.0, 80.0, 80.0};
// With the polishing stage, which takes about as long as the reduction
// with --refine --dither, and writes a file about as large.
constexpr StageEnds kPolishedExportEnds = {30.0, 60.0, 90.0};
// Bytes written before the writing stage is shown: more than the bar's own
// lines and any message, less than a BMP worth a bar.
constexpr uint64_t kWritingStartBytes = 64 << 10;
constexpr auto kWritingPoll = std::chrono::milliseconds(50);
constexpr int kBarWidth = 40;

volatile sig_atomic_t lineOpen = 0;
int progressPipe = -1;
size_t statusWidth = 0;
// Bytes this file wrote to standard error or the pipe, which the writing
// stage does not count.
std::atomic<uint64_t> ownBytes{0};

bool OnTerminal()
{
    // Asked once and kept: redirecting standard error later does not change the answer.
    static const bool onTerminal = isatty(STDERR_FILENO) != 0;
    return onTerminal;
}

bool Shown()
{
    return OnTerminal() || progressPipe >= 0;
}

void WriteOut(int descriptor, const char* text, size_t length)
{
    ssize_t ignored = write(descriptor, text, length);
    (void)ignored;
    // Added after the write, so the process's count can briefly run ahead of ownBytes.
    ownBytes += length;
}

// The bytes this process has written so far, from /proc/self/io; false
// where there is no such file.
bool ProcessBytesWritten(uint64_t* bytes)
{
    FILE* file = fopen("/proc/self/io", "r");
    if (file == nullptr)
        return false;
    char line[128];
    bool found = false;
    while (!found && fgets(line, sizeof line, file) != nullptr)
        if (strncmp(line, "wchar:", 6) == 0) {
            *bytes = strtoull(line + 6, nullptr, 10);
            found = true;
        }
    fclose(file);
    return found;
}

class ExportBar {
public:
    void Begin(bool polishing)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        ends_ = polishing ? kPolishedExportEnds : kExportEnds;
        runs_ = ModuleProgressRuns(ends_.reading, ends_.reducing);
        stage_ = Stage::Reading;
        position_ = 0.0;
        // No percentage equals -1, so the first draw at 0 is not skipped as a repeat.
        drawnPercent_ = -1;
        drawnStage_ = Stage::None;
        DrawLocked();
    }

    void Reading(int percent)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        // The decoder may report from another thread, and a late row must not act on the bar once
        // reducing has begun.
        if (stage_ != Stage::Reading)
            return;
        Advance(ends_.reading * Clamp(percent / 100.0));
    }

    void Reducing(int32_t done, int32_t total)
    {
        if (total <= 0)
            return;
        const std::lock_guard<std::mutex> hold(lock_);
        if (stage_ == Stage::Polishing || stage_ == Stage::Writing)
            return;
        if (stage_ != Stage::Reducing) {
            stage_ = Stage::Reducing;
            // The module's runs are placed afresh for this export, starting from where reading
            // left the bar.
            runs_.Restart();
        }
        Advance(runs_.Place(done, total, position_));
    }

    void Polishing(double fraction)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (stage_ == Stage::None || stage_ == Stage::Writing)
            return;
        stage_ = Stage::Polishing;
        // With the polished ends, a fraction of 0.5 gives 60 + 0.5 * (90 - 60) = 75.
        Advance(ends_.reducing + Clamp(fraction) * (ends_.polishing - ends_.reducing));
    }

    void Writing(uint64_t written, uint64_t total)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (stage_ == Stage::None)
            return;
        stage_ = Stage::Writing;
        // outputBytes is only an approximate size, so the share is clamped; a total of 0 counts as
        // fully written.
        const double fraction = total > 0 ? Clamp(double(written) / double(total)) : 1.0;
        Advance(ends_.polishing + fraction * (100.0 - ends_.polishing));
    }

    void Watch(uint64_t outputBytes)
    {
        // An earlier watcher must be joined first: assigning to a std::thread that is still
        // joinable terminates the program.
        Unwatch();
        uint64_t base;
        if (!Shown() || !ProcessBytesWritten(&base))
            return;
        const uint64_t ownBase = ownBytes;
        stopWatching_ = false;
        watcher_ = std::thread([this, base, ownBase, outputBytes] {
            std::unique_lock<std::mutex> waiting(watchLock_);
            while (!watchWake_.wait_for(waiting, kWritingPoll, [this] { return stopWatching_; })) {
                uint64_t now;
                if (!ProcessBytesWritten(&now))
                    return;
                const uint64_t own = ownBytes - ownBase;
                // `own` is read after `now` and may include bytes written in between; the
                // comparison keeps the unsigned subtraction from wrapping. With 300000 new bytes,
                // 1000 of them the bar's own, 299000 count as output, which is past the 65536 that
                // start the stage.
                const uint64_t written = now - base > own ? now - base - own : 0;
                if (written >= kWritingStartBytes)
                    Writing(written, outputBytes);
            }
        });
    }

    void Clear(bool redraw, const std::string& text)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        // drawnPercent_ is still -1 when nothing was drawn, so no blanks go into a redirected
        // standard error. Clearing sets it back to -1, which makes the redraw below, or the next
        // step, paint the bar again.
        if (progressPipe < 0 && drawnPercent_ >= 0)
            ClearLineLocked();
        if (!text.empty())
            WriteOut(STDERR_FILENO, text.data(), text.size());
        if (redraw && stage_ != Stage::None)
            DrawLocked();
    }

    void End(bool finished)
    {
        // Has to come before lock_ is taken: the watcher may be waiting for lock_ inside Writing,
        // and joining it while holding the lock would deadlock.
        Unwatch();
        const std::lock_guard<std::mutex> hold(lock_);
        if (stage_ == Stage::None)
            return;
        if (finished) {
            stage_ = Stage::Writing;
            Advance(100.0);
        }
        if (progressPipe < 0 && drawnPercent_ >= 0)
            ClearLineLocked();
        stage_ = Stage::None;
    }

private:
    static double Clamp(double fraction) { return fraction < 0 ? 0 : fraction > 1 ? 1 : fraction; }

    void ClearLineLocked()
    {
        char blank[kBarWidth + 24];
        // The 58 blanks cover the longest bar line: 48 columns up to the label, then 9 for
        // "polishing".
        const int length = snprintf(blank, sizeof blank, "\r%*s\r", kBarWidth + 18, "");
        WriteOut(STDERR_FILENO, blank, size_t(length));
        // Reset only after the blanks are out; a signal in between finds the line still open and
        // merely adds a newline.
        lineOpen = 0;
        drawnPercent_ = -1;
    }

    // Moves the bar on to `percent`, never back.
    void Advance(double percent)
    {
        if (percent > position_)
            position_ = percent;
        // Drawn even when the position stays put, since the stage's label may have changed.
        DrawLocked();
    }

    void DrawLocked()
    {
        if (!Shown())
            return;
        const int percent = int(position_);
        // Steps within one percent, such as 42.1 to 42.9, write nothing; a new stage at the same
        // percent does.
        if (percent == drawnPercent_ && stage_ == drawnStage_)
            return;
        drawnPercent_ = percent;
        drawnStage_ = stage_;
        char line[kBarWidth + 32];
        int length;
        if (progressPipe >= 0) {
            length = snprintf(line, sizeof line, "%d\n", percent);
            WriteOut(progressPipe, line, size_t(length));
            return;
        }
        char bar[kBarWidth + 1];
        // Integer division rounds down: 42 percent fills 42 * 40 / 100 = 16 cells, and only 100
        // fills all 40.
        const int filled = percent * kBarWidth / 100;
        memset(bar, '#', size_t(filled));
        memset(bar + filled, '.', size_t(kBarWidth - filled));
        bar[kBarWidth] = '\0';
        length =
            snprintf(line, sizeof line, "\r[%s] %3d%% %-8s", bar, percent, StageLabel(stage_));
        lineOpen = 1;
        WriteOut(STDERR_FILENO, line, size_t(length));
    }

    void Unwatch()
    {
        if (!watcher_.joinable())
            return;
        {
            const std::lock_guard<std::mutex> hold(watchLock_);
            // Set under watchLock_ so that the watcher cannot miss the wake-up between testing the
            // flag and going to sleep.
            stopWatching_ = true;
        }
        watchWake_.notify_all();
        watcher_.join();
    }

    std::mutex lock_;
    Stage stage_ = Stage::None;
    double position_ = 0.0;
    int drawnPercent_ = -1;
    Stage drawnStage_ = Stage::None;
    StageEnds ends_ = kExportEnds;
    ModuleProgressRuns runs_{kExportEnds.reading, kExportEnds.reducing};

    std::thread watcher_;
    std::mutex watchLock_;
    std::condition_variable watchWake_;
    bool stopWatching_ = false;
};

ExportBar& Bar()
{
    static ExportBar bar;
    return bar;
}

} // namespace

void BeginProgress(bool polishing)
{
    Bar().Begin(polishing);
}

void ReportReading(int percent)
{
    Bar().Reading(percent);
}

void EXPORT_API_CALL DrawProgress(int32_t done, int32_t total)
{
    Bar().Reducing(done, total);
}

void ReportPolishing(double fraction)
{
    Bar().Polishing(fraction);
}

void WatchWriting(uint64_t outputBytes)
{
    Bar().Watch(outputBytes);
}

void EndProgress(bool finished)
{
    Bar().End(finished);
}

void ClearProgressLine()
{
    Bar().Clear(false, "");
}

void PrintOverProgress(const std::string& text)
{
    Bar().Clear(true, text);
}

void SendProgressTo(int descriptor)
{
    // progressPipe is a plain int that reporting threads read, so it must be set before the bar
    // begins.
    progressPipe = descriptor;
}

void DrawStatusLine(const std::string& text)
{
    static std::string drawn;
    // The same text is skipped only while lineOpen agrees with it; if the bar has cleared the line
    // since, it is drawn again.
    if (!OnTerminal() || (text == drawn && lineOpen == (text.empty() ? 0 : 1)))
        return;
    drawn = text;
    // The line before is covered with spaces first.
    const std::string line = "\r" + std::string(statusWidth, ' ') + "\r" + text;
    WriteOut(STDERR_FILENO, line.data(), line.size());
    statusWidth = text.size();
    lineOpen = text.empty() ? 0 : 1;
}

bool ProgressLineOpen()
{
    return lineOpen != 0;
}

Boolean EXPORT_API_CALL AnswerAbort()
{
    return 0;
}
