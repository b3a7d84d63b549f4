#pragma once
// Measures how long the main thread stops answering: a 5 ms precise timer that records how
// late each tick fires, keeping the worst. Start it, run the event loop through the work,
// then read worstLateness().
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>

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
        timer_.start();
    }
    void stop() { timer_.stop(); }

    std::chrono::nanoseconds worstLateness() const { return worst_; }
    int ticks() const { return ticks_; }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 late = now - last_ - std::chrono::nanoseconds(kInterval).count();
        worst_ = std::max(worst_, std::chrono::nanoseconds(std::max<qint64>(0, late)));
        last_ = now;
        ++ticks_;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    int ticks_ = 0;
    std::chrono::nanoseconds worst_{0};
};

}  // namespace quillex::bench
