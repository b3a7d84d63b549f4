#include "marketdata/MarketDataServiceHealth.h"

#include <utility>

namespace quillex::marketdata {

MarketDataServiceHealth::MarketDataServiceHealth(QObject* parent) : QObject(parent) {}

MarketDataServiceHealth& MarketDataServiceHealth::shared() {
    static auto* health = new MarketDataServiceHealth();  // lives until the process ends
    return *health;
}

void MarketDataServiceHealth::noteSucceeded() {
    set(Snapshot{});
}

void MarketDataServiceHealth::noteReached() {
    {
        std::lock_guard lock(mutex_);
        if (current_.state != State::unreachable && current_.state != State::notAnswering) return;
        current_ = Snapshot{};
    }
    emitChanged();
}

void MarketDataServiceHealth::noteUnreachable(const std::string& reason) {
    set(Snapshot{State::unreachable, reason, 0});
}

void MarketDataServiceHealth::noteKeyRefused(int status) {
    set(Snapshot{State::keyRefused, {}, status});
}

void MarketDataServiceHealth::noteFailing(int status) {
    set(Snapshot{State::failing, {}, status});
}

void MarketDataServiceHealth::noteNotAnswering(const std::string& reason) {
    set(Snapshot{State::notAnswering, reason, 0});
}

void MarketDataServiceHealth::reset() {
    set(Snapshot{});
}

MarketDataServiceHealth::Snapshot MarketDataServiceHealth::snapshot() const {
    std::lock_guard lock(mutex_);
    return current_;
}

std::optional<std::string> MarketDataServiceHealth::problemTitle(const Snapshot& s) {
    switch (s.state) {
        case State::unreachable:
            return "Alpaca unreachable";
        case State::keyRefused:
            return "Alpaca key refused";
        case State::failing:
            return "Alpaca failing (HTTP " + std::to_string(s.status) + ")";
        case State::notAnswering:
            return "Alpaca not answering";
        case State::answering:
            break;
    }
    return std::nullopt;
}

void MarketDataServiceHealth::set(Snapshot next) {
    {
        std::lock_guard lock(mutex_);
        if (current_ == next) return;
        current_ = std::move(next);
    }
    emitChanged();
}

void MarketDataServiceHealth::emitChanged() {
    // Queued to this object's (the main) thread, and dropped if it is gone by then.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT changed(); }, Qt::QueuedConnection);
}

}  // namespace quillex::marketdata
