#include "core/workers.h"

#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

int DefaultWorkerThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0)
        return 1;
    return cores > unsigned(kMaximumWorkerThreads) ? kMaximumWorkerThreads : int(cores);
}

int WorkerThreadsFor(int requested)
{
    if (requested <= 0)
        return DefaultWorkerThreads();
    return requested > kMaximumWorkerThreads ? kMaximumWorkerThreads : requested;
}

int WorkerThreadsForPixels(int requested, uint64_t pixels)
{
    const int threads = WorkerThreadsFor(requested);
    const uint64_t busy = pixels / kPixelsPerWorkerThread;
    if (busy < 1)
        return 1;
    return busy < uint64_t(threads) ? int(busy) : threads;
}

// How often a helper looks for the next job before it sleeps.
constexpr int kSpinsBeforeSleeping = 200;

// One job at a time: the tasks, who takes the next one, and how many are
// done.
struct WorkerTeam::Job {
    uint32_t taskCount = 0;
    const std::function<void(uint32_t task, int worker)>* body = nullptr;
    const std::function<void(uint32_t tasksDone)>* between = nullptr;
    std::atomic<uint32_t> next{0};
    std::atomic<uint32_t> done{0};

    void Work(int worker)
    {
        for (;;) {
            const uint32_t task = next.fetch_add(1, std::memory_order_relaxed);
            if (task >= taskCount)
                return;
            (*body)(task, worker);
            const uint32_t finished = done.fetch_add(1, std::memory_order_acq_rel) + 1;
            if (worker == 0 && *between)
                (*between)(finished);
        }
    }
};

WorkerTeam::WorkerTeam(int threads)
    : threads_(WorkerThreadsFor(threads)), environment_(FloatingPointState::OfThisThread())
{
    try {
        helpers_.resize(size_t(threads_ - 1));
    } catch (const std::bad_alloc&) {
        threads_ = 1;
    }
    startsPending_ = threads_ - 1;
    StartHelper(1);
}

void WorkerTeam::StartHelper(int worker)
{
    if (worker >= threads_)
        return;
    bool started = false;
    try {
        helpers_[size_t(worker - 1)] = std::thread([this, worker] {
            environment_.Apply();
            StartHelper(worker + 1);
            Serve(worker);
        });
        started = true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    ThreadLockHeld held(lock_);
    // A helper that started settles its own start; one that did not, its
    // own and those of all after it, which nobody starts.
    startsPending_ -= started ? 1 : threads_ - worker;
    if (startsPending_ == 0)
        settled_.WakeOne();
}

WorkerTeam::~WorkerTeam()
{
    {
        ThreadLockHeld held(lock_);
        stopping_ = true;
        // Every thread object is set once its start is settled.
        while (startsPending_ > 0)
            settled_.Wait(lock_);
    }
    wake_.WakeAll();
    for (std::thread& helper : helpers_)
        if (helper.joinable())
            helper.join();
}

void WorkerTeam::Serve(int worker)
{
    uint64_t seen = 0;
    for (;;) {
        // Jobs of one reduction follow one another closely: a short wait
        // without the lock spares the system's wake-ups.
        for (int k = 0; k < kSpinsBeforeSleeping; ++k) {
            if (published_.load(std::memory_order_acquire) != seen)
                break;
            std::this_thread::yield();
        }
        Job* job;
        {
            ThreadLockHeld held(lock_);
            while (!stopping_ && generation_ == seen)
                wake_.Wait(lock_);
            // The team's last job is published together with its end: a
            // helper that has not seen it yet still comes to it.
            if (generation_ == seen)
                return;
            seen = generation_;
            job = job_;
            // A job whose tasks were all taken before this helper came is
            // over for it.
            if (job == nullptr) {
                if (stopping_)
                    return;
                continue;
            }
            inJob_.fetch_add(1, std::memory_order_relaxed);
        }
        job->Work(worker);
        ThreadLockHeld held(lock_);
        if (inJob_.fetch_sub(1, std::memory_order_release) == 1 && job_ == nullptr)
            settled_.WakeOne();
        if (stopping_)
            return;
    }
}

void WorkerTeam::Run(uint32_t taskCount,
                     const std::function<void(uint32_t task, int worker)>& body,
                     const std::function<void(uint32_t tasksDone)>& between)
{
    RunJob(taskCount, body, between, false);
}

void WorkerTeam::RunLast(uint32_t taskCount,
                         const std::function<void(uint32_t task, int worker)>& body,
                         const std::function<void(uint32_t tasksDone)>& between)
{
    RunJob(taskCount, body, between, true);
}

void WorkerTeam::RunJob(uint32_t taskCount,
                        const std::function<void(uint32_t task, int worker)>& body,
                        const std::function<void(uint32_t tasksDone)>& between, bool last)
{
    Job job;
    job.taskCount = taskCount;
    job.body = &body;
    job.between = &between;
    // Only this thread sets stopping_, so it reads it without the lock.
    if (threads_ == 1 || taskCount <= 1 || stopping_) {
        if (last && !stopping_) {
            {
                ThreadLockHeld held(lock_);
                stopping_ = true;
            }
            wake_.WakeAll();
        }
        job.Work(0);
        return;
    }
    {
        ThreadLockHeld held(lock_);
        job_ = &job;
        ++generation_;
        published_.store(generation_, std::memory_order_release);
        stopping_ = last;
    }
    wake_.WakeAll();
    job.Work(0);
    // Every task is taken: no helper joins from now on, and those at work
    // finish theirs, most often within moments.
    {
        ThreadLockHeld held(lock_);
        job_ = nullptr;
        if (inJob_.load(std::memory_order_relaxed) == 0)
            return;
    }
    for (int k = 0; k < kSpinsBeforeSleeping; ++k) {
        if (inJob_.load(std::memory_order_acquire) == 0)
            return;
        std::this_thread::yield();
    }
    ThreadLockHeld held(lock_);
    while (inJob_.load(std::memory_order_relaxed) > 0)
        settled_.Wait(lock_);
}
