#include "core/workers.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/floating_point.h"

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

// One job at a time: the tasks, who takes the next one, and how many
// helpers are still at it.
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
{
    const FloatingPointState environment = FloatingPointState::OfThisThread();
    const int helpers = WorkerThreadsFor(threads) - 1;
    try {
        helpers_.reserve(size_t(helpers));
        for (int k = 0; k < helpers; ++k)
            helpers_.emplace_back([this, environment, k] {
                environment.Apply();
                Serve(k + 1);
            });
    } catch (const std::system_error&) {
        // Fewer threads: the tasks are shared among those that started.
    } catch (const std::bad_alloc&) {
    }
}

WorkerTeam::~WorkerTeam()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_)
        helper.join();
}

void WorkerTeam::Serve(int worker)
{
    uint64_t seen = 0;
    for (;;) {
        // Jobs of one reduction follow one another closely: a short wait
        // without the lock spares the system's wake-ups, which are costly
        // on some platforms.
        for (int k = 0; k < kSpinsBeforeSleeping; ++k) {
            if (published_.load(std::memory_order_acquire) != seen)
                break;
            std::this_thread::yield();
        }
        Job* job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_)
                return;
            seen = generation_;
            job = job_;
        }
        job->Work(worker);
        std::lock_guard<std::mutex> lock(mutex_);
        if (--working_ == 0)
            finished_.notify_one();
    }
}

void WorkerTeam::Run(uint32_t taskCount,
                     const std::function<void(uint32_t task, int worker)>& body,
                     const std::function<void(uint32_t tasksDone)>& between)
{
    Job job;
    job.taskCount = taskCount;
    job.body = &body;
    job.between = &between;
    if (!helpers_.empty() && taskCount > 1) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            working_ = int(helpers_.size());
            ++generation_;
            published_.store(generation_, std::memory_order_release);
        }
        wake_.notify_all();
        job.Work(0);
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return working_ == 0; });
        job_ = nullptr;
    } else {
        job.Work(0);
    }
}
