// Runs `work(begin, end, part)` over [0, count) in `threads` contiguous
// parts (0 or 1: on the calling thread alone), part 0 on the calling
// thread.  Callers keep one accumulator a part and merge them with integer
// sums, so that the result does not depend on the number of parts.
#pragma once

#include <stddef.h>

#include <thread>
#include <vector>

namespace polish {

template <class Work>
void ParallelFor(size_t count, int threads, const Work& work)
{
    size_t parts = threads > 1 ? size_t(threads) : 1;
    if (parts > count)
        parts = count > 0 ? count : 1;
    std::vector<std::thread> helpers;
    helpers.reserve(parts - 1);
    for (size_t part = 1; part < parts; ++part)
        helpers.emplace_back([&, part] { work(count * part / parts, count * (part + 1) / parts, part); });
    work(0, count / parts, 0);
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace polish
