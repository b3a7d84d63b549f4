// The settings sheet's draft bindings and the seed figures they write: seeds only on the
// change from off to on, the compounding switch and period, the aggression slider, the
// timeframe chips, and exactly one apply per write (none for a refused one).
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "editors/CapitalSectionFigures.h"
#include "editors/DraftBindings.h"
#include "editors/TradingSettingsDraft.h"
#include "platform/DefaultsStore.h"
#include "session/SymbolListStore.h"
#include "settings/TradingSettingsStore.h"
#include "support/fakes/RecordingDefaultsWriter.h"

using namespace quillex::editors;
using quillex::platform::DefaultsStore;
using quillex::session::SymbolListStore;
using quillex::settings::BacktestCompoundingPeriod;
using quillex::settings::TradingSettingsSnapshot;
using quillex::settings::TradingSettingsStore;
using quillex::testing::RecordingDefaultsWriter;
using Snapshot = TradingSettingsSnapshot;

namespace {

// The two ends of the 64-bit range go through the seed figures below as counts and amounts, where
// plain integer multiplication would overflow. The figures must come out at a range end instead.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// An open, unlocked sheet over in-memory defaults, with a watchlist of `symbolCount` tickers.
struct OpenSheet {
    // Member order matters here: each object takes references to the ones declared above it, so
    // the defaults come first, then the writer, the store, the sheet and last the spy. Destruction
    // runs in reverse, so the sheet goes before the store it writes to.
    DefaultsStore defaults{{}};
    RecordingDefaultsWriter writer{defaults};
    TradingSettingsStore store{writer, defaults};
    DefaultsStore watchlistDefaults{{}};
    RecordingDefaultsWriter watchlistWriter{watchlistDefaults};
    SymbolListStore symbols{{&watchlistWriter, &watchlistDefaults}};
    TradingSettingsDraft sheet{store, symbols, false};
    // One setting's signal is enough to count applies, because it fires once for each write of the
    // draft whichever setting the write changes, and also when the notional stays the same.
    QSignalSpy applies{&store, &TradingSettingsStore::tradeNotionalUSDChanged};

    // The store must hold `draft` before appear(), which takes the store's values as the sheet's
    // baseline. The recorders are cleared last, since both applySnapshot() and appear() notify; a
    // test then counts from zero.
    explicit OpenSheet(const Snapshot& draft = Snapshot(), std::size_t symbolCount = 7) {
        store.applySnapshot(draft);
        setSymbolCount(symbolCount);
        sheet.appear();
        writer.clear();
        applies.clear();
    }
    // A fatal ASSERT returns from its function and so needs one that returns void. A constructor
    // cannot hold it, which is why this check sits in a method.
    void setSymbolCount(std::size_t count) {
        std::vector<std::string> tickers;
        // Tickers have to be distinct for the count to hold. The last two letters count in base
        // 26: 0 gives AAA, 25 gives AAZ and 26 gives ABA.
        for (std::size_t i = 0; i < count; ++i)
            tickers.push_back(std::string("A") + static_cast<char>('A' + i / 26) +
                              static_cast<char>('A' + i % 26));
        symbols.replaceAll(tickers);
        // The sheet was built before the list was filled, so this also shows that it reads the
        // current watchlist and not the one at construction.
        ASSERT_EQ(sheet.symbolCount(), static_cast<std::int64_t>(count));
    }
};

Snapshot sized(std::int64_t notional, std::int64_t maxOpen, std::int64_t scaleIn = 0) {
    Snapshot s;
    s.tradeNotionalUSD = notional;
    s.maxOpenPositionsPerCard = maxOpen;
    s.scaleInStepPercent = scaleIn;
    return s;
}

}  // namespace

// The factor is the size of a full card in units of the first position, each further position
// being larger than the one before by the step. Three open at +100% give 1 + 2 + 4 = 7.
TEST(CapitalSectionFigures, FullCardFactorSumsTheScaleInTerms) {
    struct Case {
        std::int64_t maxOpen, step;
        double factor;
    };
    // Out-of-range input is pulled into range before summing: a count below 1 acts as 1, a
    // negative step as 0 and a step of 400 as 100, hence 7 again. Two open at +5% give 1 + 1.05 =
    // 2.05.
    const Case cases[] = {
        {3, 0, 3.0},   {3, 100, 7.0}, {1, 50, 1.0},  {0, 50, 1.0}, {kMin, 50, 1.0},
        {3, -10, 3.0}, {3, 400, 7.0}, {15, 0, 15.0}, {2, 5, 2.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxOpen) + " open, step " + std::to_string(c.step));
        EXPECT_DOUBLE_EQ(scaleInSizeMultiplier(c.maxOpen, c.step), c.factor);
    }
    // 1 + 1.05 + 1.1025 = 3.1525. The powers of 1.05 have no exact binary form, so this one is
    // compared with a tolerance.
    EXPECT_NEAR(scaleInSizeMultiplier(3, 5), 3.1525, 1e-12);
    // A huge count ends (the sum turns infinite) instead of looping through every Int.
    EXPECT_TRUE(std::isinf(scaleInSizeMultiplier(kMax, 1)));
    // With no step all terms are equal and the sum cannot reach infinity to end early, so the
    // result has to be the count itself, without a term-by-term loop.
    EXPECT_EQ(scaleInSizeMultiplier(kMax, 0), static_cast<double>(kMax));
}

// The limit is notional times factor times half the symbols, rounded up, held within 1,000 to
// 5,000,000. The bankroll is notional times count without the scale-in step, held within 100 to
// 250,000.
TEST(CapitalSectionFigures, SeedsStayInTheirSteppersRangesForAnyInput) {
    struct Case {
        const char* name;
        Snapshot draft;
        std::int64_t symbols, formula, bankroll;
    };
    // First row: 1,600 x 3.1525 = 5,044 for a full card, and 7 symbols count as 4 cards, so
    // 20,176; the bankroll is 1,600 x 3 = 4,800. In the last row infinity times zero is not a
    // number, and it must still end at the lower bounds.
    const Case cases[] = {
        {"1,600 / 3 open / +5% / 7 symbols", sized(1600, 3, 5), 7, 20176, 4800},
        {"100 / 1 open / 1 symbol", sized(100, 1), 1, 1000, 100},
        {"25,000 / 15 open / +100%", sized(25000, 15, 100), 7, 5000000, 250000},
        {"empty watchlist counts as one symbol", sized(1600, 2), 0, 3200, 3200},
        {"two symbols are half of one full card each", sized(1600, 2), 2, 3200, 3200},
        {"three symbols round up to two", sized(1600, 2), 3, 6400, 3200},
        {"largest notional and count", sized(kMax, kMax, 100), kMax, 5000000, 250000},
        {"negative notional", sized(-1600, 3), 7, 1000, 100},
        {"smallest notional", sized(kMin, 2), kMin, 1000, 100},
        {"infinite factor times nothing", sized(0, kMax, 1), 7, 1000, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formulaCapitalLimitUSD(c.symbols, c.draft), c.formula);
        EXPECT_EQ(matchedStartingBankrollUSD(c.draft), c.bankroll);
    }
}

TEST(DraftBindings, SwitchingTheBankrollOnSeedsTheMatchedAmount) {
    struct Case {
        std::int64_t maxOpen, notional, seeded;
    };
    // The third case reaches the cap: 15 x 25,000 = 375,000 is seeded as 250,000. The second lands
    // exactly on the minimum of 100.
    for (const auto& c :
         {Case{3, 1600, 4800}, Case{1, 100, 100}, Case{15, 25000, 250000}, Case{2, 1600, 3200}}) {
        SCOPED_TRACE(std::to_string(c.maxOpen) + " x " + std::to_string(c.notional));
        Snapshot draft = sized(c.notional, c.maxOpen);
        draft.perCardBankrollEnabled = false;
        // 777 matches none of the expected seeds, so an amount that was merely kept fails the
        // check.
        draft.perCardBankrollUSD = 777;
        OpenSheet s(draft);
        auto bankroll = perCardBankrollEnabledBinding(s.sheet);
        bankroll.set(true);
        EXPECT_EQ(s.store.perCardBankrollUSD(), c.seeded);
        EXPECT_TRUE(s.store.perCardBankrollEnabled());
        EXPECT_EQ(s.applies.count(), 1);  // seed and switch in one write
    }
}

TEST(DraftBindings, SwitchingTheCapitalLimitOnSeedsTheFormulaForTheWatchlist) {
    struct Case {
        const char* name;
        Snapshot draft;
        std::size_t symbols;
        std::int64_t seeded;
    };
    const Case cases[] = {
        {"1,600 / 3 open / +5% / 7 symbols", sized(1600, 3, 5), 7, 20176},
        {"100 / 1 / 1 symbol", sized(100, 1), 1, 1000},
        {"25,000 / 15 / +100%", sized(25000, 15, 100), 7, 5000000},
        {"empty watchlist: K 1", sized(1600, 2), 0, 3200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot draft = c.draft;
        // The switch has to start off, because a write of true over true seeds nothing.
        draft.capitalLimitEnabled = false;
        OpenSheet s(draft, c.symbols);
        capitalLimitEnabledBinding(s.sheet).set(true);
        EXPECT_EQ(s.store.capitalLimitUSD(), c.seeded);
        EXPECT_TRUE(s.store.capitalLimitEnabled());
        EXPECT_EQ(s.applies.count(), 1);
    }
}

// The amounts 42,000 and 900 stand for figures typed by the user. They differ from the seeds
// 20,176 and 4,800, so each step shows whether the amount was kept or replaced.
TEST(DraftBindings, SeedsOnlyFromOffToOn) {
    Snapshot draft = sized(1600, 3, 5);
    draft.capitalLimitEnabled = true;
    draft.capitalLimitUSD = 42000;
    draft.perCardBankrollEnabled = true;
    draft.perCardBankrollUSD = 900;
    OpenSheet s(draft, 7);
    auto cap = capitalLimitEnabledBinding(s.sheet);
    auto bankroll = perCardBankrollEnabledBinding(s.sheet);

    cap.set(true);  // already on: only the switch is written
    bankroll.set(true);
    EXPECT_EQ(s.store.capitalLimitUSD(), 42000);
    EXPECT_EQ(s.store.perCardBankrollUSD(), 900);
    cap.set(false);  // off keeps the amount
    bankroll.set(false);
    EXPECT_EQ(s.store.capitalLimitUSD(), 42000);
    EXPECT_EQ(s.store.perCardBankrollUSD(), 900);
    EXPECT_FALSE(cap.get());
    EXPECT_FALSE(bankroll.get());
    cap.set(true);  // on again: the formula replaces it
    bankroll.set(true);
    EXPECT_EQ(s.store.capitalLimitUSD(), 20176);
    EXPECT_EQ(s.store.perCardBankrollUSD(), 4800);
    // Two bindings written three times each: every write applies once, with or without a seed.
    EXPECT_EQ(s.applies.count(), 6);
}

// Switch and period are two views of one stored value, which has an extra state, off. The period
// view shows monthly in that state, so its control still has a choice to display.
TEST(DraftBindings, CompoundingSwitchWritesMonthlyOrOffAndThePeriodReadsMonthlyWhileOff) {
    OpenSheet s;
    auto enabled = compoundingEnabledBinding(s.sheet);
    auto period = compoundingPeriodBinding(s.sheet);
    ASSERT_EQ(s.store.backtestCompoundingPeriod(), BacktestCompoundingPeriod::off);
    EXPECT_FALSE(enabled.get());
    EXPECT_EQ(period.get(), BacktestCompoundingPeriod::monthly);

    // Choosing a period while compounding is off also turns it on, as there is no separate flag
    // that could stay off.
    period.set(BacktestCompoundingPeriod::quarterly);
    EXPECT_EQ(s.store.backtestCompoundingPeriod(), BacktestCompoundingPeriod::quarterly);
    EXPECT_TRUE(enabled.get());
    enabled.set(false);
    EXPECT_EQ(s.store.backtestCompoundingPeriod(), BacktestCompoundingPeriod::off);
    EXPECT_EQ(period.get(), BacktestCompoundingPeriod::monthly);
    enabled.set(true);  // back as monthly, not the quarterly chosen before
    EXPECT_EQ(s.store.backtestCompoundingPeriod(), BacktestCompoundingPeriod::monthly);
    EXPECT_EQ(s.applies.count(), 3);
}

// The slider value is rounded to a whole percent, then moved to the nearest multiple of 5 within
// 50 to 100. So 57.5 becomes 58 and then 60, while 62.4 becomes 62 and then 60.
TEST(DraftBindings, AggressionIsRoundedThenNormalised) {
    OpenSheet s;
    auto aggression = compoundingAggressionBinding(s.sheet);
    EXPECT_EQ(aggression.get(), 100.0);
    struct Case {
        double slider;
        std::int64_t stored;
    };
    // Huge and infinite values must be clamped while still floating point, since converting them
    // to an integer first is undefined behaviour in C++.
    const Case cases[] = {
        {52.4, 50},   {57.5, 60},   {62.4, 60},
        {97.6, 100},  {100.0, 100}, {0.0, 50},
        {-1e300, 50}, {1e300, 100}, {std::numeric_limits<double>::infinity(), 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slider);
        aggression.set(c.slider);
        EXPECT_EQ(s.store.backtestCompoundingAggressionPercent(), c.stored);
        EXPECT_EQ(aggression.get(), static_cast<double>(c.stored));
    }
    aggression.set(75.0);
    aggression.set(std::nan(""));  // keeps the current percent
    EXPECT_EQ(s.store.backtestCompoundingAggressionPercent(), 75);
    // Nine cases plus the two writes above make 11: the not-a-number write keeps the percent but
    // still applies.
    EXPECT_EQ(s.applies.count(), static_cast<int>(std::size(cases)) + 2);
}

TEST(DraftBindings, HundredAggressionStepsApplyHundredTimesAndPersistNothing) {
    OpenSheet s;
    auto aggression = compoundingAggressionBinding(s.sheet);
    // Runs through 50, 55 and so on to 100 again and again, as a drag would. Each step reaches the
    // store at once, with no merging of steps, and the defaults writer stays untouched.
    for (int i = 0; i < 100; ++i) aggression.set(50.0 + (i % 11) * 5.0);
    EXPECT_EQ(s.applies.count(), 100);
    EXPECT_EQ(s.writer.callCount(), 0u);
}

// At least one timeframe has to stay enabled. Switching the last one off leaves draft and store as
// they were, and the chip goes on reading as selected.
TEST(DraftBindings, TheLastTimeframeChipIsRefusedWithoutAnApply) {
    Snapshot draft;
    draft.enabledGranularities = {"5m"};
    OpenSheet s(draft);
    auto fiveMinutes = timeframeChipBinding(s.sheet, "5m");
    auto oneHour = timeframeChipBinding(s.sheet, "1h");

    fiveMinutes.set(false);
    EXPECT_EQ(s.applies.count(), 0);
    EXPECT_TRUE(fiveMinutes.get());
    EXPECT_EQ(s.sheet.draft(), draft);

    // With a second timeframe enabled, the same write that was refused above goes through.
    oneHour.set(true);
    EXPECT_EQ(s.store.enabledGranularities(), (std::set<std::string>{"1h", "5m"}));
    fiveMinutes.set(false);
    EXPECT_EQ(s.store.enabledGranularities(), (std::set<std::string>{"1h"}));
    EXPECT_FALSE(fiveMinutes.get());
    EXPECT_EQ(s.applies.count(), 2);
}

TEST(DraftBindings, AWriteOfTheSameValueAppliesOnce) {
    OpenSheet s;
    // A reference to the live draft, so each line below writes back the value the draft holds at
    // that moment.
    const auto& d = s.sheet.draft();
    draftIntBinding(s.sheet, &Snapshot::tradeNotionalUSD).set(d.tradeNotionalUSD);
    EXPECT_EQ(s.applies.count(), 1);
    draftBoolBinding(s.sheet, &Snapshot::volumeFilterEnabled).set(d.volumeFilterEnabled);
    EXPECT_EQ(s.applies.count(), 2);
    draftDoubleBinding(s.sheet, &Snapshot::longStopLossBase).set(d.longStopLossBase);
    EXPECT_EQ(s.applies.count(), 3);
    entrySpacingBinding(s.sheet).set(d.entrySpacing);
    minimumHoldBinding(s.sheet).set(d.minimumHold);
    brokerCashFloorBinding(s.sheet).set(d.restrictToBrokerCashEnabled);
    compoundingAllocationBinding(s.sheet).set(d.backtestCompoundingAllocation);
    compoundTaxModeBinding(s.sheet).set(d.backtestCompoundTaxMode);
    // 15m is already among the enabled timeframes, so this too changes nothing. Three counted
    // writes and these six make nine applies.
    timeframeChipBinding(s.sheet, "15m").set(true);
    EXPECT_EQ(s.applies.count(), 9);
    EXPECT_FALSE(s.sheet.isUnsaved());
    EXPECT_EQ(s.writer.callCount(), 0u);
}
