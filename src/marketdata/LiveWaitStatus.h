#pragma once
// A card's status while its download waits, kept live once a second on the clock's timers: a
// wait the server asked for counts down, and a page slow to answer says how long it has been
// waited for. The downloading thread blocks meanwhile, so the texts come from the timers.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Clock.h"

namespace quillex::marketdata {

class LiveWaitStatus : public std::enable_shared_from_this<LiveWaitStatus> {
public:
    // The text at a whole number of seconds since the start; nothing ends the texts.
    using TextAt = std::function<std::optional<std::string>(int seconds)>;
    using Post = std::function<void(std::string text)>;

    // Posts textAt(first), then textAt(first + 1) a second later, and so on (textAt(0) before
    // this returns), until textAt gives nothing or stop() is called.
    static std::shared_ptr<LiveWaitStatus> start(platform::Clock& clock, int first, TextAt textAt,
                                                 Post post);
    // Nothing is posted once this returns, so a text posted after it is never overtaken.
    void stop();

    LiveWaitStatus(platform::Clock& clock, TextAt textAt, Post post);

private:
    void tick(int seconds);
    void schedule(int delay, int seconds);

    platform::Clock& clock_;
    TextAt textAt_;
    Post post_;
    std::mutex mutex_;
    bool stopped_ = false;
};

// Stops the status when the wait it describes ends, however it ends.
class LiveWaitScope {
public:
    explicit LiveWaitScope(std::shared_ptr<LiveWaitStatus> status) : status_(std::move(status)) {}
    ~LiveWaitScope() {
        if (status_) status_->stop();
    }
    LiveWaitScope(const LiveWaitScope&) = delete;
    LiveWaitScope& operator=(const LiveWaitScope&) = delete;

private:
    std::shared_ptr<LiveWaitStatus> status_;
};

// "Alpaca rate limit — waiting 33 s", one second less at each tick, for a wait of `seconds`.
LiveWaitStatus::TextAt rateLimitCountdown(double seconds);
// "Waiting for Alpaca · 5 s…": a page whose answer has not come in for that long.
std::optional<std::string> answerWaitText(int seconds);
// How long a page may take before the card says that it waits.
inline constexpr int kAnswerWaitShownAfterSeconds = 5;

}  // namespace quillex::marketdata
