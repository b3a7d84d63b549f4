#pragma once
// The Exits card's figures and texts that follow the draft: the reward-to-risk ratios and their
// caption, the segment labels of the two pickers and the tenor an option-hold expiry maps to.
// Pure.
#include <cstdint>
#include <string>

#include "settings/MinimumHold.h"
#include "settings/TradingSettingsSnapshot.h"
#include "signals/HoldExpiryMonths.h"

namespace quillex::editors {

// Take-profit base ÷ stop-loss base of each side; 0 when the stop-loss base is 0 or below.
double longRewardRiskRatio(const settings::TradingSettingsSnapshot& draft);
double shortRewardRiskRatio(const settings::TradingSettingsSnapshot& draft);
// "Reward:risk ≈ 2.00 : 1 (TP ÷ SL) · break-even win rate ≈ 33%".
std::string rewardRiskCaption(double ratio);

struct HoldExpiryChoice {
    std::string text;
    std::int64_t tag;  // the holdExpiryMonths value the segment writes
};
HoldExpiryChoice holdExpiryChoiceLabel(signals::HoldExpiryMonths months);
std::string minimumHoldChoiceLabel(settings::MinimumHold hold);

// The tenor a stored holdExpiryMonths stands for: 3, 6 and 12 their own, anything else off.
signals::HoldExpiryMonths mappedHoldExpiry(std::int64_t holdExpiryMonths);

// "Exit after 30 candles".
std::string timeExitStepperText(std::int64_t candles);

}  // namespace quillex::editors
