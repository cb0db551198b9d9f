#include "hosts/lumbra/batch.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "hosts/common/exit_status.h"
#include "hosts/lumbra/terminal_progress.h"

extern char** environ;

namespace {

// The workers running, for the signal handler: a Ctrl-C or SIGTERM to the
// batch is passed on to each of them, so that each removes its temporary
// file, and the batch ends once they have.
constexpr int kMaximumWorkers = 1024;
volatile pid_t runningWorkers[kMaximumWorkers];

void OnBatchInterrupt(int)
{
    for (int i = 0; i < kMaximumWorkers; ++i)
        if (runningWorkers[i] > 0)
            kill(runningWorkers[i], SIGTERM);
    for (int i = 0; i < kMaximumWorkers; ++i)
        if (runningWorkers[i] > 0)
            waitpid(runningWorkers[i], nullptr, 0);
    static const char kNote[] = "\nlumbra: interrupted: the batch was cancelled; the files "
                                "not yet written were not touched\n";
    ssize_t ignored = write(STDERR_FILENO, kNote, sizeof kNote - 1);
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

struct Worker {
    size_t item = 0;
    pid_t pid = -1;
    int slot = -1;
    int messages = -1; // the worker's standard error
    int progress = -1;
    std::string said;
    std::string progressText;
    int percent = 0;
};

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void CloseQuietly(int* descriptor)
{
    if (*descriptor >= 0)
        close(*descriptor);
    *descriptor = -1;
}

// Starts the worker for `item`: this program again, with the same command
// line and the item to export.
bool StartWorker(const std::vector<std::string>& arguments, size_t item, int slot,
                 Worker* worker, std::string* error)
{
    int messages[2], progress[2];
    if (pipe2(messages, O_CLOEXEC) != 0)
        return *error = strerror(errno), false;
    if (pipe2(progress, O_CLOEXEC) != 0) {
        close(messages[0]);
        close(messages[1]);
        return *error = strerror(errno), false;
    }
    std::vector<std::string> command = arguments;
    command.insert(command.end(), {"--worker-item", std::to_string(item),
                                   "--worker-progress-fd", "3"});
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
    const int failed = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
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
    worker->item = item;
    worker->pid = pid;
    worker->slot = slot;
    worker->messages = messages[0];
    worker->progress = progress[0];
    runningWorkers[slot] = pid;
    return true;
}

// Reads what is there; false at the end of the pipe.
bool Drain(int* descriptor, std::string* into)
{
    char chunk[4096];
    const ssize_t got = read(*descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
        return true;
    if (got <= 0) {
        CloseQuietly(descriptor);
        return false;
    }
    into->append(chunk, size_t(got));
    return true;
}

void TakePercent(Worker* worker)
{
    size_t end;
    while ((end = worker->progressText.find('\n')) != std::string::npos) {
        worker->percent = atoi(worker->progressText.substr(0, end).c_str());
        worker->progressText.erase(0, end + 1);
    }
}

std::string BatchLine(size_t total, size_t done, size_t failed,
                      const std::map<pid_t, Worker>& running)
{
    size_t percentSum = done * 100;
    for (const auto& entry : running)
        percentSum += size_t(entry.second.percent);
    const size_t percent = total > 0 ? percentSum / total : 100;
    constexpr size_t kBarWidth = 30;
    std::string bar(kBarWidth, '.');
    bar.replace(0, percent * kBarWidth / 100, percent * kBarWidth / 100, '#');
    char line[160];
    snprintf(line, sizeof line, "[%s] %3zu%%  %zu of %zu done, %zu failed, %zu running",
             bar.c_str(), percent, done, total, failed, running.size());
    return line;
}

} // namespace

std::string BatchOutputPath(const std::string& directory, const std::string& input)
{
    std::string name = BaseName(input);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return (directory.empty() || directory.back() == '/' ? directory : directory + "/") + name +
           ".bmp";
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
        const std::string target = BatchOutputPath(options.output, options.inputs[i]);
        const auto found = targets.find(target);
        if (found != targets.end()) {
            fprintf(stderr, "lumbra: %s and %s would both be written to %s; nothing was done\n",
                    options.inputs[found->second].c_str(), options.inputs[i].c_str(),
                    target.c_str());
            return kExitUsage;
        }
        targets[target] = i;
    }

    std::vector<std::string> arguments(argv, argv + argc);
    if (!options.memoryGiven)
        arguments.insert(arguments.end(), {"--memory", std::to_string(options.memory)});
    const int jobs = BatchJobs(options);
    InstallBatchInterrupt();

    std::map<pid_t, Worker> running;
    std::vector<int> statuses(options.inputs.size(), -1);
    size_t next = 0, done = 0, failed = 0;
    const size_t total = options.inputs.size();
    std::vector<bool> slotsInUse(size_t(jobs), false);
    while (done < total) {
        while (next < total && running.size() < size_t(jobs)) {
            int slot = 0;
            while (slotsInUse[size_t(slot)])
                ++slot;
            Worker worker;
            std::string error;
            if (!StartWorker(arguments, next, slot, &worker, &error)) {
                DrawStatusLine("");
                fprintf(stderr, "lumbra: %s: cannot start a worker: %s\n",
                        options.inputs[next].c_str(), error.c_str());
                statuses[next++] = kExitUnknownResult;
                ++done;
                ++failed;
                continue;
            }
            slotsInUse[size_t(slot)] = true;
            running[worker.pid] = worker;
            ++next;
        }
        DrawStatusLine(BatchLine(total, done, failed, running));
        if (running.empty())
            continue;

        std::vector<pollfd> watched;
        for (auto& entry : running) {
            if (entry.second.messages >= 0)
                watched.push_back({entry.second.messages, POLLIN, 0});
            if (entry.second.progress >= 0)
                watched.push_back({entry.second.progress, POLLIN, 0});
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
                else if (ready.fd == worker.progress && Drain(&worker.progress, &worker.progressText))
                    TakePercent(&worker);
            }
            if (worker.messages >= 0 || worker.progress >= 0) {
                ++it;
                continue;
            }
            int wait = 0;
            while (waitpid(worker.pid, &wait, 0) < 0 && errno == EINTR) {
            }
            runningWorkers[worker.slot] = 0;
            slotsInUse[size_t(worker.slot)] = false;
            const int status = WIFEXITED(wait) ? WEXITSTATUS(wait) : kExitUnknownResult;
            statuses[worker.item] = status;
            ++done;
            if (status != kExitOk)
                ++failed;
            if (!worker.said.empty() || status != kExitOk) {
                DrawStatusLine("");
                if (worker.said.empty())
                    fprintf(stderr, "lumbra: %s: the worker ended with status %d\n",
                            options.inputs[worker.item].c_str(), status);
                fputs(worker.said.c_str(), stderr);
                fflush(stderr);
            }
            it = running.erase(it);
        }
    }
    DrawStatusLine("");

    // The summary names the first few failures; each said why above.
    constexpr size_t kNamed = 5;
    int first = kExitOk;
    std::string failures;
    size_t named = 0;
    for (size_t i = 0; i < total; ++i) {
        if (statuses[i] == kExitOk)
            continue;
        if (first == kExitOk)
            first = statuses[i];
        if (named++ < kNamed)
            failures += (failures.empty() ? "" : ", ") + options.inputs[i] + " (status " +
                        std::to_string(statuses[i]) + ")";
    }
    if (named > kNamed)
        failures += " and " + std::to_string(named - kNamed) + " more";
    fprintf(stderr, "lumbra: %zu of %zu written to %s%s%s\n", total - failed, total,
            options.output.c_str(), failed > 0 ? "; failed: " : "", failures.c_str());
    return first;
}
