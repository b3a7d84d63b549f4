#pragma once
// Scheduling priority of background threads. On Linux the nice value belongs to each thread,
// not the process, and a new thread starts with its creator's.
namespace quillex::platform {

// Sets the calling thread's nice value to the main thread's plus `steps` (at most 19), so the
// thread yields a shared CPU to the event loop. Raising a nice value needs no privilege;
// lowering one does, so a thread already below that level stays where it is.
void runBelowMainThread(int steps);

// The calling thread's nice value (0 when it cannot be read).
int currentThreadNiceValue();

}  // namespace quillex::platform
