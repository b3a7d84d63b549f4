// The figures and texts of the settings sheet's Universe, Capital and Backtest only sections:
// exact strings for the worked cases, the rounding of scale-in sizes and of the example's
// per-card step, and the edges (one open trade, an empty watchlist, timeframes outside the
// selectable eight).
#include <gtest/gtest.h>

#include <string>

#include "editors/CapitalSectionFigures.h"
#include "editors/SettingsSectionTexts.h"
#include "settings/TradingSettingsSnapshot.h"

using namespace quillex::editors;
using quillex::settings::BacktestCompoundingAllocation;
using quillex::settings::BacktestCompoundingPeriod;
using quillex::settings::BacktestCompoundTaxMode;
using Snapshot = quillex::settings::TradingSettingsSnapshot;

namespace {

// Sets just the three fields that the capital figures are worked from. Everything else stays at
// the snapshot's defaults, so a figure that came to depend on another field would shift these
// results.
Snapshot sizing(std::int64_t notional, std::int64_t maxOpen, std::int64_t step) {
    Snapshot s;
    s.tradeNotionalUSD = notional;
    s.maxOpenPositionsPerCard = maxOpen;
    s.scaleInStepPercent = step;
    return s;
}

}  // namespace

TEST(CapitalSectionTexts, WorkedSizingCases) {
    const Snapshot flat = sizing(1600, 3, 0);
    // With no step all three trades have the same size, so the card total is 3 × 1600 = 4800.
    EXPECT_EQ(maxDeployedOnOneCardUSD(flat), 4800);
    EXPECT_EQ(scaleInExplanationText(flat),
              "Each extra open trade on a card is sized the same as the first. Raise this to put "
              "more money into a card while its earlier trades are still open.");
    // Half of 7 is 3.5, and the formula counts 4 symbols: half a watchlist is rounded up. With no
    // step the text gives the size per trade, because one figure then describes every open trade.
    EXPECT_EQ(capitalLimitFormulaText(flat, 7),
              "Formula: $1600/trade × 3 open/card × 4 symbols (½ of 7-symbol watchlist)");

    const Snapshot five = sizing(1600, 3, 5);
    // The step compounds on the size before it: 1600, then 1680, then 1764, which add up to 5044.
    // A step taken from the first size alone would give 1760 for the third trade and 5040 in all.
    EXPECT_EQ(maxDeployedOnOneCardUSD(five), 5044);
    // The limit is the card total times the rounded half of the watchlist: 5044 × 4 = 20176.
    EXPECT_EQ(formulaCapitalLimitUSD(7, five), 20176);
    EXPECT_EQ(scaleInExplanationText(five),
              "Trade sizes while earlier trades on the card are still open: $1600 → $1680 → "
              "$1764. Sizing resets as trades close. Live, backtest, and capital cap all use the "
              "larger size.");
    // With a step the trades differ in size, so the text switches from the size per trade to the
    // card total and states the step next to the open count.
    EXPECT_EQ(capitalLimitFormulaText(five, 7),
              "Formula: $5044/card (3 open, +5% each) × 4 symbols (½ of 7-symbol watchlist)");

    // Doubling: each size twice the one before.
    const Snapshot doubling = sizing(1600, 3, 100);
    // The first argument is the number of trades already open on the card, so index 0 is the
    // unscaled notional and index 2 is the third trade.
    EXPECT_EQ(scaleInTradeSizeUSD(0, doubling), 1600);
    EXPECT_EQ(scaleInTradeSizeUSD(1, doubling), 3200);
    EXPECT_EQ(scaleInTradeSizeUSD(2, doubling), 6400);
    // The total is 1600 + 3200 + 6400 = 11200, the sum of the three sizes checked above.
    EXPECT_EQ(maxDeployedOnOneCardUSD(doubling), 11200);

    // One open trade: the step does not matter, the "/trade ×" form with a count of 1.
    const Snapshot single = sizing(1600, 1, 25);
    // The 25 % step applies from the second trade on, and a card limited to one trade has no
    // second.
    EXPECT_EQ(maxDeployedOnOneCardUSD(single), 1600);
    EXPECT_EQ(capitalLimitFormulaText(single, 10),
              "Formula: $1600/trade × 1 open/card × 5 symbols (½ of 10-symbol watchlist)");

    // An empty watchlist counts one symbol in the formula but shows its own size.
    EXPECT_EQ(capitalLimitFormulaText(flat, 0),
              "Formula: $1600/trade × 3 open/card × 1 symbols (½ of 0-symbol watchlist)");
}

TEST(CapitalSectionTexts, ScaleInSizesRoundHalfAwayAndIgnoreAStepOutsideItsRange) {
    // 1000 × 1.05^3 = 1157.625 → 1158; a negative step counts as none, one above 100 as 100.
    EXPECT_EQ(scaleInTradeSizeUSD(3, sizing(1000, 4, 5)), 1158);
    // Without the lower bound, −20 % would shrink the third trade to 1000 × 0.8 × 0.8 = 640
    // instead of leaving it at 1000.
    EXPECT_EQ(scaleInTradeSizeUSD(2, sizing(1000, 3, -20)), 1000);
    // The step of 250 is held at 100, so two doublings give 1000 × 2 × 2 = 4000.
    EXPECT_EQ(scaleInTradeSizeUSD(2, sizing(1000, 3, 250)), 4000);
    // The figure of a huge card stays an Int instead of overflowing.
    EXPECT_GT(maxDeployedOnOneCardUSD(sizing(25000, 1000000, 100)), 0);
}

// A card is one symbol on one timeframe, so the count is the number of symbols times the number of
// enabled timeframes that the sheet offers.
TEST(CapitalSectionTexts, PlannedCardsCountOnlyTheSelectableTimeframes) {
    Snapshot s;
    s.enabledGranularities = {"5m", "15m"};
    EXPECT_EQ(plannedCardCount(s, 10), 20);
    // "2h" is not among the selectable eight, so it adds no cards: the count stays at 2 × 10 = 20,
    // not 30.
    s.enabledGranularities = {"5m", "15m", "2h"};
    EXPECT_EQ(plannedCardCount(s, 10), 20);
    // An empty watchlist plans no cards at all. The capital formula differs here, since it counts
    // at least one symbol.
    EXPECT_EQ(plannedCardCount(s, 0), 0);
}

TEST(CapitalSectionTexts, BankrollHelpFollowsCompounding) {
    Snapshot s;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
    // rfind with a start position of 0 can match only at the very beginning, so a result of 0
    // means the text starts with this prefix. The two prefixes share their first sentence and part
    // at the word after it.
    EXPECT_EQ(startingBankrollHelpText(s).rfind("Each symbol×TF starts with this cash. New", 0),
              0u);
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::quarterly;
    EXPECT_EQ(startingBankrollHelpText(s).rfind("Each symbol×TF starts with this cash. Run All", 0),
              0u);
}

TEST(BacktestOnlyTexts, HistoryDepth) {
    // Whole multiples of twelve months read as years, with the singular for exactly one year.
    EXPECT_EQ(historyDepthText(12), "1 year");
    EXPECT_EQ(historyDepthText(24), "2 years");
    EXPECT_EQ(historyDepthText(120), "10 years");
    // 18 months is no whole number of years, so the text keeps the months rather than rounding to
    // 1 or 2 years.
    EXPECT_EQ(historyDepthText(18), "18 months");
}

TEST(BacktestOnlyTexts, AllocationTextCarriesTheAggression) {
    Snapshot s;
    // A value other than 100 shows that the text quotes the setting. The losses in the per-card
    // text stay at 100% whatever the aggression is.
    s.backtestCompoundingAggressionPercent = 75;
    s.backtestCompoundingAllocation = BacktestCompoundingAllocation::perCard;
    EXPECT_EQ(compoundingAllocationText(s),
              "Per card: cap still gets 75% of portfolio profits (losses 100%), but a card’s "
              "$/trade (and starting-bankroll cash, when on) only moves with that card’s own "
              "reinvested P/L. Other cards’ sizes stay put.");
    s.backtestCompoundingAllocation = BacktestCompoundingAllocation::sharedEqual;
    EXPECT_EQ(compoundingAllocationText(s).rfind("Shared (equal): 75% of period profits hits", 0),
              0u);
}

TEST(BacktestOnlyTexts, WorkedExamples) {
    // One row of settings with the full text it must give. The symbol count is kept apart from the
    // settings because it comes from the watchlist and is passed to the function as its own
    // argument.
    struct Case {
        std::int64_t aggression;
        BacktestCompoundingAllocation allocation;
        BacktestCompoundingPeriod period;
        BacktestCompoundTaxMode tax;
        std::int64_t notional;
        std::int64_t symbols;
        std::string text;
    };
    using A = BacktestCompoundingAllocation;
    using P = BacktestCompoundingPeriod;
    using T = BacktestCompoundTaxMode;
    // Every row assumes a profit of $5000. The reinvested part is that profit times the
    // aggression, and the step per trade is the reinvested part divided by the symbols and
    // rounded. For 75 % and 7 symbols: 3750 reinvested, 1250 withdrawn, 3750 ÷ 7 = 535.7 → 536, so
    // a trade goes from 1600 to 2136. The tax is taken on the whole profit, not on the reinvested
    // part: 23 % of 5000 is 1150.
    const Case cases[] = {
        {100, A::sharedEqual, P::monthly, T::off, 500, 30,
         "Example: +$5000 in a monthly period at 100% → cap +$5000 (withdraw $0 cash), every "
         "card’s trade $500 → $667 (+$167 = reinvested ÷ 30 symbols). A −$5000 month shrinks "
         "both at 100% (floored at minimums)."},
        {80, A::perCard, P::monthly, T::off, 1600, 30,
         "Example: if one card alone nets +$5000 at 80% → cap +$4000, that card’s trade $1600 → "
         "$1733; other cards unchanged. Losses on a card shrink only that card (100%)."},
        {75, A::sharedEqual, P::quarterly, T::off, 1600, 7,
         "Example: +$5000 in a quarterly period at 75% → cap +$3750 (withdraw $1250 cash), "
         "every card’s trade $1600 → $2136 (+$536 = reinvested ÷ 7 symbols). A −$5000 month "
         "shrinks both at 100% (floored at minimums)."},
        {100, A::sharedEqual, P::monthly, T::capitalGains, 500, 30,
         "Example: year nets +$5000 pretax. Monthly steps reinvest 100% (+$5000 to cap, "
         "+$167/trade on Shared; $0 cash). At year-end, tax ≈ $1150 (CG ~23%) is withdrawn "
         "from the cap — not from each trade size again. A −$5000 year pays no tax."},
        // The tax form whatever the allocation; an empty watchlist divides by one.
        {50, A::perCard, P::quarterly, T::businessIncome, 1600, 0,
         "Example: year nets +$5000 pretax. Monthly steps reinvest 50% (+$2500 to cap, "
         "+$2500/trade on Shared; $2500 cash). At year-end, tax ≈ $2300 (biz ~46%) is withdrawn "
         "from the cap — not from each trade size again. A −$5000 year pays no tax."},
        {100, A::sharedEqual, P::monthly, T::off, 1600, 0,
         "Example: +$5000 in a monthly period at 100% → cap +$5000 (withdraw $0 cash), every "
         "card’s trade $1600 → $6600 (+$5000 = reinvested ÷ 1 symbols). A −$5000 month shrinks "
         "both at 100% (floored at minimums)."},
        // Compounding off: the example speaks of the period the picker shows, monthly.
        {90, A::sharedEqual, P::off, T::off, 1000, 9,
         "Example: +$5000 in a monthly period at 90% → cap +$4500 (withdraw $500 cash), every "
         "card’s trade $1000 → $1500 (+$500 = reinvested ÷ 9 symbols). A −$5000 month shrinks "
         "both at 100% (floored at minimums)."},
    };
    for (const Case& c : cases) {
        // A new snapshot for each row keeps one row's tax mode or period from leaking into the
        // next.
        Snapshot s;
        s.backtestCompoundingAggressionPercent = c.aggression;
        s.backtestCompoundingAllocation = c.allocation;
        s.backtestCompoundingPeriod = c.period;
        s.backtestCompoundTaxMode = c.tax;
        s.tradeNotionalUSD = c.notional;
        EXPECT_EQ(compoundingExampleText(s, c.symbols), c.text);
    }
}

TEST(UniverseTexts, EnabledLineAndChipLabels) {
    Snapshot s;
    // The expected line runs from the longest timeframe to the shortest. The enabled timeframes
    // are held in a set of strings, which sorts "15m" before "1h" before "5m", so the text must
    // take its order from elsewhere.
    s.enabledGranularities = {"5m", "15m", "1h"};
    EXPECT_EQ(enabledTimeframesText(s), "1h / 60m, 15m, 5m");
    s.enabledGranularities = {"1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m"};
    EXPECT_EQ(enabledTimeframesText(s), "1h / 60m, 30m, 20m, 15m, 10m, 5m, 3m, 1m");
    // An enabled timeframe that the sheet has no chip for is left out of the line, without a stray
    // separator.
    s.enabledGranularities = {"2h", "5m"};
    EXPECT_EQ(enabledTimeframesText(s), "5m");
    s.enabledGranularities = {};
    EXPECT_EQ(enabledTimeframesText(s), "");
    // Of the two labels checked here, only the hour carries its length in minutes as well.
    EXPECT_EQ(timeframeChipLabel("1h"), "1h / 60m");
    EXPECT_EQ(timeframeChipLabel("30m"), "30m");
}
