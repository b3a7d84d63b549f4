// Proves the ThreadSanitizer build is live: a deliberate race in a child process must be
// reported, or a green scripts/test_tsan.sh would mean nothing. Skipped in other builds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/ThreadSanitizer.h"

namespace {
#ifdef QUILLEX_THREAD_SANITIZER
int gRacedOn = 0;

// Both threads write gRacedOn, one strictly after the other in time, but a relaxed flag
// orders nothing for the sanitizer: the second write races the first on every run.
void raceOnce() {
    std::atomic<bool> written{false};
    std::thread first([&] {
        gRacedOn = 1;
        written.store(true, std::memory_order_relaxed);
    });
    std::thread second([&] {
        while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
        gRacedOn = 2;
    });
    first.join();
    second.join();
}
#endif
}  // namespace

TEST(ThreadSanitizer, ReportsADeliberateRace) {
#ifdef QUILLEX_THREAD_SANITIZER
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            raceOnce();
            std::exit(0);  // only a report may fail the child
        },
        "ThreadSanitizer: data race");
#else
    GTEST_SKIP() << "not a ThreadSanitizer build";
#endif
}
