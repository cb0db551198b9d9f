// A batch's memory pool: scripted asks and ends of workers, and the grants
// handed out after each step.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hosts/lumbra/memory_pool.h"

namespace {

using Grants = std::vector<std::pair<pid_t, uint64_t>>;

// One call on the pool and the grants it must lead to. A worker that ends while it still waits
// holds nothing, so its End carries 0.
struct Step {
    enum { Ask, End } what;
    pid_t worker;
    uint64_t amount; // asked for, or held when it ends
    Grants expected; // handed out right after the step
};

struct Script {
    const char* name;
    uint64_t size;
    std::vector<Step> steps;
};

// Grants are listed in the order they must come. In the fourth script worker 2 asks for 500 of 100
// and is given 100 once worker 1 has returned its 10; worker 3's 10 would fit beside worker 1's,
// but it waits behind worker 2 until the 100 is back.
const Script kScripts[] = {
    {"each job takes what its file needs",
     100,
     {{Step::Ask, 1, 30, {{1, 30}}},
      {Step::Ask, 2, 30, {{2, 30}}},
      {Step::Ask, 3, 40, {{3, 40}}}}},
    {"a job that does not fit waits until a running one ends",
     100,
     {{Step::Ask, 1, 60, {{1, 60}}}, {Step::Ask, 2, 50, {}}, {Step::End, 1, 60, {{2, 50}}}}},
    {"the first in line is not passed over by a smaller one",
     100,
     {{Step::Ask, 1, 60, {{1, 60}}},
      {Step::Ask, 2, 50, {}},
      {Step::Ask, 3, 10, {}},
      {Step::End, 1, 60, {{2, 50}, {3, 10}}}}},
    {"a file that needs more than the pool runs alone with the whole pool",
     100,
     {{Step::Ask, 1, 10, {{1, 10}}},
      {Step::Ask, 2, 500, {}},
      {Step::Ask, 3, 10, {}},
      {Step::End, 1, 10, {{2, 100}}},
      {Step::End, 2, 100, {{3, 10}}}}},
    {"a worker that ends while it waits leaves the line",
     100,
     {{Step::Ask, 1, 80, {{1, 80}}},
      {Step::Ask, 2, 50, {}},
      {Step::Ask, 3, 20, {}},
      {Step::End, 2, 0, {{3, 20}}}}},
};

TEST(MemoryPool, Scripts)
{
    for (const Script& script : kScripts) {
        SCOPED_TRACE(script.name);
        MemoryPool pool(script.size);
        for (size_t k = 0; k < script.steps.size(); ++k) {
            const Step& step = script.steps[k];
            SCOPED_TRACE("step " + std::to_string(k));
            if (step.what == Step::Ask)
                pool.Ask(step.worker, step.amount);
            else
                pool.Release(step.worker, step.amount);
            Grants granted;
            pid_t worker;
            uint64_t amount;
            // One call on the pool can free room for several workers, so grants are drawn until
            // there are none: in the third script the return of 60 pays for 50 and then 10.
            while (pool.NextGrant(&worker, &amount))
                granted.push_back({worker, amount});
            EXPECT_EQ(granted, step.expected);
            // Checked after the drain, when the pool has handed out all it can for this step.
            EXPECT_LE(pool.held(), script.size);
        }
    }
}

} // namespace
