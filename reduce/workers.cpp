/*
 * Shares a counted set of tasks between the calling thread and short-lived helper threads.
 * RunTasks copies the caller's floating-point state, starts the helpers and then works as worker
 * 0. The threads draw task numbers from one shared counter, so a slow task delays only the thread
 * running it. The call returns after every helper has been joined.
 */
#include "reduce/workers.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The rounding mode, exception masks and precision a worker computes with:
// those of the thread that started it.
struct FloatingPointEnvironment {
    uint32_t mxcsr = 0;
    uint16_t x87Control = 0;

    static FloatingPointEnvironment OfThisThread()
    {
        FloatingPointEnvironment environment;
#if defined(__i386__) || defined(__x86_64__)
        __asm__ volatile("stmxcsr %0" : "=m"(environment.mxcsr));
        __asm__ volatile("fnstcw %0" : "=m"(environment.x87Control));
#endif
        return environment;
    }

    void Apply() const
    {
#if defined(__i386__) || defined(__x86_64__)
        // Clearing pending x87 exceptions first keeps the new control word from unmasking one that
        // is already flagged.
        __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(x87Control));
        __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
    }
};

} // namespace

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

void RunTasks(int threads, uint32_t taskCount,
              const std::function<void(uint32_t task, int worker)>& body,
              const std::function<void(uint32_t tasksDone)>& between)
{
    std::atomic<uint32_t> next{0};
    std::atomic<uint32_t> done{0};
    auto work = [&](int worker) {
        for (;;) {
            // Each fetch_add returns a different number, so no two threads get the same task.
            // Relaxed order is enough because the counter passes no other data.
            const uint32_t task = next.fetch_add(1, std::memory_order_relaxed);
            if (task >= taskCount)
                return;
            body(task, worker);
            const uint32_t finished = done.fetch_add(1, std::memory_order_acq_rel) + 1;
            if (worker == 0 && between)
                between(finished);
        }
    };

    const FloatingPointEnvironment environment = FloatingPointEnvironment::OfThisThread();
    std::vector<std::thread> helpers;
    const uint32_t wanted = threads < 1 ? 0 : uint32_t(threads - 1);
    const uint32_t useful = taskCount > 0 ? taskCount - 1 : 0;
    // The caller takes one share itself: 8 threads for 3 tasks give min(7, 2) = 2 helpers.
    const uint32_t helperCount = wanted < useful ? wanted : useful;
    // Destroying a joinable thread ends the process, so a failed start is caught here and the
    // helpers already running still reach the join.
    try {
        helpers.reserve(helperCount);
        for (uint32_t k = 0; k < helperCount; ++k)
            helpers.emplace_back([&work, &environment, k] {
                environment.Apply();
                work(int(k + 1));
            });
    } catch (const std::system_error&) {
        // Fewer threads: the tasks are shared among those that started.
    } catch (const std::bad_alloc&) {
    }
    work(0);
    // The helpers use this call's local variables by reference, so they must finish before it
    // returns.
    for (std::thread& helper : helpers)
        helper.join();
}
