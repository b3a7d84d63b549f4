#pragma once
// SIGINT and SIGTERM end the program like quitting does (exit code 0), at any moment: the
// handler only writes to a socket pair, the main event loop reads it and asks the application
// to exit, and a watchdog thread ends the process itself when the main thread has not left
// the loop within the grace period (it may be stuck in a call that waits on another program,
// such as a keyring prompt). Stores write their state as it changes, so nothing is lost.
#include <chrono>

namespace quillex::platform {

inline constexpr std::chrono::milliseconds kTerminationGrace{1500};

// Once per process, after the QCoreApplication exists; later calls do nothing.
void quitOnTerminationSignals(std::chrono::milliseconds grace = kTerminationGrace);

}  // namespace quillex::platform
