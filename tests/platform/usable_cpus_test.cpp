// The CPU count follows the affinity mask, as under taskset or a container's CPU set.
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

#include "platform/UsableCpus.h"

using quillex::platform::usableCpuCount;

namespace {
std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}
}  // namespace

TEST(UsableCpus, CountTheAffinityMaskNotTheMachine) {
    const std::vector<int> cpus = allowedCpus();
    EXPECT_EQ(usableCpuCount(), cpus.size());
    for (std::size_t keep : {std::size_t{1}, std::size_t{2}}) {
        if (cpus.size() <= keep) continue;
        unsigned seen = 0;
        // A thread of its own, so the test program's other threads keep their CPUs.
        std::thread pinned([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (std::size_t i = 0; i < keep; ++i) CPU_SET(cpus[cpus.size() - 1 - i], &set);
            if (sched_setaffinity(0, sizeof set, &set) == 0) seen = usableCpuCount();
        });
        pinned.join();
        EXPECT_EQ(seen, keep);
    }
}
