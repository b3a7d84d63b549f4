#pragma once
// Main-thread dispatch over the Qt event loop: all published state is written there.
#include <functional>

namespace quillex::platform {

// Records the calling thread as the main thread (the QCoreApplication's thread is assumed
// when this is never called).
void markMainThread();
bool isMainThread();

// Queues work on the main thread; posts from one thread run in FIFO order.
void postToMain(std::function<void()> work);

// Runs work on the main thread and waits for it; runs inline when already there.
void runOnMainSync(const std::function<void()>& work);

}  // namespace quillex::platform
