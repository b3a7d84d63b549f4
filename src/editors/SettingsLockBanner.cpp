/*
 * Picks the lock banner's wording; it does not test for the lock itself, so false with 0 cards
 * yields the bots text.
 */
#include "editors/SettingsLockBanner.h"

namespace quillex::editors {

std::string lockBannerText(bool isRunning, std::int64_t runningCardCount) {
    if (isRunning || runningCardCount >= 1)
        return "A backtest is running \u2014 you can review these settings, but controls are "
               "locked until it finishes.";
    return "Bots are running \u2014 stop and restart the app to change settings.";
}

}  // namespace quillex::editors
