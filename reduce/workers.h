// Worker threads for the reduction's long loops.  The work is cut into
// tasks; the calling thread takes tasks too, and only it ever calls back
// (progress), between two of its tasks.  Whatever the tasks produce is
// merged in ways that do not depend on which thread ran which task (integer
// sums, minimum, maximum), so every thread count gives the same result.
#pragma once

#include <stdint.h>

#include <functional>

// At most this many threads work on one reduction.
constexpr int kMaximumWorkerThreads = 8;

// The machine's cores, 1 to kMaximumWorkerThreads.
int DefaultWorkerThreads();

// `requested` kept within 1..kMaximumWorkerThreads; 0 or less gives the
// default.
int WorkerThreadsFor(int requested);

// Runs body(task, worker) for every task 0..taskCount-1 on up to `threads`
// threads; worker 0 is the calling thread, workers are numbered below
// `threads`, and each task runs exactly once.  The calling thread calls
// between(tasksDone) after each task it ran, tasksDone counting the tasks of
// every thread finished by then.  Workers compute in the calling thread's
// floating-point environment.  A thread the system cannot start leaves its
// share to the others.
void RunTasks(int threads, uint32_t taskCount,
              const std::function<void(uint32_t task, int worker)>& body,
              const std::function<void(uint32_t tasksDone)>& between);
