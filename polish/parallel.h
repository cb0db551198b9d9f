// Runs `work(begin, end, part)` over [0, count) in `threads` contiguous
// parts (0 or 1: on the calling thread alone), part 0 on the calling
// thread.  Callers keep one accumulator a part and merge them with integer
// sums, or give each part outputs of its own, so that the result does not
// depend on the number of parts.
#pragma once

#include <sched.h>
#include <stddef.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace polish {

// The threads a polishing function uses for `requested`: itself when
// positive, otherwise the CPUs this process may run on, at most 8 (the
// module's default too).
inline int ResolveThreads(int requested)
{
    if (requested > 0)
        return requested;
    cpu_set_t set;
    int cpus = 1;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cpus = CPU_COUNT(&set);
    return std::clamp(cpus, 1, 8);
}

// The parts ParallelFor cuts `count` items into for `threads` threads.
inline size_t PartsFor(size_t count, int threads)
{
    const size_t parts = threads > 1 ? size_t(threads) : 1;
    return std::max<size_t>(1, std::min(parts, count));
}

template <class Work>
void ParallelFor(size_t count, int threads, const Work& work)
{
    const size_t parts = PartsFor(count, threads);
    const auto run = [&](size_t part) {
        work(count * part / parts, count * (part + 1) / parts, part);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(parts - 1);
    // A thread the system refuses to start leaves its part, and those
    // after it, to the calling thread: the same parts, so the same result.
    size_t started = 1;
    try {
        for (; started < parts; ++started)
            helpers.emplace_back(run, started);
    } catch (const std::system_error&) {
    }
    run(0);
    for (size_t part = started; part < parts; ++part)
        run(part);
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace polish
