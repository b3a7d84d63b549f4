// The settings sheet's header line in both grammars, its optional items, and the run-log line
// it must leave as it is.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "editors/SettingsSheetSummary.h"
#include "settings/MarketHours.h"
#include "settings/SettingsSummary.h"

using quillex::editors::summaryLine;
using namespace quillex::settings;

namespace {

// The settings of the two worked examples: bracket mode, longs only, 13 / 13, two open,
// $1600, weekly spacing, a $50k cap, the volume gate at 1.2, the pro patterns.
TradingSettingsSnapshot example(bool hold) {
    // The pattern selection is not set here, yet the expected lines end in "patterns all pro
    // 5–21". That item, like the trading hours, rests on the snapshot's defaults, so changing a
    // default changes the expected texts.
    TradingSettingsSnapshot s;
    s.holdUntilProfit = hold;
    s.allowShorts = false;
    s.longStopLossBase = 13.0;
    s.longTakeProfitBase = 13.0;
    s.timeBasedExitEnabled = false;
    s.minimumHold = MinimumHold::off;
    s.maxOpenPositionsPerCard = 2;
    s.tradeNotionalUSD = 1600;
    s.scaleInStepPercent = 0;
    // Weekly spacing produces no item in the worked examples, although two open trades are
    // allowed. The quarter cases further down show the item that a longer spacing adds.
    s.entrySpacing = EntrySpacing::week;
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 50000;
    s.restrictToBrokerCashEnabled = false;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
    s.volumeFilterEnabled = true;
    s.volumeMultiplier = 1.2;
    s.tradingHoursEnabled = false;
    s.perCardBankrollEnabled = false;
    // Apart from the hold flag, this is the only field that differs between the two examples. The
    // 12 months give "expire 1 year", and the bracket example has no tenor.
    s.holdExpiryMonths = hold ? 12 : 0;
    return s;
}

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    // The search resumes one byte after the last match, so overlapping matches would count as
    // well. The text is UTF-8, but a whole sequence such as "Ω≈" can match only at the start of a
    // character.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(SettingsSheetSummary, TheWorkedExamplesVerbatim) {
    // In bracket mode the mode comes first and the stop-loss and take-profit bases are printed
    // with two decimals, so 13.0 reads 13.00.
    EXPECT_EQ(summaryLine(example(false)),
              "Bracket SL/TP · longs only · L SL 13.00 / TP 13.00 · max 2 open/card · "
              "$1600/trade · cap ~$50k · vol > 1.2×SMA20 · patterns all pro 5–21");
    // In hold mode the direction leads the line and takes the capital letter, and the stop-loss
    // and take-profit bases are not shown.
    EXPECT_EQ(summaryLine(example(true)),
              "Longs only · hold until profit · expire 1 year · Ω≈2.5× · options β · max 2 "
              "open/card · $1600/trade · cap ~$50k · vol > 1.2×SMA20 · patterns all pro 5–21");
}

TEST(SettingsSheetSummary, OptionalItemsInBothGrammars) {
    using Edit = std::function<void(TradingSettingsSnapshot&)>;
    // One row takes a worked example, changes a few fields and gives the full line. The flag picks
    // the example to start from, and with it the grammar.
    struct Case {
        const char* name;
        bool hold;
        Edit edit;
        std::string line;
    };
    // Optional items appear between the trade size and the volume gate, so most rows can be built
    // from a head, the items under test and this tail. Rows that change something inside the head
    // spell the line out.
    const std::string tail = " · vol > 1.2×SMA20 · patterns all pro 5–21";
    const std::string bracketHead =
        "Bracket SL/TP · longs only · L SL 13.00 / TP 13.00 · max 2 open/card · $1600/trade";
    const std::string holdHead =
        "Longs only · hold until profit · expire 1 year · Ω≈2.5× · options β · max 2 open/card "
        "· $1600/trade";
    const Case cases[] = {
        {"monthly, shared, full reinvest, no tax", false,
         [](auto& s) { s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly; },
         bracketHead + " · cap ~$50k · Monthly compound · shared (backtest)" + tail},
        {"reinvest 80 with capital-gains tax", false,
         [](auto& s) {
             // An aggression below 100 adds the "reinvest" item and a tax mode adds its rate. The
             // "(backtest)" mark of the row above appears only when neither of them follows the
             // allocation.
             s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
             s.backtestCompoundingAggressionPercent = 80;
             s.backtestCompoundTaxMode = BacktestCompoundTaxMode::capitalGains;
         },
         bracketHead + " · cap ~$50k · Monthly compound · shared · reinvest 80% · CG ~23%" + tail},
        {"quarterly per card, business tax", false,
         [](auto& s) {
             // The aggression is left at its default, so no "reinvest" item is expected even
             // though a tax item is.
             s.backtestCompoundingPeriod = BacktestCompoundingPeriod::quarterly;
             s.backtestCompoundingAllocation = BacktestCompoundingAllocation::perCard;
             s.backtestCompoundTaxMode = BacktestCompoundTaxMode::businessIncome;
         },
         bracketHead + " · cap ~$50k · Quarterly compound · per-card · biz ~46%" + tail},
        {"hold form carries the compounding text and one option factor", true,
         [](auto& s) {
             // In hold mode the bankroll item goes before the cap, while the broker's cash floor
             // and the compounding text follow it. The tenor of 12 months comes from the example
             // and is what lets the bankroll item appear.
             s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
             s.perCardBankrollEnabled = true;
             s.perCardBankrollUSD = 3200;
             s.restrictToBrokerCashEnabled = true;
         },
         holdHead +
             " · starting bankroll $3200 · cap ~$50k · IBKR cash floor · Monthly compound · "
             "shared (backtest)" +
             tail},
        {"six-month tenor, shorts, scale-in, spacing, minimum hold", true,
         [](auto& s) {
             // Allowing shorts removes the "longs only" item from the hold form, so "Hold until
             // profit" now opens the line and takes the capital. The "no stop-loss" item appears
             // as well.
             s.allowShorts = true;
             s.holdExpiryMonths = 6;
             s.scaleInStepPercent = 25;
             s.entrySpacing = EntrySpacing::quarter;
             s.minimumHold = MinimumHold::twoWeeks;
             s.minimumHoldAllowsTakeProfit = true;
         },
         "Hold until profit · no stop-loss · expire 6 months · Ω≈3.5× · options β · max 2 "
         "open/card · $1600/trade · scale-in +25% · entries ≥1 quarter apart · no SL for 2 "
         "weeks · cap ~$50k" +
             tail},
        {"bankroll only with a tenor", true,
         [](auto& s) {
             // Without a tenor the expiry, the option factor and the options mark all go, and the
             // enabled bankroll stays out of the line too.
             s.holdExpiryMonths = 0;
             s.perCardBankrollEnabled = true;
         },
         "Longs only · hold until profit · max 2 open/card · $1600/trade · cap ~$50k" + tail},
        {"no bankroll item in bracket mode", false,
         [](auto& s) { s.perCardBankrollEnabled = true; }, bracketHead + " · cap ~$50k" + tail},
        {"one open hides scale-in and spacing", false,
         [](auto& s) {
             // Scaling in and spacing concern a second trade on a card. With one open trade
             // allowed there is none, so both settings are left out although they hold values.
             s.maxOpenPositionsPerCard = 1;
             s.scaleInStepPercent = 50;
             s.entrySpacing = EntrySpacing::month;
         },
         "Bracket SL/TP · longs only · L SL 13.00 / TP 13.00 · max 1 open/card · $1600/trade · "
         "cap ~$50k" +
             tail},
        {"quarter spacing, shorts, time exit, hours", false,
         [](auto& s) {
             s.entrySpacing = EntrySpacing::quarter;
             s.allowShorts = true;
             s.shortStopLossBase = 8.0;
             s.shortTakeProfitBase = 16.5;
             s.timeBasedExitEnabled = true;
             s.timeExitCandles = 30;
             // The range itself is not set, so the row expects the default of 570 to 945. The
             // label is built with the shared function, which keeps the test independent of how
             // times are written.
             s.tradingHoursEnabled = true;
         },
         "Bracket SL/TP · long + short · L SL 13.00 / TP 13.00 · S SL 8.00 / TP 16.50 · time "
         "exit 30c · max 2 open/card · $1600/trade · entries ≥1 quarter apart · cap ~$50k · "
         "vol > 1.2×SMA20 · hours " +
             tradingHoursRangeLabel(570, 945) + " · patterns all pro 5–21"},
        {"largest cap and notional, no grouping", false,
         [](auto& s) {
             // The cap is always shown in thousands, even for five million: $5000k. Neither amount
             // gets a thousands separator.
             s.capitalLimitUSD = 5000000;
             s.tradeNotionalUSD = 25000;
         },
         "Bracket SL/TP · longs only · L SL 13.00 / TP 13.00 · max 2 open/card · $25000/trade · "
         "cap ~$5000k" +
             tail},
    };
    for (const auto& c : cases) {
        // A failure inside the loop then names its row, which the long expected strings alone
        // would make hard to find.
        SCOPED_TRACE(c.name);
        auto s = example(c.hold);
        c.edit(s);
        EXPECT_EQ(summaryLine(s), c.line);
    }
}

TEST(SettingsSheetSummary, TheRunLogLineKeepsItsOwnForm) {
    auto s = example(true);
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
    // In hold mode with compounding on, the sheet shows the option factor once and names the
    // compounding. The run log shows the factor twice and leaves the compounding out, and both
    // forms are meant to stay as they are.
    EXPECT_EQ(occurrences(summaryLine(s), "Ω≈"), 1);
    EXPECT_EQ(occurrences(settingsSummaryLine(s), "Ω≈"), 2);
    EXPECT_EQ(occurrences(settingsSummaryLine(s), "compound"), 0);
    // In bracket mode the two differ only by the sheet's " (backtest)".
    auto b = example(false);
    b.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
    std::string landed = settingsSummaryLine(b);
    // The 6 is the length of "shared", so the mark lands directly after that word. If the word
    // were absent, the position would wrap round to the start of the line and the comparison below
    // would fail.
    landed.insert(landed.find("shared") + 6, " (backtest)");
    EXPECT_EQ(summaryLine(b), landed);
}
