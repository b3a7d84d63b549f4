#pragma once
// How many card jobs Run All keeps in flight.
namespace quillex::runall {

// One job per CPU the process may use, less one left to the window: the event loop, the
// display server it waits on and Qt's paint helpers share that CPU with no replay. Lowering
// the jobs' priority alone is not enough on a few CPUs: the window still waits on helpers and
// on locks a preempted job holds. Never 0.
constexpr int runAllJobCount(unsigned usableCpus) {
    return usableCpus > 1 ? static_cast<int>(usableCpus) - 1 : 1;
}

}  // namespace quillex::runall
