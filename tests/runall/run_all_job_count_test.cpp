// Run All leaves one of the CPUs it may use to the window, and never runs zero jobs.
#include <gtest/gtest.h>

#include "runall/RunAllJobCount.h"

using quillex::runall::runAllJobCount;

TEST(RunAllJobCount, LeavesOneCpuToTheWindow) {
    const struct {
        unsigned usable;
        int jobs;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {8, 7}, {64, 63}};
    for (const auto& c : cases) EXPECT_EQ(runAllJobCount(c.usable), c.jobs) << c.usable;
}
