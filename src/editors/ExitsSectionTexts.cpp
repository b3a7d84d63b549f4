/*
 * Derives the Exits card's wording from plain values and holds no state. Each side's ratio is
 * computed from the snapshot's bases and can go on to rewardRiskCaption, while the label helpers
 * turn tenors and holds into segment texts. mappedHoldExpiry works the other way, from a stored
 * number to a tenor.
 */
#include "editors/ExitsSectionTexts.h"

#include "platform/NumberText.h"

namespace quillex::editors {

using settings::MinimumHold;
using signals::HoldExpiryMonths;

namespace {

double ratio(double takeProfit, double stopLoss) {
    return stopLoss > 0 ? takeProfit / stopLoss : 0;
}

}  // namespace

double longRewardRiskRatio(const settings::TradingSettingsSnapshot& draft) {
    return ratio(draft.longTakeProfitBase, draft.longStopLossBase);
}

double shortRewardRiskRatio(const settings::TradingSettingsSnapshot& draft) {
    return ratio(draft.shortTakeProfitBase, draft.shortStopLossBase);
}

// Winning r or losing 1 breaks even at a win rate of 1 / (r + 1): bases of 26 and 13 give r = 2,
// and 100 / 3 shows as 33%. A ratio of 0, as from a zero stop-loss, gives 100%.
std::string rewardRiskCaption(double r) {
    return "Reward:risk \u2248 " + platform::fixedText(r, 2) +
           " : 1 (TP \u00f7 SL) \u00b7 break-even win rate \u2248 " +
           platform::fixedText(100 / (r + 1), 0) + "%";
}

HoldExpiryChoice holdExpiryChoiceLabel(HoldExpiryMonths months) {
    switch (months) {
        case HoldExpiryMonths::off:
            return {"Off", 0};
        case HoldExpiryMonths::three:
            return {"3 mo", 3};
        case HoldExpiryMonths::six:
            return {"6 mo", 6};
        case HoldExpiryMonths::twelve:
            return {"1 yr", 12};
    }
    return {"Off", 0};
}

std::string minimumHoldChoiceLabel(MinimumHold hold) {
    if (hold == MinimumHold::off) return "Off";
    return std::string(settings::durationText(hold));
}

HoldExpiryMonths mappedHoldExpiry(std::int64_t holdExpiryMonths) {
    return signals::holdExpiryMonthsFromRaw(holdExpiryMonths).value_or(HoldExpiryMonths::off);
}

std::string timeExitStepperText(std::int64_t candles) {
    return "Exit after " + platform::integerText(candles) + " candles";
}

}  // namespace quillex::editors
