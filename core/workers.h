// Worker threads for the reduction's long loops.  The work is cut into
// tasks; the calling thread takes tasks too, and only it ever calls back
// (progress), between two of its tasks.  Whatever the tasks produce is
// merged in ways that do not depend on which thread ran which task (integer
// sums, minimum, maximum), so every thread count gives the same result.
#pragma once

#include <stdint.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "core/floating_point.h"
#include "platform/thread_sync.h"

// At most this many threads work on one reduction.
constexpr int kMaximumWorkerThreads = 8;

// The machine's cores, 1 to kMaximumWorkerThreads.
int DefaultWorkerThreads();

// `requested` kept within 1..kMaximumWorkerThreads; 0 or less gives the
// default.
int WorkerThreadsFor(int requested);

// WorkerThreadsFor(requested), but no more threads than an image of `pixels`
// pixels keeps busy: each at least kPixelsPerWorkerThread of them.  Starting
// a thread costs more than it saves on a small image, on some systems by
// milliseconds.
constexpr uint64_t kPixelsPerWorkerThread = uint64_t(1) << 16;
int WorkerThreadsForPixels(int requested, uint64_t pixels);

// A team of worker threads kept for several jobs: the threads start once
// and wait between jobs, and end with the team.  Workers compute in the
// floating-point environment of the thread that made the team, which is the
// one that runs the jobs.
//
// The calling thread starts the first helper only, and each helper the next
// before it serves: on a system where starting a thread takes a millisecond
// (Wine) the caller is at work on the first job at once, and the helpers
// join it as they come.  A job never waits for a helper that has not come:
// once every task is taken, it waits only for the helpers still at one.
class WorkerTeam {
public:
    explicit WorkerTeam(int threads); // kept within 1..kMaximumWorkerThreads, 0: the default
    ~WorkerTeam();
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    // The threads that may work on a job, the calling one included.
    int Threads() const { return threads_; }
    // Runs body(task, worker) for every task 0..taskCount-1 on the team's
    // threads; worker 0 is the calling thread, workers are numbered below
    // Threads(), no two threads work as the same worker at once, and each
    // task runs exactly once.  The calling thread calls between(tasksDone)
    // after each task it ran, tasksDone counting the tasks of every thread
    // finished by then.  Workers compute in the floating-point environment of
    // the thread that made the team.  A thread the system could not start,
    // or one that has not started yet, leaves its share to the others.
    void Run(uint32_t taskCount, const std::function<void(uint32_t task, int worker)>& body,
             const std::function<void(uint32_t tasksDone)>& between);
    // Runs the team's last job as Run does, and each helper ends as soon as
    // it finds no task of it left, while the calling thread goes on with its
    // own work: the threads' ends (on Wine several milliseconds for eight,
    // one after another) overlap what the caller does after the job rather
    // than wait for the team's end.  Jobs after it run on the calling thread
    // alone; the team's end still waits for every helper.
    void RunLast(uint32_t taskCount, const std::function<void(uint32_t task, int worker)>& body,
                 const std::function<void(uint32_t tasksDone)>& between);

private:
    struct Job;
    // Starts the helper that works as `worker`, which starts the next one.
    void StartHelper(int worker);
    void Serve(int worker);
    // Run, and with `last` the helpers' end once the job's tasks are taken.
    void RunJob(uint32_t taskCount, const std::function<void(uint32_t task, int worker)>& body,
                const std::function<void(uint32_t tasksDone)>& between, bool last);

    int threads_;
    const FloatingPointState environment_;
    // helpers_[k - 1] works as worker k; it is set by the thread that
    // started it (the calling thread for worker 1).
    std::vector<std::thread> helpers_;
    ThreadLock lock_;
    ThreadCondition wake_;    // helpers wait for a job or the end
    ThreadCondition settled_; // the calling thread waits for helpers to leave a job, and for the starts
    // Changed under lock_:
    Job* job_ = nullptr; // the job helpers may join; none once every task is taken
    uint64_t generation_ = 0;
    std::atomic<uint64_t> published_{0}; // generation_, read without the lock
    std::atomic<int> inJob_{0};          // helpers at work on a job, read without the lock
    int startsPending_ = 0;              // helpers whose start has not yet succeeded or failed
    bool stopping_ = false; // helpers end once no job of theirs is left; set by the calling thread
};
