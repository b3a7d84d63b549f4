#pragma once
// How many CPUs this process may run on. A process started under taskset, in a container with
// a CPU set, or by a launcher that pins it gets fewer than the machine has;
// std::thread::hardware_concurrency() counts the machine's.
namespace quillex::platform {

// The CPUs in the calling thread's affinity mask (threads inherit their creator's mask, so on
// the main thread this is the process's); the machine's count when the mask cannot be read.
// Never 0.
unsigned usableCpuCount();

}  // namespace quillex::platform
