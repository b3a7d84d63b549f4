#include "platform/UsableCpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace quillex::platform {

unsigned usableCpuCount() {
    // Sized for the kernel's largest CPU numbers, not the 1,024 a cpu_set_t holds.
    for (int cpus = 1024; cpus <= (1 << 16); cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const bool read = ::sched_getaffinity(0, bytes, set) == 0;
        const int error = errno;
        const int count = read ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (count > 0) return static_cast<unsigned>(count);
        if (read || error != EINVAL) break;  // EINVAL: the kernel's mask is larger than this set
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace quillex::platform
