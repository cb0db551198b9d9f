#include "hosts/lumbra/batch.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "hosts/common/exit_status.h"
#include "hosts/lumbra/memory_pool.h"
#include "hosts/lumbra/terminal_agent.h"
#include "hosts/lumbra/terminal_progress.h"

extern char** environ;

namespace {

// The workers running and their channels, for the signal handler: a Ctrl-C
// or SIGTERM to the batch is passed on to each of them, so that each removes
// its temporary file, and the batch ends once they have.  The channels are
// closed too: a worker that has just put its file in place lets the signal
// pass, and ends when it finds no more files to take.
constexpr int kMaximumWorkers = 1024;
volatile pid_t runningWorkers[kMaximumWorkers];
volatile int workerChannels[kMaximumWorkers];

void OnBatchInterrupt(int)
{
    for (int i = 0; i < kMaximumWorkers; ++i)
        if (runningWorkers[i] > 0) {
            close(workerChannels[i]);
            kill(runningWorkers[i], SIGTERM);
        }
    for (int i = 0; i < kMaximumWorkers; ++i)
        if (runningWorkers[i] > 0)
            waitpid(runningWorkers[i], nullptr, 0);
    static const char kNote[] = "lumbra: interrupted: the batch was cancelled; the files "
                                "not yet written were not touched\n";
    ssize_t ignored = ProgressLineOpen() ? write(STDERR_FILENO, "\n", 1) : 0;
    ignored = write(STDERR_FILENO, kNote, sizeof kNote - 1);
    (void)ignored;
    _exit(kExitCancelled);
}

void InstallBatchInterrupt()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = &OnBatchInterrupt;
    sigfillset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// No input handed to the worker.
constexpr size_t kIdle = size_t(-1);

struct Worker {
    size_t item = kIdle; // the input it is exporting
    pid_t pid = -1;
    int slot = -1;
    int messages = -1; // the worker's standard error
    int channel = -1;  // its progress, memory requests and ends in, inputs and memory out
    std::string said;
    std::string channelText;
    int percent = 0;
    uint64_t granted = 0; // taken from the memory pool for its file
    int ended = -1;       // the status of its file, once it says so
};

// On the channel a worker asks for memory with "memory BYTES\n" and is
// answered "BYTES\n", says "done STATUS\n" when its file is over, and its
// other lines are percentages; the batch hands it an input with
// "item INDEX\n" and closes the channel when there are no more.
constexpr char kMemoryRequest[] = "memory ";
constexpr char kItemEnded[] = "done ";
constexpr char kItemGiven[] = "item ";

bool StartsWith(const std::string& line, const char* prefix, size_t length)
{
    return line.compare(0, length, prefix) == 0;
}

std::string BaseName(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

void CloseQuietly(int* descriptor)
{
    if (*descriptor >= 0)
        close(*descriptor);
    *descriptor = -1;
}

// Starts a worker in `slot`: this program again, with the same command line
// and the channel on descriptor 3.
bool StartWorker(const std::vector<std::string>& arguments, int slot, Worker* worker,
                 std::string* error)
{
    int messages[2], progress[2];
    if (pipe2(messages, O_CLOEXEC) != 0)
        return *error = strerror(errno), false;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, progress) != 0) {
        close(messages[0]);
        close(messages[1]);
        return *error = strerror(errno), false;
    }
    std::vector<std::string> command = arguments;
    command.insert(command.end(), {"--worker-progress-fd", "3"});
    std::vector<char*> argv;
    for (std::string& argument : command)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, messages[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, progress[1], 3);
    // The workers take the default signal handling; the batch passes its
    // signals on.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid;
    const int failed =
        posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(messages[1]);
    close(progress[1]);
    if (failed != 0) {
        close(messages[0]);
        close(progress[0]);
        *error = strerror(failed);
        return false;
    }
    // The batch reads a file's last messages without waiting for the worker.
    fcntl(messages[0], F_SETFL, O_NONBLOCK);
    worker->pid = pid;
    worker->slot = slot;
    worker->messages = messages[0];
    worker->channel = progress[0];
    workerChannels[slot] = progress[0];
    runningWorkers[slot] = pid;
    return true;
}

// Reads what is there: the bytes read, 0 when there is nothing yet, -1 at
// the end of the pipe (which is closed).
ssize_t Drain(int* descriptor, std::string* into)
{
    char chunk[4096];
    const ssize_t got = read(*descriptor, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return 0;
    if (got <= 0) {
        CloseQuietly(descriptor);
        return -1;
    }
    into->append(chunk, size_t(got));
    return got;
}

// The worker's lines: "PERCENT", "memory BYTES" or "done STATUS".
void TakeChannelLines(Worker* worker, MemoryPool* pool)
{
    size_t end;
    while ((end = worker->channelText.find('\n')) != std::string::npos) {
        const std::string line = worker->channelText.substr(0, end);
        worker->channelText.erase(0, end + 1);
        if (StartsWith(line, kMemoryRequest, sizeof kMemoryRequest - 1))
            pool->Ask(worker->pid,
                      strtoull(line.c_str() + sizeof kMemoryRequest - 1, nullptr, 10));
        else if (StartsWith(line, kItemEnded, sizeof kItemEnded - 1))
            worker->ended = atoi(line.c_str() + sizeof kItemEnded - 1);
        else
            worker->percent = atoi(line.c_str());
    }
}

// One line from the other end of `channel`, without its newline; false when
// the channel ends first.
bool ReadChannelLine(int channel, std::string* line)
{
    line->clear();
    for (;;) {
        char c;
        const ssize_t got = read(channel, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        if (c == '\n')
            return true;
        *line += c;
    }
}

bool SendLine(int channel, const std::string& line)
{
    return send(channel, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size());
}

void HandOutMemory(MemoryPool* pool, std::map<pid_t, Worker>* running)
{
    pid_t pid;
    uint64_t amount;
    while (pool->NextGrant(&pid, &amount)) {
        Worker& worker = running->at(pid);
        worker.granted = amount;
        const std::string grant = std::to_string(amount) + "\n";
        // A worker that is ending gives its grant back when it is reaped.
        if (worker.channel >= 0)
            SendLine(worker.channel, grant);
    }
}

std::string BatchLine(size_t total, size_t done, size_t failed,
                      const std::map<pid_t, Worker>& running, size_t waiting)
{
    size_t percentSum = done * 100, busy = 0;
    for (const auto& entry : running) {
        percentSum += size_t(entry.second.percent);
        busy += entry.second.item != kIdle ? 1 : 0;
    }
    const size_t percent = total > 0 ? percentSum / total : 100;
    constexpr size_t kBarWidth = 30;
    std::string bar(kBarWidth, '.');
    bar.replace(0, percent * kBarWidth / 100, percent * kBarWidth / 100, '#');
    char line[160];
    snprintf(line, sizeof line, "[%s] %3zu%%  %zu of %zu done, %zu failed, %zu running",
             bar.c_str(), percent, done, total, failed, busy - waiting);
    std::string text = line;
    if (waiting > 0)
        text += ", " + std::to_string(waiting) + " waiting for memory";
    return text;
}

} // namespace

std::string BatchOutputPath(const std::string& directory, const std::string& input,
                            OutputFormat format)
{
    std::string name = BaseName(input);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return (directory.empty() || directory.back() == '/' ? directory : directory + "/") + name +
           "." + FormatExtension(format);
}

int BatchJobs(const LumbraOptions& options)
{
    long jobs = options.jobs > 0 ? options.jobs : UsableProcessors();
    if (jobs < 1)
        jobs = 1;
    if (size_t(jobs) > options.inputs.size())
        jobs = long(options.inputs.size());
    return int(jobs < kMaximumWorkers ? jobs : kMaximumWorkers);
}

int BatchThreads(int jobs, int processors, int most)
{
    const int share = jobs > 0 ? processors / jobs : processors;
    return std::max(1, std::min(share, most));
}

uint64_t AskBatchForMemory(int channel, uint64_t needed, uint64_t fallback)
{
    std::string answer;
    if (!SendLine(channel, kMemoryRequest + std::to_string(needed) + "\n") ||
        !ReadChannelLine(channel, &answer))
        return fallback;
    return strtoull(answer.c_str(), nullptr, 10);
}

int ServeBatch(int channel, const std::function<int(size_t)>& exportItem)
{
    std::string line;
    while (ReadChannelLine(channel, &line)) {
        if (!StartsWith(line, kItemGiven, sizeof kItemGiven - 1))
            continue;
        const int status = exportItem(strtoull(line.c_str() + sizeof kItemGiven - 1, nullptr, 10));
        // The file's messages are in the pipe before the batch hears it ended.
        fflush(stderr);
        if (!SendLine(channel, kItemEnded + std::to_string(status) + "\n"))
            break;
    }
    return kExitOk;
}

namespace {

// The inputs whose output files exist already, in order.
std::vector<size_t> ExistingOutputs(const LumbraOptions& options)
{
    std::vector<size_t> existing;
    struct stat status;
    for (size_t i = 0; i < options.inputs.size(); ++i)
        if (lstat(
                BatchOutputPath(options.output, options.inputs[i], FolderFormat(options)).c_str(),
                &status) == 0)
            existing.push_back(i);
    return existing;
}

// One question for the whole batch: true to replace every file that exists.
bool AskToReplace(const LumbraOptions& options, const std::vector<size_t>& existing)
{
    constexpr size_t kNamed = 3;
    std::string names;
    for (size_t k = 0; k < existing.size() && k < kNamed; ++k)
        names += (k == 0 ? "" : ", ") +
                 BaseName(BatchOutputPath(options.output, options.inputs[existing[k]],
                                          FolderFormat(options)));
    if (existing.size() > kNamed)
        names += ", ...";
    const std::string count = existing.size() == 1
                                  ? std::string("1 of the files exists")
                                  : std::to_string(existing.size()) + " of the files exist";
    return AskYesNo(count + " in " + options.output + " (" + names + "). Replace " +
                    (existing.size() == 1 ? "it" : "them all") + "?");
}

// The closing line: how many were written, the first few failures (each
// said why above), and the files kept because they exist.  The status is
// that of the first input not written.
int Summarize(const LumbraOptions& options, const std::vector<int>& statuses,
              const std::vector<bool>& skipped, const std::vector<size_t>& existing)
{
    constexpr size_t kNamed = 5;
    int first = kExitOk;
    std::string failures;
    size_t named = 0, written = 0, kept = 0, refusedExisting = 0;
    for (size_t i = 0; i < statuses.size(); ++i) {
        if (statuses[i] == kExitOk) {
            ++written;
            continue;
        }
        if (first == kExitOk)
            first = statuses[i];
        if (skipped[i]) {
            ++kept;
            continue;
        }
        if (named++ < kNamed)
            failures += (failures.empty() ? "" : ", ") + options.inputs[i] + " (status " +
                        std::to_string(statuses[i]) + ")";
    }
    if (named > kNamed)
        failures += " and " + std::to_string(named - kNamed) + " more";
    for (size_t i : existing)
        if (!skipped[i] && statuses[i] == kExitCancelled)
            ++refusedExisting;
    std::string summary = std::to_string(written) + " of " + std::to_string(statuses.size()) +
                          " written to " + options.output;
    if (!failures.empty())
        summary += "; failed: " + failures;
    if (kept > 0)
        summary += "; " + std::to_string(kept) + " kept as they were (they exist; not replaced)";
    if (refusedExisting > 0)
        summary += "; " + std::to_string(refusedExisting) +
                   (refusedExisting == 1 ? " exists" : " exist") + " already: -y replaces them";
    fprintf(stderr, "lumbra: %s\n", summary.c_str());
    return first;
}

} // namespace

int RunBatch(int argc, char** argv, const LumbraOptions& options)
{
    struct stat directory;
    if (stat(options.output.c_str(), &directory) != 0 || !S_ISDIR(directory.st_mode)) {
        fprintf(stderr, "lumbra: cannot write to %s: it is not a directory; nothing was done\n",
                options.output.c_str());
        return kExitCancelled;
    }
    // Two inputs that become one file are refused before anything starts.
    std::map<std::string, size_t> targets;
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        const std::string target =
            BatchOutputPath(options.output, options.inputs[i], FolderFormat(options));
        const auto found = targets.find(target);
        if (found != targets.end()) {
            fprintf(stderr, "lumbra: %s and %s would both be written to %s; nothing was done\n",
                    options.inputs[found->second].c_str(), options.inputs[i].c_str(),
                    target.c_str());
            return kExitUsage;
        }
        targets[target] = i;
    }

    const size_t total = options.inputs.size();
    std::vector<int> statuses(total, -1);
    std::vector<std::string> arguments(argv, argv + argc);
    // Files that exist: replaced or kept as the one answer says, and without
    // a terminal to ask on, left to each worker to refuse.
    const std::vector<size_t> existing = options.overwrite ? std::vector<size_t>{}
                                                           : ExistingOutputs(options);
    const bool asked = !existing.empty() && CanAsk();
    std::vector<bool> skipped(total, false);
    if (asked && AskToReplace(options, existing)) {
        arguments.push_back("-y");
    } else if (asked) {
        for (size_t i : existing) {
            skipped[i] = true;
            statuses[i] = kExitCancelled;
        }
    }
    const int jobs = BatchJobs(options);
    // Jobs times threads about the processors the batch may use: each job
    // takes its share unless --threads says otherwise.
    if (options.threads <= 0)
        arguments.insert(
            arguments.end(),
            {"--threads", std::to_string(BatchThreads(jobs, UsableProcessors(), kMostThreads))});
    InstallBatchInterrupt();

    MemoryPool pool(options.memoryGiven ? 0 : options.memory);
    std::map<pid_t, Worker> running;
    size_t next = 0, done = 0, failed = 0;
    std::vector<bool> slotsInUse(size_t(jobs), false);
    const size_t keptCount = size_t(std::count(skipped.begin(), skipped.end(), true));
    done = keptCount;
    const auto waitingInputs = [&] {
        while (next < total && skipped[next])
            ++next;
        return next < total;
    };
    // A worker's file is over: its messages passed on (`why` first when the
    // worker did not say), its status counted, its memory given back.
    const auto endItem = [&](Worker* worker, int status, const std::string& why) {
        statuses[worker->item] = status;
        ++done;
        if (status != kExitOk)
            ++failed;
        if (!worker->said.empty() || !why.empty()) {
            DrawStatusLine("");
            if (!why.empty())
                fprintf(stderr, "lumbra: %s: %s\n", options.inputs[worker->item].c_str(),
                        why.c_str());
            fputs(worker->said.c_str(), stderr);
            fflush(stderr);
        }
        pool.Release(worker->pid, worker->granted);
        worker->said.clear();
        worker->granted = 0;
        worker->percent = 0;
        worker->ended = -1;
        worker->item = kIdle;
    };
    const auto handOut = [&](Worker* worker) {
        worker->item = next++;
        // A worker that cannot take it has ended, which the batch sees next.
        SendLine(worker->channel, kItemGiven + std::to_string(worker->item) + "\n");
    };

    while (done < total) {
        for (auto& entry : running)
            if (entry.second.item == kIdle && entry.second.channel >= 0 && waitingInputs())
                handOut(&entry.second);
        while (running.size() < size_t(jobs) && waitingInputs()) {
            int slot = 0;
            while (slotsInUse[size_t(slot)])
                ++slot;
            Worker worker;
            std::string error;
            if (!StartWorker(arguments, slot, &worker, &error)) {
                DrawStatusLine("");
                fprintf(stderr, "lumbra: %s: cannot start a worker: %s\n",
                        options.inputs[next].c_str(), error.c_str());
                statuses[next++] = kExitUnknownResult;
                ++done;
                ++failed;
                continue;
            }
            handOut(&worker);
            slotsInUse[size_t(slot)] = true;
            running[worker.pid] = worker;
        }
        DrawStatusLine(
            BatchLine(total - keptCount, done - keptCount, failed, running, pool.waiting()));
        if (running.empty())
            continue;

        std::vector<pollfd> watched;
        for (auto& entry : running) {
            if (entry.second.messages >= 0)
                watched.push_back({entry.second.messages, POLLIN, 0});
            if (entry.second.channel >= 0)
                watched.push_back({entry.second.channel, POLLIN, 0});
        }
        if (!watched.empty() && poll(watched.data(), watched.size(), 1000) < 0 && errno != EINTR)
            break;
        for (auto it = running.begin(); it != running.end();) {
            Worker& worker = it->second;
            for (const pollfd& ready : watched) {
                if (ready.revents == 0)
                    continue;
                if (ready.fd == worker.messages)
                    Drain(&worker.messages, &worker.said);
                else if (ready.fd == worker.channel &&
                         Drain(&worker.channel, &worker.channelText) > 0)
                    TakeChannelLines(&worker, &pool);
            }
            if (worker.ended >= 0 && worker.item != kIdle) {
                while (worker.messages >= 0 && Drain(&worker.messages, &worker.said) > 0) {
                }
                const int status = worker.ended;
                endItem(&worker, status,
                        worker.said.empty() && status != kExitOk
                            ? "the worker ended with status " + std::to_string(status)
                            : "");
            }
            if (worker.messages >= 0 || worker.channel >= 0) {
                ++it;
                continue;
            }
            // The worker is gone: the file it had is lost, and the next
            // inputs go to a fresh worker.
            int wait = 0;
            while (waitpid(worker.pid, &wait, 0) < 0 && errno == EINTR) {
            }
            runningWorkers[worker.slot] = 0;
            slotsInUse[size_t(worker.slot)] = false;
            if (worker.item != kIdle) {
                const bool exited = WIFEXITED(wait) && WEXITSTATUS(wait) != kExitOk;
                const int status = exited ? WEXITSTATUS(wait) : kExitUnknownResult;
                endItem(&worker, status,
                        WIFSIGNALED(wait)
                            ? std::string("the worker was stopped by signal ") +
                                  std::to_string(WTERMSIG(wait)) + " (" +
                                  strsignal(WTERMSIG(wait)) + ") before the file was done"
                            : "the worker ended with status " + std::to_string(status) +
                                  " before the file was done");
            }
            it = running.erase(it);
        }
        HandOutMemory(&pool, &running);
    }
    // Every file is over: the channels' end tells the workers to end.
    for (auto& entry : running)
        CloseQuietly(&entry.second.channel);
    for (auto& entry : running) {
        while (waitpid(entry.first, nullptr, 0) < 0 && errno == EINTR) {
        }
        runningWorkers[entry.second.slot] = 0;
        CloseQuietly(&entry.second.messages);
    }
    DrawStatusLine("");
    return Summarize(options, statuses, skipped, existing);
}
