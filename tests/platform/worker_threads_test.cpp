// The reduction's thread count as the platform reads it from the process:
// LUMBRA_THREADS when it holds a count, otherwise the processors the
// process may run on.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include "platform/platform.h"

namespace {

// Restricts the process to the first `count` of the processors it may use
// now, and gives the old set back at the end.
class UsableProcessors {
public:
    // Lists the usable processors by number, since the set may have gaps: a mask of binary 1011
    // gives 0, 1 and 3.
    UsableProcessors()
    {
#ifdef _WIN32
        DWORD_PTR system = 0;
        GetProcessAffinityMask(GetCurrentProcess(), &saved_, &system);
        for (int bit = 0; bit < int(8 * sizeof saved_); ++bit)
            if ((saved_ >> bit) & 1)
                processors_.push_back(bit);
#else
        sched_getaffinity(0, sizeof saved_, &saved_);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &saved_))
                processors_.push_back(cpu);
#endif
    }
    // Also runs when a failed assertion leaves the test early, so later tests get the full set
    // back.
    ~UsableProcessors()
    {
#ifdef _WIN32
        SetProcessAffinityMask(GetCurrentProcess(), saved_);
#else
        sched_setaffinity(0, sizeof saved_, &saved_);
#endif
    }

    int available() const
    {
        return int(processors_.size());
    }

    // Needs count to be at most available(). It picks from the list saved at construction and not
    // from the current set, so a call for 2 can follow a call for 1. Returns false when the system
    // refuses the set.
    bool Restrict(int count) const
    {
#ifdef _WIN32
        DWORD_PTR mask = 0;
        for (int k = 0; k < count; ++k)
            mask |= DWORD_PTR(1) << processors_[size_t(k)];
        return SetProcessAffinityMask(GetCurrentProcess(), mask) != 0;
#else
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int k = 0; k < count; ++k)
            CPU_SET(processors_[size_t(k)], &set);
        return sched_setaffinity(0, sizeof set, &set) == 0;
#endif
    }

private:
#ifdef _WIN32
    DWORD_PTR saved_ = 0;
#else
    cpu_set_t saved_;
#endif
    std::vector<int> processors_;
};

// A null value removes the variable on both platforms; any other value replaces what was there.
void SetThreadsVariable(const char* value)
{
#ifdef _WIN32
    SetEnvironmentVariableA("LUMBRA_THREADS", value);
#else
    if (value != nullptr)
        setenv("LUMBRA_THREADS", value, 1);
    else
        unsetenv("LUMBRA_THREADS");
#endif
}

TEST(RequestedWorkerThreads, TheVariableFirstThenTheProcessorsTheProcessMayUse)
{
    const UsableProcessors processors;
    // The cases restrict the process to as many as three processors, and Restrict would index past
    // its list with fewer.
    if (processors.available() < 3)
        GTEST_SKIP() << "needs 3 processors, the process may use " << processors.available();
    struct Case {
        int processors;
        const char* variable; // nullptr: unset
        int expected;
    };
    // A count in the variable wins even over fewer processors: 64 on one processor gives 64. Text
    // that is no number, 0 and 65 are passed over, so 65 on two processors gives 2.
    const Case cases[] = {
        {3, nullptr, 3}, {1, nullptr, 1}, {2, nullptr, 2}, {3, "5", 5},  {1, "64", 64},
        {3, "", 3},      {3, "0", 3},     {3, "abc", 3},   {2, "65", 2},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(processors.Restrict(c.processors));
        SetThreadsVariable(c.variable);
        EXPECT_EQ(RequestedWorkerThreads(), c.expected)
            << c.processors << " processors, LUMBRA_THREADS "
            << (c.variable != nullptr ? c.variable : "unset");
    }
    // Leaves the variable unset for tests that run later in the same process.
    SetThreadsVariable(nullptr);
}

} // namespace
