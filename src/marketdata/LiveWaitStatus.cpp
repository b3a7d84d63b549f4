#include "marketdata/LiveWaitStatus.h"

#include <chrono>
#include <cmath>

namespace quillex::marketdata {

LiveWaitStatus::LiveWaitStatus(platform::Clock& clock, TextAt textAt, Post post)
    : clock_(clock), textAt_(std::move(textAt)), post_(std::move(post)) {}

std::shared_ptr<LiveWaitStatus> LiveWaitStatus::start(platform::Clock& clock, int first,
                                                      TextAt textAt, Post post) {
    auto status = std::make_shared<LiveWaitStatus>(clock, std::move(textAt), std::move(post));
    if (first <= 0)
        status->tick(0);
    else
        status->schedule(first, first);
    return status;
}

void LiveWaitStatus::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
}

void LiveWaitStatus::schedule(int delay, int seconds) {
    // The timer holds the status alive; once stopped it ends the chain at its next tick. Its
    // handle is not cancelled: the flag is read under the lock, the handle's is not.
    clock_.scheduleOnMain(std::chrono::seconds(delay),
                          [self = shared_from_this(), seconds] { self->tick(seconds); });
}

void LiveWaitStatus::tick(int seconds) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        std::optional<std::string> text = textAt_(seconds);
        if (!text) return;
        // Posted under the lock: a stop() that returns has seen it queued.
        post_(std::move(*text));
    }
    schedule(1, seconds + 1);
}

LiveWaitStatus::TextAt rateLimitCountdown(double seconds) {
    return [seconds](int elapsed) -> std::optional<std::string> {
        const double left = std::ceil(seconds - elapsed);
        if (!(left >= 1)) return std::nullopt;
        return "Alpaca rate limit \u2014 waiting " + std::to_string(static_cast<long long>(left)) +
               " s";
    };
}

std::optional<std::string> answerWaitText(int seconds) {
    return "Waiting for Alpaca \u00b7 " + std::to_string(seconds) + " s\u2026";
}

}  // namespace quillex::marketdata
