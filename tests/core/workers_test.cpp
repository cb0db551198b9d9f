#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/workers.h"

namespace {

struct ThreadsCase {
    int requested;
    uint64_t pixels;
    int expected; // -1: the default count
};

TEST(WorkerThreadsForPixels, GivesEachThreadAQuarterMegapixelAtLeast)
{
    const uint64_t quarter = kPixelsPerWorkerThread;
    const ThreadsCase cases[] = {
        {8, 0, 1},
        {8, 1, 1},
        {8, quarter - 1, 1},
        {8, quarter, 1},
        {8, 2 * quarter - 1, 1},
        {8, 2 * quarter, 2},
        {8, 5 * quarter + 7, 5},
        {8, uint64_t(1) << 30, 8},
        {3, uint64_t(1) << 30, 3},
        {1, uint64_t(1) << 30, 1},
        {99, uint64_t(1) << 30, kMaximumWorkerThreads},
        {0, uint64_t(1) << 30, -1},
        {-4, uint64_t(1) << 30, -1},
    };
    for (const ThreadsCase& c : cases) {
        const int expected = c.expected < 0 ? DefaultWorkerThreads() : c.expected;
        EXPECT_EQ(WorkerThreadsForPixels(c.requested, c.pixels), expected)
            << c.requested << " threads asked for " << c.pixels << " pixels";
    }
}

// One team serves job after job, as an export's three steps use it: every
// task of every job runs once, and `between` runs on the calling thread.
TEST(WorkerTeam, RunsEveryTaskOfSeveralJobsOnce)
{
    WorkerTeam team(4);
    for (uint32_t tasks : {1u, 7u, 1000u, 0u, 33u}) {
        std::vector<std::atomic<int>> runs(tasks);
        const std::thread::id caller = std::this_thread::get_id();
        bool betweenElsewhere = false;
        uint32_t lastDone = 0;
        std::atomic<int> badWorkers{0};
        team.Run(
            tasks,
            [&](uint32_t task, int worker) {
                runs[task]++;
                if (worker < 0 || worker >= team.Threads())
                    ++badWorkers;
            },
            [&](uint32_t done) {
                betweenElsewhere |= std::this_thread::get_id() != caller;
                lastDone = done;
            });
        for (uint32_t k = 0; k < tasks; ++k)
            EXPECT_EQ(runs[k].load(), 1) << "task " << k << " of " << tasks;
        EXPECT_EQ(badWorkers.load(), 0);
        EXPECT_FALSE(betweenElsewhere);
        EXPECT_LE(lastDone, tasks);
    }
}

} // namespace
