// The card's bankroll in option-hold mode and its entry spacing.
#include <QPointer>
#include <algorithm>

#include "engine/BotStarter.h"
#include "platform/ConsoleLog.h"
#include "platform/MainThread.h"
#include "settings/BacktestCompoundingState.h"
#include "settings/ProductIdentity.h"

namespace quillex::engine {
namespace {
// Slack for floating-point rounding: a trade that costs exactly the cash left must not be refused.
// The fold test and the debit share it, so both draw the line at the same place.
constexpr double kCashTolerance = 1e-9;
}  // namespace

bool BotStarter::bankrollActiveFor(const settings::TradingSettingsSnapshot& s) {
    return s.perCardBankrollEnabled &&
           settings::isOptionHoldSimulationActive(capitalSettingsOf(s), settings::isQuillexApp());
}

// Takes the latest entry over the long and short books of the card's managers. A record counts
// only when both levels of its optional timestamp are set; with none, the result is empty and the
// spacing check lets the entry through.
std::optional<double> BotStarter::loadLastCardEntry() const {
    std::optional<double> latest;
    for (const auto& m : tradeManagers_) {
        for (const PositionBook* book : {&m->openPositions, &m->openPositionsShort}) {
            book->forEachListed([&](const PositionBook::Record& r) {
                if (r.entryTimestamp && *r.entryTimestamp)
                    latest = latest ? std::max(*latest, **r.entryTimestamp) : **r.entryTimestamp;
            });
        }
    }
    return latest;
}

bool BotStarter::isWithinCardEntrySpacing(double time) const {
    // The spacing applies only to cards that may hold two or more positions.
    if (settings_->maxOpenPositionsPerCard < 2) return false;
    const auto last = lastCardEntryAt();
    if (!last) return false;
    return settings::isWithinSpacing(settings_->entrySpacing, *last, time);
}

void BotStarter::resetCardBankroll() {
    if (isBankrollActive())
        cardBankrollCash = static_cast<double>(settings_->perCardBankrollUSD);
    else
        cardBankrollCash.reset();
    refreshCardFolded();
}

// Cash that was never set reads as the full configured bankroll, the same fallback the debit,
// credit and settle steps start from.
std::optional<double> BotStarter::cardBankrollCashUSD() const {
    if (!isBankrollActive()) return std::nullopt;
    return cardBankrollCash.value_or(static_cast<double>(settings_->perCardBankrollUSD));
}

double BotStarter::baseTradeNotionalInForce() const {
    // The base notional in force, without scale-in.
    const bool replay = platform::cardReplayActive.load(std::memory_order_relaxed);
    const auto capital = capitalSettingsOf(*settings_);
    settings::CompoundingFigures compounding;
    // Without a replay and a compounding period, the figures keep their defaults and the shared
    // run state is not read.
    if (replay && capital.compoundingPeriodSet) {
        const auto& state = settings::BacktestCompoundingState::shared();
        compounding.runActive = state.runActive.load(std::memory_order_relaxed);
        compounding.tradeNotionalUSD = state.tradeNotionalUSD.load(std::memory_order_relaxed);
    }
    return settings::currentTradeNotionalUSD(capital, replay, compounding).value;
}

// With a bankroll of 1000 and a base notional of 400, two debits of 400 leave 200 and the card
// folds; a credit of 400 brings 600 and unfolds it.
bool BotStarter::foldedNow() const {
    if (!isBankrollActive()) return false;
    const double cash =
        cardBankrollCash.value_or(static_cast<double>(settings_->perCardBankrollUSD));
    return baseTradeNotionalInForce() > cash + kCashTolerance;
}

void BotStarter::refreshCardFolded() {
    // Worked out on the calling thread, so a posted update carries the cash as it stood at this
    // call, not as it stands when the main thread gets to it.
    const bool folded = foldedNow();
    if (platform::isMainThread()) {
        setIsCardFolded(folded);
        return;
    }
    // Queued in order, so the last refresh of a replay decides.
    platform::postToMain([card = QPointer<BotStarter>(this), folded] {
        if (card) card->setIsCardFolded(folded);
    });
}

// True means the entry may go ahead, which is also the answer when no bankroll is in force. A
// refused amount leaves the cash as it was.
bool BotStarter::debitCardBankroll(double amount) {
    if (!isBankrollActive()) return true;
    double& cash = cardBankrollCash.emplace(
        cardBankrollCash.value_or(static_cast<double>(settings_->perCardBankrollUSD)));
    bool paid = false;
    if (amount <= cash + kCashTolerance) {
        cash -= amount;
        paid = true;
    }
    refreshCardFolded();
    return paid;
}

void BotStarter::creditCardBankroll(double amount) {
    if (!isBankrollActive()) return;
    double& cash = cardBankrollCash.emplace(
        cardBankrollCash.value_or(static_cast<double>(settings_->perCardBankrollUSD)));
    cash += amount;
    refreshCardFolded();
}

void BotStarter::settleCardBankroll(double premium, double profit) {
    if (!isBankrollActive()) return;
    double& cash = cardBankrollCash.emplace(
        cardBankrollCash.value_or(static_cast<double>(settings_->perCardBankrollUSD)));
    // A premium of 300 closed at a profit of -120 returns 180; a loss of the whole premium returns
    // nothing.
    cash += premium + profit;
    refreshCardFolded();
}

}  // namespace quillex::engine
