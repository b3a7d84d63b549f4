#pragma once
// Measures how long the main thread stops answering: a 5 ms precise timer that records how
// late each tick fires, keeping the worst. Start it, run the event loop through the work,
// then read worstLateness(). Lateness also counts the time the system did not run the thread
// (a loaded machine preempts it); worstBusy() is the most CPU time the main thread spent
// between two ticks, what the code itself held it for, when the loop sleeps while idle
// (processEvents with WaitForMoreEvents rather than a spinning loop). worstOwnLateness() is
// the lateness left after taking off the time the thread sat ready in the run queue waiting
// for a CPU (the kernel's schedstat): what the code held it for, by work or by waiting on a
// lock, on a machine busy with other work.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace quillex::bench {

class MainThreadStallProbe : public QObject {
public:
    static constexpr std::chrono::milliseconds kInterval{5};

    MainThreadStallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kInterval);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }

    void start() {
        worst_ = std::chrono::nanoseconds::zero();
        ticks_ = 0;
        clock_.start();
        last_ = 0;
        worstBusy_ = std::chrono::nanoseconds::zero();
        worstOwn_ = std::chrono::nanoseconds::zero();
        lastCpu_ = threadCpu();
        lastQueued_ = runQueueWait();
        timer_.start();
    }
    void stop() { timer_.stop(); }

    std::chrono::nanoseconds worstLateness() const { return worst_; }
    std::chrono::nanoseconds worstBusy() const { return worstBusy_; }
    std::chrono::nanoseconds worstOwnLateness() const { return worstOwn_; }
    int ticks() const { return ticks_; }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 late = now - last_ - std::chrono::nanoseconds(kInterval).count();
        worst_ = std::max(worst_, std::chrono::nanoseconds(std::max<qint64>(0, late)));
        last_ = now;
        const qint64 cpu = threadCpu();
        worstBusy_ = std::max(worstBusy_, std::chrono::nanoseconds(cpu - lastCpu_));
        lastCpu_ = cpu;
        const qint64 queued = runQueueWait();
        worstOwn_ =
            std::max(worstOwn_,
                     std::chrono::nanoseconds(std::max<qint64>(0, late - (queued - lastQueued_))));
        lastQueued_ = queued;
        ++ticks_;
    }

    // Nanoseconds this thread has waited in the run queue (0 where the kernel does not say).
    static qint64 runQueueWait() {
        long long running = 0, waiting = 0;
        if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
            if (std::fscanf(f, "%lld %lld", &running, &waiting) != 2) waiting = 0;
            std::fclose(f);
        }
        return waiting;
    }

    static qint64 threadCpu() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    int ticks_ = 0;
    std::chrono::nanoseconds worst_{0};
    qint64 lastCpu_ = 0;
    std::chrono::nanoseconds worstBusy_{0};
    qint64 lastQueued_ = 0;
    std::chrono::nanoseconds worstOwn_{0};
};

}  // namespace quillex::bench
