#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/floating_point.h"
#include "core/workers.h"

namespace {

struct ThreadsCase {
    int requested;
    uint64_t pixels;
    int expected; // -1: the default count
};

TEST(WorkerThreadsForPixels, GivesEachThreadItsShareOfPixelsAtLeast)
{
    const uint64_t share = kPixelsPerWorkerThread;
    const ThreadsCase cases[] = {
        {8, 0, 1},
        {8, 1, 1},
        {8, share - 1, 1},
        {8, share, 1},
        {8, 2 * share - 1, 1},
        {8, 2 * share, 2},
        {8, 5 * share + 7, 5},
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

// Runs one task a thread, each of which waits until every task has begun:
// it ends only if every thread of the team takes part, all at once.  Gives
// the worker of each task and the SSE control word it ran with.
struct Rendezvous {
    std::vector<int> workers;
    std::vector<uint32_t> controlWords;
};

Rendezvous RunRendezvous(WorkerTeam& team)
{
    const uint32_t tasks = uint32_t(team.Threads());
    Rendezvous seen;
    seen.workers.assign(tasks, -1);
    seen.controlWords.assign(tasks, 0);
    std::atomic<uint32_t> begun{0};
    team.Run(
        tasks,
        [&](uint32_t task, int worker) {
            seen.workers[task] = worker;
            seen.controlWords[task] = FloatingPointState::OfThisThread().mxcsr;
            begun.fetch_add(1);
            while (begun.load() < tasks)
                std::this_thread::yield();
        },
        nullptr);
    return seen;
}

// Every helper comes to every job, whether the jobs follow at once (the
// helpers still looking for the next one), after a pause long enough for
// them to sleep, or right after the team was made (the helpers still
// starting one another); at each job the tasks run at once on distinct
// workers 0..Threads()-1, in the floating-point state of the thread that
// made the team (Windows starts a thread in the system's default state).
TEST(WorkerTeam, BringsEveryHelperToEveryJobInTheMakersFloatingPointState)
{
    const FloatingPointState caller = FloatingPointState::OfThisThread();
    // Round toward zero: not the state a new thread starts with.
    FloatingPointState{caller.mxcsr | 0x6000u, caller.x87Control}.Apply();
    const uint32_t expectedWord = FloatingPointState::OfThisThread().mxcsr;
    for (int threads : {2, 3, kMaximumWorkerThreads}) {
        WorkerTeam team(threads);
        ASSERT_EQ(team.Threads(), threads);
        for (int job = 0; job < 6; ++job) {
            if (job == 3)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Rendezvous seen = RunRendezvous(team);
            std::vector<int> expectedWorkers(static_cast<size_t>(threads));
            for (int k = 0; k < threads; ++k)
                expectedWorkers[size_t(k)] = k;
            std::sort(seen.workers.begin(), seen.workers.end());
            EXPECT_EQ(seen.workers, expectedWorkers) << threads << " threads, job " << job;
            for (uint32_t word : seen.controlWords)
                EXPECT_EQ(word, expectedWord) << threads << " threads, job " << job;
        }
    }
    caller.Apply();
}

// The team's last job still brings every helper (its tasks meet at once on
// distinct workers), whether the helpers are looking for it, asleep, or
// still starting; every job after it runs whole on the calling thread, and
// the team then ends.
TEST(WorkerTeam, LastJobBringsEveryHelperAndLaterJobsRunOnTheCaller)
{
    for (int pauseMs : {-1, 0, 50}) {
        for (int threads : {2, 3, kMaximumWorkerThreads}) {
            WorkerTeam team(threads);
            if (pauseMs >= 0)
                RunRendezvous(team);
            if (pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            std::vector<int> workers(static_cast<size_t>(threads), -1);
            std::atomic<int> begun{0};
            team.RunLast(
                uint32_t(threads),
                [&](uint32_t task, int worker) {
                    workers[task] = worker;
                    begun.fetch_add(1);
                    while (begun.load() < threads)
                        std::this_thread::yield();
                },
                nullptr);
            std::sort(workers.begin(), workers.end());
            for (int k = 0; k < threads; ++k)
                EXPECT_EQ(workers[size_t(k)], k) << threads << " threads, pause " << pauseMs;

            const std::thread::id caller = std::this_thread::get_id();
            for (uint32_t tasks : {1u, 40u}) {
                std::vector<int> runs(tasks, 0);
                int elsewhere = 0;
                const auto body = [&](uint32_t task, int worker) {
                    ++runs[task];
                    elsewhere += worker != 0 || std::this_thread::get_id() != caller;
                };
                team.Run(tasks, body, nullptr);
                team.RunLast(tasks, body, nullptr);
                EXPECT_EQ(elsewhere, 0) << threads << " threads, " << tasks << " tasks";
                EXPECT_EQ(std::count(runs.begin(), runs.end(), 2), int(tasks));
            }
        }
    }
}

// A team ended at once, before its helpers have all started or seen a job,
// ends them all; a team of one runs its jobs on the calling thread.
TEST(WorkerTeam, EndsWhileItsHelpersAreStillStarting)
{
    for (int round = 0; round < 20; ++round) {
        WorkerTeam team(kMaximumWorkerThreads);
        EXPECT_EQ(team.Threads(), kMaximumWorkerThreads);
    }
    WorkerTeam alone(1);
    const std::thread::id caller = std::this_thread::get_id();
    int elsewhere = 0;
    alone.Run(
        50, [&](uint32_t, int) { elsewhere += std::this_thread::get_id() != caller; }, nullptr);
    EXPECT_EQ(elsewhere, 0);
}

} // namespace
