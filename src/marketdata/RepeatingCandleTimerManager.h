#pragma once
// Fires a live card's candle fetch once per candle boundary (boundaries follow the minute of
// the hour in the system time zone: :00, :15, :30, :45 for 15 minutes), shifted by an offset,
// and holds the card's price timer. A slot number guards against a second tick in one slot.
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/SerialQueue.h"

namespace quillex::marketdata {

class RepeatingCandleTimerManager {
public:
    explicit RepeatingCandleTimerManager(
        platform::Clock* clock = nullptr);  // nullptr: Clock::shared()
    ~RepeatingCandleTimerManager();
    RepeatingCandleTimerManager(const RepeatingCandleTimerManager&) = delete;
    RepeatingCandleTimerManager& operator=(const RepeatingCandleTimerManager&) = delete;

    // Main thread. minutes ≥ 1. The first fetch comes at the next boundary minus offsetSeconds
    // (−3.13 gives 3.13 s after it), then every minutes × 60 s, each on fetchQueue. A running
    // timer is not replaced: stop first.
    void start(int minutes, double offsetSeconds, std::function<void()> onFetch);
    // Main thread: cancels both timers and forgets the last slot.
    void stop();
    // On fetchQueue: calls onFetch unless this slot has already been fetched.
    void onFetchTick(int minutes, const std::function<void()>& onFetch);

    // The card engine's price timer; the manager only cancels it.
    void setPriceTimer(platform::TimerHandle timer) { priceTimer_ = std::move(timer); }
    bool hasPriceTimer() const { return priceTimer_.has_value(); }
    bool isFetchTimerActive() const { return fetchTimer_ && !fetchTimer_->cancelled.load(); }
    std::optional<std::int64_t> lastFetchedSlot() const;
    platform::SerialQueue& fetchQueue() { return fetchQueue_; }

private:
    struct FetchTimer {
        std::atomic<bool> cancelled{false};
        platform::TimerHandle pending;  // the next scheduled firing
    };
    void scheduleFiring(const std::shared_ptr<FetchTimer>& timer, platform::Duration due,
                        platform::Duration interval, int minutes, std::function<void()> onFetch);
    platform::Clock& clock() const;

    static constexpr std::int64_t kNoSlot = std::numeric_limits<std::int64_t>::min();
    platform::Clock* clock_;
    std::optional<platform::TimerHandle> priceTimer_;
    std::shared_ptr<FetchTimer> fetchTimer_;
    std::atomic<std::int64_t> lastFetchedSlot_{kNoSlot};  // written on fetchQueue, cleared by stop
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Last member: destroyed first, finishing queued ticks while the rest still exists.
    platform::SerialQueue fetchQueue_{"candle.fetch.queue"};
};

// Asks priceSource for the latest price and hands "%.<decimals>f" of it (0 when missing) to
// sink on the main thread.
using PriceCompletion = std::function<void(std::optional<double>)>;
void requestPriceText(const std::function<void(PriceCompletion)>& priceSource,
                      std::function<int()> decimalsSource,
                      std::function<void(const std::string&)> sink);

}  // namespace quillex::marketdata
