/*
 * Turns a changing set of reasons into at most one sleep inhibition, with the token marking that
 * it is held. Each change edits the set and then begins or drops the inhibition under one lock, so
 * readers see the two in step. The free function forwards to a process-wide guard.
 */
#include "settings/KeepAwakeGuard.h"

#include "platform/DBusSleepInhibitor.h"

namespace quillex::settings {

KeepAwakeGuard::KeepAwakeGuard(platform::SleepInhibitor& inhibitor) : inhibitor_(inhibitor) {}

KeepAwakeGuard& KeepAwakeGuard::shared() {
    // Neither object is ever deleted, so the guard stays usable while other statics are destroyed
    // at exit.
    static KeepAwakeGuard* guard = [] {
        static platform::DBusSleepInhibitor* inhibitor = new platform::DBusSleepInhibitor();
        return new KeepAwakeGuard(*inhibitor);
    }();
    return *guard;
}

void KeepAwakeGuard::setActivityReason(bool active, const std::string& reason) {
    std::lock_guard lock(activityLock_);
    if (active)
        activityReasons_.insert(reason);
    else
        activityReasons_.erase(reason);

    // Reasons are not counted: "A" added twice goes with one removal.
    if (!activityReasons_.empty() && !activityToken_) {
        std::string text = kReasonPrefix;
        bool first = true;
        for (const auto& r : activityReasons_) {  // the set keeps them in text order
            if (!first) text += " + ";
            text += r;
            first = false;
        }
        activityToken_ = inhibitor_.inhibit(text);
    } else if (activityReasons_.empty() && activityToken_) {
        activityToken_.reset();
    }
}

bool KeepAwakeGuard::isHoldingActivity() const {
    std::lock_guard lock(activityLock_);
    return activityToken_ != nullptr;
}

std::set<std::string> KeepAwakeGuard::activityReasons() const {
    std::lock_guard lock(activityLock_);
    return activityReasons_;
}

void setActivityReason(bool active, const std::string& reason) {
    KeepAwakeGuard::shared().setActivityReason(active, reason);
}

}  // namespace quillex::settings
