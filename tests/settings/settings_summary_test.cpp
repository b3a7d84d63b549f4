// The one-line settings summary and pattern-set names: exact bytes under any process locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "settings/SettingsSummary.h"
#include "settings/TradingSettingsConstants.h"

using namespace quillex::settings;

namespace {

// The option sizing appears twice in the hold form: once right after the expiry and once after the
// trade amount. Both come from the 6-month expiry.
const std::string kFactoryHold =
    "Longs only · hold until profit · expire 6 months · Ω≈3.5× · options β · max 2 open/card · "
    "$1600/trade · Ω≈3.5× · cap ~$50k · vol > 1.2×SMA20 · patterns all pro 5–21";
// The same preset with one flag off: expiry, options and sizing disappear, and the stop-loss and
// take-profit bases take their place.
const std::string kFactoryBracket =
    "Bracket SL/TP · longs only · L SL 13.00 / TP 13.00 · max 2 open/card · $1600/trade · "
    "cap ~$50k · vol > 1.2×SMA20 · patterns all pro 5–21";
// The cap is printed in whole thousands, so the 25050 passed below gives "~$25k".
const std::string kBestRun =
    "Bracket SL/TP · longs only · L SL 13.00 / TP 32.00 · no SL for 2 weeks · max 2 open/card · "
    "$1000/trade · scale-in +25% · entries ≥2 weeks apart · cap ~$25k · Monthly compound · shared "
    "· "
    "CG ~23% · vol > 1.2×SMA20 · hours 9:30–15:45 ET · patterns all pro 5–21";

TradingSettingsSnapshot bracketFactory() {
    auto s = factoryPreset();
    s.holdUntilProfit = false;
    return s;
}

// Switches the numeric locale for one scope and restores it.
class ScopedNumericLocale {
public:
    // With a null name setlocale only reports the current locale. The result is copied into a
    // string at once, because the next setlocale call may overwrite the buffer it points to.
    explicit ScopedNumericLocale(const char* name) : old_(std::setlocale(LC_NUMERIC, nullptr)) {
        ok_ = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    // The locale belongs to the whole process, so it must be put back even when a failed ASSERT
    // leaves the scope early; otherwise later tests would print decimal commas.
    ~ScopedNumericLocale() { std::setlocale(LC_NUMERIC, old_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

}  // namespace

TEST(SettingsSummary, ExampleLinesMatchByteForByteUnderAnyLocale) {
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        ScopedNumericLocale scoped(locale);
        ASSERT_TRUE(scoped.ok()) << "locale missing: scripts/setup.sh generates de_DE.UTF-8";
        char probe[16];
        // Shows that printf really follows the locale here. Without this check, a locale that
        // loads but keeps the decimal point would let the comparisons below pass without testing
        // anything.
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        if (std::string(locale) != "C") {
            ASSERT_EQ(std::string(probe), "1,5");  // the trap is armed
        }

        EXPECT_EQ(settingsSummaryLine(factoryPreset()), kFactoryHold);
        EXPECT_EQ(settingsSummaryLine(bracketFactory()), kFactoryBracket);
        EXPECT_EQ(settingsSummaryLine(bestRunPreset(MinimumHold::twoWeeks, 25050)), kBestRun);
    }
}

TEST(SettingsSummary, OptionalPartsOfBothForms) {
    struct Case {
        const char* name;
        // Applied to a fresh factory preset for each case, so a row lists just its differences and
        // cannot affect the next one.
        std::function<void(TradingSettingsSnapshot&)> edit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"hold form, shorts, 1-year expiry, bankroll, broker cash, hours, minimum hold",
         [](auto& s) {
             // With shorts allowed the hold form drops "Longs only" and says "no stop-loss"
             // instead.
             s.allowShorts = true;
             // Twelve months are written as "1 year", and the sizing falls from 3.5 to 2.5.
             s.holdExpiryMonths = 12;
             s.perCardBankrollEnabled = true;
             s.restrictToBrokerCashEnabled = true;
             s.tradingHoursEnabled = true;
             // Minutes after midnight: 1200 / 60 gives 20:00 and 240 / 60 gives 4:00, without a
             // leading zero. The start may be later than the end.
             s.tradingHoursStartMinutes = 1200;
             s.tradingHoursEndMinutes = 240;
             s.minimumHold = MinimumHold::oneDay;
             s.entrySpacing = EntrySpacing::quarter;
             s.scaleInStepPercent = 10;
             s.capitalLimitEnabled = false;
             s.volumeFilterEnabled = false;
             s.enabledPatterns = {5, 6, 7, 101, 103};
         },
         "Hold until profit · no stop-loss · expire 1 year · Ω≈2.5× · options β · max 2 open/card "
         "· "
         "$1600/trade · scale-in +10% · entries ≥1 quarter apart · no exits for 1 day · Ω≈2.5× · "
         "starting bankroll $3200 · IBKR cash floor · hours 20:00–4:00 ET · patterns pro 5–7 · "
         "hammer+morningStar"},
        {"hold form without expiry: no option parts, no bankroll",
         [](auto& s) {
             s.holdExpiryMonths = 0;
             // Switched on, yet absent from the expected line; the row above, with an expiry and
             // no capital limit, does show it.
             s.perCardBankrollEnabled = true;
             s.capitalLimitUSD = 2500;  // 2.5 → "%.0f" rounds to even
         },
         "Longs only · hold until profit · max 2 open/card · $1600/trade · cap ~$2k · "
         "vol > 1.2×SMA20 · patterns all pro 5–21"},
        {"hold form with an unchecked expiry of 4 months: sizing 1.0 only",
         [](auto& s) { s.holdExpiryMonths = 4; },
         "Longs only · hold until profit · max 2 open/card · $1600/trade · Ω≈1.0× · cap ~$50k · "
         "vol > 1.2×SMA20 · patterns all pro 5–21"},
        {"bracket form, shorts, time exit, quarterly per-card compounding with business tax",
         [](auto& s) {
             s.holdUntilProfit = false;
             s.allowShorts = true;
             s.timeBasedExitEnabled = true;
             s.timeExitCandles = 45;
             s.maxOpenPositionsPerCard = 1;
             s.scaleInStepPercent = 25;  // no scale-in with one position
             // Left out of the expected line as well: with one position per card there is no
             // second entry to space.
             s.entrySpacing = EntrySpacing::month;
             s.backtestCompoundingPeriod = BacktestCompoundingPeriod::quarterly;
             s.backtestCompoundingAllocation = BacktestCompoundingAllocation::perCard;
             s.backtestCompoundingAggressionPercent = 75;
             s.backtestCompoundTaxMode = BacktestCompoundTaxMode::businessIncome;
             // The double nearest to 0.85 lies slightly below it, so one decimal gives 0.8 and not
             // 0.9.
             s.volumeMultiplier = 0.85;
             s.restrictToBrokerCashEnabled = true;
             s.enabledPatterns = selectablePatternRawValues();
         },
         "Bracket SL/TP · long + short · L SL 13.00 / TP 13.00 · S SL 8.00 / TP 16.00 · "
         "time exit 45c · max 1 open/card · $1600/trade · cap ~$50k · IBKR cash floor · "
         "Quarterly compound · per-card · reinvest 75% · biz ~46% · vol > 0.8×SMA20 · "
         "patterns pro + traditional"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = factoryPreset();
        c.edit(s);
        EXPECT_EQ(settingsSummaryLine(s), c.expected);
    }
}

TEST(SettingsSummary, Pieces) {
    auto s = factoryPreset();
    EXPECT_FALSE(scaleInSummaryText(s));
    EXPECT_FALSE(entrySpacingSummaryText(s));
    EXPECT_EQ(minimumHoldSummarySuffix(s), "");
    // The sizing depends on the expiry: 3 months give 5.0, 6 give 3.5, 12 give 2.5, and the
    // unchecked 4 gives 1.0.
    EXPECT_EQ(optionSizingSummaryText(s), "Ω≈3.5×");
    s.holdExpiryMonths = 3;
    EXPECT_EQ(optionSizingSummaryText(s), "Ω≈5.0×");
    s.holdUntilProfit = false;
    EXPECT_FALSE(optionSizingSummaryText(s));
    s.entrySpacing = EntrySpacing::twoWeeks;
    EXPECT_EQ(entrySpacingSummaryText(s), "entries ≥2 weeks apart");
    s.maxOpenPositionsPerCard = 1;
    EXPECT_FALSE(entrySpacingSummaryText(s));
    s.minimumHold = MinimumHold::oneMonth;
    s.minimumHoldAllowsTakeProfit = true;
    // The suffix brings its own separator, so it can be appended directly and is empty when there
    // is no minimum hold. With take profit allowed it names just the stop-loss; the hold-form case
    // above reads "no exits".
    EXPECT_EQ(minimumHoldSummarySuffix(s), " · no SL for 1 month");
}

TEST(PatternNames, PresetNames) {
    std::set<std::int64_t> proPlusTester = proPatternRawValues();
    proPlusTester.insert(1);
    std::set<std::int64_t> proPlusEngulfing = proPatternRawValues();
    proPlusEngulfing.insert(102);
    std::set<std::int64_t> everything = selectablePatternRawValues();
    everything.insert(1);

    // Unknown values such as 999, 0 and 22 are ignored. The full pro set shows its range when it
    // stands alone, but becomes "all pro" once anything is added. The two full sets together have
    // a name of their own, which adding the tester pattern breaks up again.
    const std::vector<std::pair<std::set<std::int64_t>, std::string>> cases = {
        {{}, "none"},
        {{999, 0}, "none"},
        {{1}, "tester smoke only"},
        {{1, 999}, "tester smoke only"},
        {selectablePatternRawValues(), "pro + traditional"},
        {proPatternRawValues(), "all pro 5–21"},
        {traditionalPatternRawValues(), "traditional"},
        {{5, 6, 7, 101, 103}, "pro 5–7 · hammer+morningStar"},
        {proPlusTester, "all pro · tester"},
        {proPlusEngulfing, "all pro · engulfing"},
        {everything, "all pro · all traditional · tester"},
        {{104, 106, 1}, "harami+threeSoldiers · tester"},
        {{21, 9, 5, 6, 22}, "pro 5–6, 9, 21"},
    };
    for (const auto& [set, name] : cases) EXPECT_EQ(patternPresetName(set), name);
}

TEST(PatternNames, RangesText) {
    // The values are given in ascending order and are not filtered. Two neighbours already form a
    // range, so 5 and 6 give "5–6".
    const std::vector<std::pair<std::vector<std::int64_t>, std::string>> cases = {
        {{}, ""},
        {{5}, "5"},
        {{5, 6}, "5–6"},
        {{5, 6, 7, 9, 12, 13}, "5–7, 9, 12–13"},
        {{5, 7, 9}, "5, 7, 9"},
        {{20, 21, 101, 102}, "20–21, 101–102"},
    };
    for (const auto& [values, text] : cases) EXPECT_EQ(patternRangesText(values), text);
}

TEST(PatternNames, ConstantLists) {
    // Longest first. The order matters, because saved and displayed timeframes follow it.
    EXPECT_EQ(supportedGranularities(),
              (std::vector<std::string>{"1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m"}));
    EXPECT_EQ(proPatternRawValues().size(), 17u);
    EXPECT_EQ(*proPatternRawValues().begin(), 5);
    EXPECT_EQ(*proPatternRawValues().rbegin(), 21);
    EXPECT_EQ(traditionalPatternRawValues(),
              (std::set<std::int64_t>{101, 102, 103, 104, 105, 106}));
    // 17 pro patterns and 6 traditional ones make 23. The tester pattern 1 is not selectable, and
    // there is one more case name than there are selectable patterns.
    EXPECT_EQ(selectablePatternRawValues().size(), 23u);
    EXPECT_FALSE(selectablePatternRawValues().count(1));
    EXPECT_EQ(patternCaseNames().size(), 24u);
}
