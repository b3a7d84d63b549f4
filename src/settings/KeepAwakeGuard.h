#pragma once
// Keeps the computer from idling into sleep while any reason holds (a Run All or a card
// backtest). Reasons form a set: one desktop inhibition is held while the set is not
// empty, begun when the first reason arrives and released with the last one. Its reason
// text is fixed when it begins ("Fenx9 " and the sorted reasons joined by " + ").
// Callable from any thread.
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/SleepInhibitor.h"

namespace quillex::settings {

class KeepAwakeGuard {
public:
    static constexpr const char* kReasonPrefix = "Fenx9 ";

    explicit KeepAwakeGuard(platform::SleepInhibitor& inhibitor);
    // Over the desktop's D-Bus inhibitors; created on first use.
    static KeepAwakeGuard& shared();

    void setActivityReason(bool active, const std::string& reason);

    bool isHoldingActivity() const;
    std::set<std::string> activityReasons() const;

private:
    platform::SleepInhibitor& inhibitor_;
    mutable std::mutex activityLock_;
    std::set<std::string> activityReasons_;
    std::unique_ptr<platform::SleepInhibition> activityToken_;
};

// On the shared guard.
void setActivityReason(bool active, const std::string& reason);

}  // namespace quillex::settings
