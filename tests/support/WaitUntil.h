#pragma once
// For events that arrive in real time (file watchers, D-Bus): spins the event loop until the
// condition holds or the time-out passes.
#include <QElapsedTimer>
#include <QTest>

namespace quillex::testing {

template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

}  // namespace quillex::testing
