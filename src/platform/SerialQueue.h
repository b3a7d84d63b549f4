#pragma once
// Background work: one serial queue (a named thread) per owner, and two global pools.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace quillex::platform {

// A handle on delayed work; cancel() before it starts keeps it from running.
class WorkItem {
public:
    WorkItem() = default;
    void cancel();
    bool isCancelled() const;

private:
    friend class SerialQueue;
    struct State;
    std::shared_ptr<State> state_;
};

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();  // finishes queued work, drops delayed work not yet due
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    void async(std::function<void()> work);
    // Runs work on the queue and waits; runs inline when called from the queue itself.
    void sync(const std::function<void()>& work);
    WorkItem asyncAfter(std::chrono::nanoseconds delay, std::function<void()> work);
    bool isCurrent() const;

private:
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        unsigned long long seq;
        std::function<void()> work;
        WorkItem item;
    };
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> ready_;
    std::vector<Delayed> delayed_;
    unsigned long long seq_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// Concurrent pools of the two priorities the system uses.
class GlobalQueue {
public:
    static GlobalQueue& userInitiated();
    static GlobalQueue& utility();
    void async(std::function<void()> work);
    ~GlobalQueue();

private:
    GlobalQueue(unsigned threads, std::string name);
    void run();
    std::mutex mutex_;
    // One release per queued task (and one per thread to stop). The main thread queues work
    // here: a condition variable's signal can wait for woken pool threads to leave their wait,
    // and pool threads run at a lower priority, so on a busy machine a post could hold up the
    // window for milliseconds; a semaphore's release never waits.
    std::counting_semaphore<> pending_{0};
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::string name_;
};

}  // namespace quillex::platform
