// What a pattern engine moves in and out of its card's bankroll, and the card's last entry.
#include <mutex>

#include "engine/BotStarter.h"
#include "engine/TradeManager.h"
#include "platform/ConsoleLog.h"

namespace quillex::engine {
namespace {
// During Run All's pass 1 with compounding the pot neither takes nor returns premiums.
bool premiumsPaused(const settings::CapitalSettings& s) {
    return platform::pass1CaptureActive.load(std::memory_order_relaxed) && s.compoundingPeriodSet;
}
}  // namespace

void TradeManager::refundCardPremium() const {
    BotStarter& owner = card();
    if (!owner.isBankrollActive() || premiumsPaused(capitalSettings_)) return;
    owner.creditCardBankroll(entryNotionalUSD());
}

void TradeManager::settleCardBankrollOnClose(double premium, double profit) const {
    BotStarter& owner = card();
    if (!owner.isBankrollActive() || premiumsPaused(capitalSettings_)) return;
    owner.settleCardBankroll(premium, profit);
    if (owner.statusRefreshAfterSettlement) owner.statusRefreshAfterSettlement();
}

void TradeManager::recordCardEntry(double time) const {
    card().setLastCardEntryAt(time);
}

}  // namespace quillex::engine
