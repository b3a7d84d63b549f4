// Main-thread dispatch and the serial queue: ordering, inline sync, delays, cancellation.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "platform/ThreadPriority.h"

using namespace quillex::platform;
using namespace std::chrono_literals;

namespace {
void drainMainQueue() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}
}  // namespace

TEST(MainThread, PostsRunInFifoOrderFromAnyThread) {
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) postToMain([&order, i] { order.push_back(i); });
    });
    worker.join();
    drainMainQueue();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(MainThread, SyncRunsInlineOnMainAndWaitsFromWorker) {
    EXPECT_TRUE(isMainThread());
    bool ran = false;
    runOnMainSync([&] { ran = true; });  // would deadlock if it queued
    EXPECT_TRUE(ran);

    std::atomic<bool> workerDone{false};
    std::atomic<bool> ranOnMain{false};
    std::thread worker([&] {
        EXPECT_FALSE(isMainThread());
        runOnMainSync([&] { ranOnMain = isMainThread(); });
        workerDone = true;
    });
    while (!workerDone) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(SerialQueue, RunsFifoOnOneThreadAndSyncIsReentrant) {
    SerialQueue queue("HistoricalCandleCache");
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 200; ++i)
        queue.async([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    bool nested = false;
    queue.sync([&] { queue.sync([&] { nested = queue.isCurrent(); }); });
    EXPECT_TRUE(nested);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    for (auto id : threads) EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(SerialQueue, DelayedWorkRunsInDueOrderAndCancelledWorkNever) {
    SerialQueue queue("BacktestRunLog");
    std::mutex m;
    std::vector<int> order;
    auto record = [&](int v) {
        return [&, v] {
            std::lock_guard lock(m);
            order.push_back(v);
        };
    };
    queue.asyncAfter(30ms, record(3));
    queue.asyncAfter(10ms, record(1));
    auto cancelled = queue.asyncAfter(20ms, record(99));
    queue.asyncAfter(20ms, record(2));
    queue.async(record(0));
    cancelled.cancel();
    // The queue is serial: a sync after the last due time sees everything that ran before it.
    std::this_thread::sleep_for(45ms);
    queue.sync([] {});
    std::lock_guard lock(m);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(cancelled.isCancelled());
}

TEST(GlobalQueue, RunsWorkConcurrently) {
    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i) GlobalQueue::userInitiated().async([&] { ++done; });
    for (int i = 0; i < 50; ++i) GlobalQueue::utility().async([&] { ++done; });
    for (int spin = 0; spin < 2000 && done < 100; ++spin) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(done.load(), 100);
}

// A pool busy on every CPU must not take the event loop's: both pools run at a higher nice
// value than the main thread.
TEST(GlobalQueue, PoolThreadsRunBelowTheMainThread) {
    const int mainNice = currentThreadNiceValue();
    if (mainNice >= 19) GTEST_SKIP() << "the test program already runs at the lowest priority";
    for (GlobalQueue* pool : {&GlobalQueue::userInitiated(), &GlobalQueue::utility()}) {
        std::promise<int> nice;
        pool->async([&nice] { nice.set_value(currentThreadNiceValue()); });
        EXPECT_GT(nice.get_future().get(), mainNice);
    }
}

// Work often shares what it captured with the thread that posted it, which may drop its own
// reference only after the work ran on the main thread and changed the shared value. That
// thread then frees the value; the work's captures must be gone before, in the work's call,
// or the ThreadSanitizer build reports the free as racing the main thread's changes.
TEST(MainThread, SharedCapturesMayBeFreedByThePosterAfterTheWorkRan) {
    constexpr int kRounds = 100;
    std::atomic<int> adopted{0};
    for (int round = 0; round < kRounds; ++round) {
        auto box = std::make_shared<std::vector<int>>(3, 1);
        GlobalQueue::utility().async([box, &adopted] {
            box->push_back(2);
            postToMain([box, &adopted] {
                std::vector<int> taken = std::move(*box);
                EXPECT_EQ(taken.size(), 4u);
                adopted.fetch_add(1, std::memory_order_relaxed);
            });
            // Keeps this thread's reference until the main thread has run the work.
            std::this_thread::sleep_for(3ms);
        });
        box.reset();
    }
    while (adopted.load(std::memory_order_relaxed) < kRounds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A task that throws (out of memory, a failing reader) would end the process if the exception
// left the thread: the queue reports it on the console and goes on with its next task.
TEST(SerialQueue, ATaskThatThrowsIsReportedAndTheQueuesGoOn) {
    quillex::platform::SerialQueue queue("ThrowingTasks");
    std::atomic<int> ran{0};
    ::testing::internal::CaptureStdout();
    queue.async([] { throw std::bad_alloc(); });
    queue.async([&] { ++ran; });
    queue.sync([] {});
    std::atomic<bool> pooled{false};
    quillex::platform::GlobalQueue::utility().async([] { throw std::runtime_error("no file"); });
    quillex::platform::GlobalQueue::utility().async([&] { pooled = true; });
    for (int i = 0; i < 500 && !pooled; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(pooled.load());
    EXPECT_NE(console.find("❌ A task on ThrowingTasks failed: std::bad_alloc\n"), std::string::npos)
        << console;
    EXPECT_NE(console.find("❌ A task on utility failed: no file\n"), std::string::npos) << console;
}
