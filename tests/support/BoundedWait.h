#pragma once
// For calls that would wait for good if the code under test were wrong (a FIFO opened for
// reading, a device read to its end, a keyring asked on the main thread while it is held):
// the test fails with a message after a bound, never by ctest's time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace quillex::testing {

// Runs `call` on a thread of its own and returns its result. Past `bound` the test fails,
// and `unstick` (when given) is called every 50 ms for up to 10 s to end the wait from
// outside (a writer for a FIFO). A call still stuck after that would go on using the test's
// objects while they are torn down, and its thread would keep the process from exiting: the
// message goes to stderr (stdout may be captured by the test) and the program ends at once
// with std::_Exit(1), so ctest reports the failure with its message.
template <typename Call>
auto callWithin(std::chrono::milliseconds bound, const char* what, Call call,
                const std::function<void()>& unstick = {}) -> decltype(call()) {
    using Result = decltype(call());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(call));
    std::future<Result> done = task->get_future();
    // Detached: a thread stuck for good must not be joined. The task (and the result) live
    // as long as either side holds them.
    std::thread([task] { (*task)(); }).detach();
    if (done.wait_for(bound) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return within %lld ms\n", what,
                     static_cast<long long>(bound.count()));
        ADD_FAILURE() << what << " did not return within " << bound.count() << " ms";
        for (int i = 0; i < 200 && unstick; ++i) {
            unstick();
            if (done.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready) break;
        }
        if (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            std::fprintf(stderr, "%s is stuck: the test program ends here\n", what);
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
    return done.get();
}

// For a call that must run on this (the main) thread: when not disarmed within `bound`,
// calls `onExpiry` from another thread to end a wait the code under test should never have
// started here (a held keyring released), so the call returns and the test can fail on
// fired() with a message instead of hanging.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds bound, std::function<void()> onExpiry)
        : thread_([this, bound, onExpiry = std::move(onExpiry)] {
              std::unique_lock lock(mutex_);
              if (disarmed_.wait_for(lock, bound, [this] { return disarmedFlag_; })) return;
              fired_ = true;
              lock.unlock();
              onExpiry();
          }) {}
    ~Watchdog() { disarm(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Stops the watch (waiting for an expiry under way to finish).
    void disarm() {
        {
            std::lock_guard lock(mutex_);
            disarmedFlag_ = true;
        }
        disarmed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    // Whether the bound passed before disarm().
    bool fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool disarmedFlag_ = false;
    bool fired_ = false;
    std::thread thread_;  // last: starts once the members it reads exist
};

}  // namespace quillex::testing
