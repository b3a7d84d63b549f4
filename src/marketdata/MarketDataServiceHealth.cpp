#include "marketdata/MarketDataServiceHealth.h"

#include <QCoreApplication>
#include <QPointer>
#include <utility>

#include "platform/MainThread.h"

namespace quillex::marketdata {

MarketDataServiceHealth::MarketDataServiceHealth(QObject* parent) : QObject(parent) {}

MarketDataServiceHealth& MarketDataServiceHealth::shared() {
    static auto* health = [] {
        auto* made = new MarketDataServiceHealth();  // lives until the process ends
        // A worker may be the first to ask (the start-up split check): the object still
        // belongs to the main thread, where the badge follows it.
        if (auto* app = QCoreApplication::instance(); app != nullptr)
            made->moveToThread(app->thread());
        return made;
    }();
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
    // Posted to the main thread whatever thread this object belongs to, and dropped if it is
    // gone by then.
    platform::postToMain([self = QPointer<MarketDataServiceHealth>(this)] {
        if (self) Q_EMIT self->changed();
    });
}

}  // namespace quillex::marketdata
