// The texts of the settings sheet's Exits and Entry filters cards: reward-to-risk captions with
// printf's rounding (ties to even, a zero stop-loss), the pickers' segment labels, the tenor a
// stored expiry maps to, the threshold rows' figures and help with the sign always shown, the
// multiplier figure and the entry-hours clock texts.
#include <gtest/gtest.h>

#include <string>

#include "editors/EntryFiltersTexts.h"
#include "editors/ExitsSectionTexts.h"
#include "settings/TradingSettingsSnapshot.h"

using namespace quillex::editors;
using quillex::settings::MinimumHold;
using quillex::signals::HoldExpiryMonths;
using Snapshot = quillex::settings::TradingSettingsSnapshot;

// The win rate follows from the ratio as 100 / (ratio + 1): 32 / 13 gives 2.46 to two decimals,
// and 100 / 3.46 = 28.9 prints as 29.
TEST(ExitsSectionTexts, RewardRiskCaptionForEachSide) {
    // A stop-loss of zero or below gives ratio 0 instead of an infinite or negative one, and ratio
    // 0 then reads as a win rate of 100 / (0 + 1) = 100.
    const struct {
        double stopLoss, takeProfit;
        const char* ratio;
        const char* winRate;
    } cases[] = {
        {13, 13, "1.00", "50"},
        {8, 16, "2.00", "33"},
        {13, 32, "2.46", "29"},
        {0, 13, "0.00", "100"},
        {-4, 13, "0.00", "100"},
        // 100 / (7 + 1) = 12.5 exactly: printf rounds the tie to even.
        {2, 14, "7.00", "12"},
    };
    for (const auto& c : cases) {
        Snapshot s;
        s.longStopLossBase = c.stopLoss;
        s.longTakeProfitBase = c.takeProfit;
        s.shortStopLossBase = c.stopLoss;
        s.shortTakeProfitBase = c.takeProfit;
        // Both sides get the same pair, so one expected text serves the long and the short
        // caption.
        const std::string expected = std::string("Reward:risk ≈ ") + c.ratio +
                                     " : 1 (TP ÷ SL) · break-even win rate ≈ " + c.winRate + "%";
        EXPECT_EQ(rewardRiskCaption(longRewardRiskRatio(s)), expected) << c.stopLoss;
        EXPECT_EQ(rewardRiskCaption(shortRewardRiskRatio(s)), expected) << c.stopLoss;
    }
    // Each side reads its own coefficients.
    Snapshot s;
    // The pairs differ, 16 / 8 = 2 against 13 / 13 = 1, so a side reading the other's fields fails
    // here. Both quotients are exact in a double, which lets EXPECT_EQ compare them.
    s.longStopLossBase = 8;
    s.longTakeProfitBase = 16;
    s.shortStopLossBase = 13;
    s.shortTakeProfitBase = 13;
    EXPECT_EQ(longRewardRiskRatio(s), 2.0);
    EXPECT_EQ(shortRewardRiskRatio(s), 1.0);
}

TEST(ExitsSectionTexts, PickerLabelsTenorMappingAndStepperText) {
    // A tag is the number of months, so 12 stands behind the label "1 yr", and mappedHoldExpiry
    // must lead from the tag back to the same enumerator.
    const struct {
        HoldExpiryMonths months;
        const char* text;
        std::int64_t tag;
    } expiry[] = {{HoldExpiryMonths::off, "Off", 0},
                  {HoldExpiryMonths::three, "3 mo", 3},
                  {HoldExpiryMonths::six, "6 mo", 6},
                  {HoldExpiryMonths::twelve, "1 yr", 12}};
    for (const auto& c : expiry) {
        EXPECT_EQ(holdExpiryChoiceLabel(c.months).text, c.text);
        EXPECT_EQ(holdExpiryChoiceLabel(c.months).tag, c.tag);
        EXPECT_EQ(mappedHoldExpiry(c.tag), c.months);
    }
    // Values other than 0, 3, 6 and 12 fall back to off, including a negative one and one too
    // large for 32 bits.
    for (std::int64_t unmapped : {1LL, 5LL, -3LL, 24LL, 1LL << 40})
        EXPECT_EQ(mappedHoldExpiry(unmapped), HoldExpiryMonths::off) << unmapped;

    // Paired with allMinimumHolds by index: a hold added or moved there needs its label at the
    // same position here.
    const char* holds[] = {"Off", "1 day", "2 days", "1 week", "2 weeks", "1 month"};
    for (std::size_t i = 0; i < quillex::settings::allMinimumHolds.size(); ++i)
        EXPECT_EQ(minimumHoldChoiceLabel(quillex::settings::allMinimumHolds[i]), holds[i]);
    EXPECT_EQ(timeExitStepperText(30), "Exit after 30 candles");
}

TEST(EntryFiltersTexts, ThresholdRowsFiguresAndHelp) {
    const auto& rows = thresholdRows();
    const char* labels[] = {"RSI overbought", "RSI oversold", "Stoch overbought", "Stoch oversold"};
    const double bases[] = {75, 25, 85, 15};
    // Comparing member pointers pins which snapshot field a row is bound to, without reading a
    // value through it.
    const double Snapshot::*offsets[] = {&Snapshot::rsiUpOffset, &Snapshot::rsiDownOffset,
                                         &Snapshot::stoUpOffset, &Snapshot::stoDownOffset};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(rows[i].label, labels[i]);
        EXPECT_EQ(rows[i].base, bases[i]);
        EXPECT_EQ(rows[i].offset, offsets[i]);
    }
    // The figure rounds the sum while the help rounds the offset alone, so the two need not add
    // up: 85 + 2.5 = 87.5 goes to the even 88, and 2.5 goes to the even 2.
    const struct {
        double base, offset;
        const char* value;
        const char* help;
    } cases[] = {
        {75, 0, "75", "Base 75 · offset +0"},    {25, 0, "25", "Base 25 · offset +0"},
        {75, -30, "45", "Base 75 · offset -30"}, {15, 30, "45", "Base 15 · offset +30"},
        {85, 2.5, "88", "Base 85 · offset +2"},  // ties to even in both
    };
    for (const auto& c : cases) {
        EXPECT_EQ(effectiveThresholdText(c.base, c.offset), c.value);
        EXPECT_EQ(thresholdHelpText(c.base, c.offset), c.help);
    }
}

TEST(EntryFiltersTexts, MultiplierAndEntryHours) {
    EXPECT_EQ(volumeMultiplierText(1.2), "1.2×");
    EXPECT_EQ(volumeMultiplierText(0.5), "0.5×");
    EXPECT_EQ(volumeMultiplierText(1.25), "1.2×");  // an exact tie rounds to even

    // Minutes wrap around the day of 1440: -30 becomes 1410, which is 23:30, and 1445 becomes 5,
    // which is 0:05. Hours go without a leading zero, minutes with one.
    const struct {
        std::int64_t minutes;
        const char* clock;
    } clocks[] = {{570, "9:30"},   {945, "15:45"}, {0, "0:00"},    {240, "4:00"},
                  {1200, "20:00"}, {1440, "0:00"}, {-30, "23:30"}, {1445, "0:05"}};
    for (const auto& c : clocks) EXPECT_EQ(clockText(c.minutes), c.clock) << c.minutes;

    EXPECT_EQ(tradingHoursFromText(570), "From 9:30");
    EXPECT_EQ(tradingHoursToText(945), "To 15:45 (exclusive)");
    // The example is the same in both notes; just the first range follows the arguments.
    EXPECT_EQ(tradingHoursWindowNote(570, 945),
              "Window: 9:30–15:45 ET. Example 9:30–15:00 blocks entries from 3:00 PM onward.");
    // The window is shown as it is stored, also when it ends before it starts.
    EXPECT_EQ(tradingHoursWindowNote(945, 570),
              "Window: 15:45–9:30 ET. Example 9:30–15:00 blocks entries from 3:00 PM onward.");
}
