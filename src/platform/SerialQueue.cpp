#include "platform/SerialQueue.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>

#include "platform/ConsoleLog.h"
#include "platform/ThreadPriority.h"

namespace quillex::platform {

struct WorkItem::State {
    std::atomic<bool> cancelled{false};
};

void WorkItem::cancel() {
    if (state_) state_->cancelled.store(true);
}

bool WorkItem::isCancelled() const {
    return state_ && state_->cancelled.load();
}

namespace {
void nameThread(const std::string& label) {
    // Linux limits thread names to 15 characters; keep the end, it is the distinctive part.
    std::string name = label.size() > 15 ? label.substr(label.size() - 15) : label;
    pthread_setname_np(pthread_self(), name.c_str());
}
thread_local const SerialQueue* tCurrentQueue = nullptr;

// Pool threads run below the main thread: when the pools' work outnumbers the free CPUs (a
// Run All on a small machine or under a CPU limit), the event loop still gets its CPU at once
// and the window answers. Both pools take the same level, so a pool thread starting another
// pool's threads hands on the right value.
constexpr int kPoolNiceSteps = 10;

// An exception that left a thread's function would end the process. Tasks report their own
// failures where a card or view shows them; this is the last line, and the queue goes on.
void runGuarded(const std::function<void()>& work, const std::string& label) {
    try {
        work();
    } catch (const std::exception& e) {
        writeConsoleLine("❌ A task on " + label + " failed: " + e.what() + "\n");
    } catch (...) {
        writeConsoleLine("❌ A task on " + label + " failed\n");
    }
}
}  // namespace

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool SerialQueue::isCurrent() const {
    return tCurrentQueue == this;
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

WorkItem SerialQueue::asyncAfter(std::chrono::nanoseconds delay, std::function<void()> work) {
    WorkItem item;
    item.state_ = std::make_shared<WorkItem::State>();
    {
        std::lock_guard lock(mutex_);
        delayed_.push_back(
            {std::chrono::steady_clock::now() + delay, seq_++, std::move(work), item});
    }
    wake_.notify_one();
    return item;
}

void SerialQueue::run() {
    nameThread(label_);
    tCurrentQueue = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        // Move due delayed work to the ready list in (due, submission) order.
        std::sort(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) {
            return a.due != b.due ? a.due < b.due : a.seq < b.seq;
        });
        auto firstLater = std::find_if(delayed_.begin(), delayed_.end(),
                                       [&](const Delayed& d) { return d.due > now; });
        for (auto it = delayed_.begin(); it != firstLater; ++it) {
            auto item = it->item;
            ready_.push_back([item, work = std::move(it->work)] {
                if (!item.isCancelled()) work();
            });
        }
        delayed_.erase(delayed_.begin(), firstLater);

        if (!ready_.empty()) {
            auto work = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            runGuarded(work, label_);
            // What the work captured goes before the lock is taken again: freeing a large
            // capture must not hold up the threads that enqueue.
            work = nullptr;
            lock.lock();
            continue;
        }
        if (stopping_) break;
        if (delayed_.empty()) {
            wake_.wait(lock);
        } else {
            const auto due = delayed_.front().due;  // copy: the vector may grow while we wait
            wake_.wait_until(lock, due);
        }
    }
    tCurrentQueue = nullptr;
}

GlobalQueue::GlobalQueue(unsigned threads, std::string name) : name_(std::move(name)) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

GlobalQueue::~GlobalQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    pending_.release(static_cast<std::ptrdiff_t>(threads_.size()));
    for (auto& t : threads_) t.join();
}

GlobalQueue& GlobalQueue::userInitiated() {
    static GlobalQueue queue(std::max(2u, std::thread::hardware_concurrency()), "user-initiated");
    return queue;
}

GlobalQueue& GlobalQueue::utility() {
    static GlobalQueue queue(std::max(1u, std::thread::hardware_concurrency() / 2), "utility");
    return queue;
}

void GlobalQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    pending_.release();
}

void GlobalQueue::run() {
    nameThread(name_);
    runBelowMainThread(kPoolNiceSteps);
    for (;;) {
        pending_.acquire();
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            // Queued work is drained before the threads stop.
            if (work_.empty()) {
                if (stopping_) return;
                continue;
            }
            work = std::move(work_.front());
            work_.pop_front();
        }
        runGuarded(work, name_);
        work = nullptr;  // freed outside the lock, as in the serial queue
    }
}

}  // namespace quillex::platform
