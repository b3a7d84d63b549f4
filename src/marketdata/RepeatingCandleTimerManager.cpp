/*
 * Works out the next candle boundary from the local clock, then runs a chain of one-shot
 * main-thread timers in which each firing schedules its successor and hands the fetch to
 * fetchQueue_. The tick there compares slot numbers before calling the card's callback. A shared
 * FetchTimer carries the cancel flag and the pending handle, while alive_ tells closures that
 * outlive the manager not to touch it. A separate helper turns an asynchronous price into text for
 * the main thread.
 */
#include "marketdata/RepeatingCandleTimerManager.h"

#include <algorithm>
#include <cmath>

#include "platform/CivilCalendar.h"
#include "platform/LocalCalendar.h"
#include "platform/MainThread.h"
#include "platform/NumberText.h"

namespace quillex::marketdata {
namespace {

using platform::Duration;
using platform::floorDiv;

}  // namespace

RepeatingCandleTimerManager::RepeatingCandleTimerManager(platform::Clock* clock) : clock_(clock) {}

RepeatingCandleTimerManager::~RepeatingCandleTimerManager() {
    // Stop the chain first, then expire alive_, so ticks still waiting in the queue skip their
    // fetch when fetchQueue_ is destroyed and finishes them.
    stop();
    alive_.reset();
}

platform::Clock& RepeatingCandleTimerManager::clock() const {
    return clock_ != nullptr ? *clock_ : platform::Clock::shared();
}

std::optional<std::int64_t> RepeatingCandleTimerManager::lastFetchedSlot() const {
    const std::int64_t slot = lastFetchedSlot_.load();
    if (slot == kNoSlot) return std::nullopt;
    return slot;
}

void RepeatingCandleTimerManager::start(int minutes, double offsetSeconds,
                                        std::function<void()> onFetch) {
    minutes = std::max(minutes, 1);  // a length below one minute is never passed
    const Duration now = clock().now().time_since_epoch();
    const std::int64_t nowSeconds =
        floorDiv(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(), 1'000'000'000);
    // The minute of the hour on the system time zone's clock.
    const std::int64_t local = nowSeconds + platform::LocalCalendar::offsetSeconds(nowSeconds);
    // At 10:07:20 with 15 minutes: second 20, minute 7, remainder 7, so add is 8 and the boundary
    // is 10:15:00. An offset of -3.13 moves the firing to 10:15:03.13.
    const std::int64_t secondOfMinute = local - floorDiv(local, 60) * 60;
    const std::int64_t minuteOfHour = floorDiv(local, 60) - floorDiv(local, 3600) * 60;
    // On a boundary the next one is a whole interval ahead: the current minute has begun.
    const std::int64_t remainder = minuteOfHour % minutes;
    const std::int64_t add = remainder == 0 ? minutes : minutes - remainder;
    const Duration minuteStart = std::chrono::seconds(nowSeconds - secondOfMinute);
    const Duration boundary = minuteStart + std::chrono::minutes(add);
    const auto offset =
        std::chrono::duration_cast<Duration>(std::chrono::duration<double>(offsetSeconds));
    // A positive offset can put the firing in the past: at 10:14:50 an offset of 30 gives
    // 10:14:30, so it fires now, and later ticks count from this moment.
    const Duration fire = std::max(boundary - offset, now);

    fetchTimer_ = std::make_shared<FetchTimer>();
    scheduleFiring(fetchTimer_, fire, std::chrono::minutes(minutes), minutes, std::move(onFetch));
}

void RepeatingCandleTimerManager::scheduleFiring(const std::shared_ptr<FetchTimer>& timer,
                                                 Duration due, Duration interval, int minutes,
                                                 std::function<void()> onFetch) {
    // A late firing leaves the next deadline unchanged, so the delay shrinks to make up for it,
    // down to 0 when that deadline has passed too.
    const Duration delay = std::max(due - clock().now().time_since_epoch(), Duration(0));
    std::weak_ptr<int> alive = alive_;
    std::weak_ptr<FetchTimer> weakTimer = timer;
    // Replaced at each firing, so stop() cancels the one now pending. The closure holds the timer
    // weakly, and alive is tested before anything reads this.
    timer->pending =
        clock().scheduleOnMain(delay, [this, alive, weakTimer, due, interval, minutes, onFetch] {
            auto t = weakTimer.lock();
            if (alive.expired() || !t || t->cancelled.load())
                return;  // the manager or this timer is gone
            // Ticks keep to whole intervals from the first deadline.
            scheduleFiring(t, due + interval, interval, minutes, onFetch);
            // The successor is already scheduled, so a slow fetch delays only the work on this
            // queue, not the timer chain.
            fetchQueue_.async([this, alive, minutes, onFetch] {
                if (!alive.expired()) onFetchTick(minutes, onFetch);
            });
        });
}

void RepeatingCandleTimerManager::onFetchTick(int minutes, const std::function<void()>& onFetch) {
    const double now = std::chrono::duration<double>(clock().now().time_since_epoch()).count();
    const double length = static_cast<double>(std::max(minutes, 1)) * 60.0;
    // Slots count whole intervals since the epoch, taken when the tick runs, not when it was due.
    // For 15 minutes, 1700000100 s / 900 gives slot 1888889, which lasts until 1700001000 s.
    const auto slot = static_cast<std::int64_t>(std::trunc(now / length));
    // The slot is recorded before the fetch, so a fetch that fails is not repeated within it.
    if (lastFetchedSlot_.exchange(slot) == slot) return;  // a second tick in one slot
    if (onFetch) onFetch();
}

void RepeatingCandleTimerManager::stop() {
    if (priceTimer_) priceTimer_->cancel();
    priceTimer_.reset();
    if (fetchTimer_) {
        // The flag stops a firing that cancelling the handle no longer prevents.
        fetchTimer_->cancelled.store(true);
        fetchTimer_->pending.cancel();
    }
    fetchTimer_.reset();
    // Forgetting the slot lets a restart within the same interval fetch again.
    lastFetchedSlot_.store(kNoSlot);
}

void requestPriceText(const std::function<void(PriceCompletion)>& priceSource,
                      std::function<int()> decimalsSource,
                      std::function<void(const std::string&)> sink) {
    priceSource([decimalsSource = std::move(decimalsSource),
                 sink = std::move(sink)](std::optional<double> price) {
        // Decimals are read when the price arrives, not when it is requested; without a source, a
        // missing price becomes "0.00".
        int decimals = decimalsSource ? decimalsSource() : 2;
        if (decimals < 0) decimals = 6;  // printf reads a negative precision as none given
        std::string text = platform::fixedText(price.value_or(0.0), std::min(decimals, 17));
        platform::postToMain([sink, text = std::move(text)] {
            if (sink) sink(text);
        });
    });
}

}  // namespace quillex::marketdata
