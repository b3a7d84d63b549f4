/*
 * Keeps one boolean in three places: the member for the UI, the defaults store for the next
 * launch, and an atomic for replay threads. The constructor loads it and the setter writes all
 * three before signalling.
 */
#include "runall/BacktestReplaySpeedStore.h"

#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"

namespace quillex::runall {

BacktestReplaySpeedStore::BacktestReplaySpeedStore(platform::DefaultsStore& defaults,
                                                   QObject* parent)
    : QObject(parent), defaults_(defaults), fastReplay_(defaults.boolValue(kFastReplayKey)) {
    // Relaxed order is enough for a lone flag that publishes no other data.
    platform::fastReplayActive.store(fastReplay_, std::memory_order_relaxed);
}

BacktestReplaySpeedStore& BacktestReplaySpeedStore::shared() {
    // Not deleted, so it stays valid through static destruction.
    static auto* instance = new BacktestReplaySpeedStore(platform::DefaultsStore::standard());
    return *instance;
}

void BacktestReplaySpeedStore::setFastReplay(bool value) {
    Q_ASSERT_X(platform::isMainThread(), "BacktestReplaySpeedStore",
               "the fast-replay choice is written on the main thread");
    // Compared before the member is overwritten; rewriting the same value stores it again without
    // a signal.
    const bool changed = value != fastReplay_;
    fastReplay_ = value;
    defaults_.set(kFastReplayKey, value);
    platform::fastReplayActive.store(value, std::memory_order_relaxed);
    if (changed) Q_EMIT fastReplayChanged();
}

}  // namespace quillex::runall
