// The compounding state: steps at period ends and year ends, the cap in force, single-card
// periods, its JSON forms and the period keys in the user's zone (America/Los_Angeles here).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "CapitalTestFixtures.h"
#include "capital/BacktestCompoundingState.h"
#include "capital/CompoundingJson.h"
#include "capital/CompoundingPeriodKey.h"
#include "platform/LocalCalendar.h"

using namespace quillex::capital;
using quillex::platform::LocalCalendar;
using quillex::settings::BacktestCompoundingAllocation;
using quillex::settings::BacktestCompoundingPeriod;
using quillex::settings::BacktestCompoundTaxMode;
using quillex::settings::TradingSettingsSnapshot;
using CardAmount = BacktestCompoundingState::CardAmount;
using quillex::capital::fixtures::local;
using quillex::capital::fixtures::useZone;

namespace {

// The defaults give a 50000 cap and 1600 notional with monthly periods, and the expected figures
// below are worked out from these. Tests that need other amounts overwrite the fields before
// beginRun.
TradingSettingsSnapshot settingsWith(
    int aggression = 100, BacktestCompoundTaxMode tax = BacktestCompoundTaxMode::off,
    BacktestCompoundingAllocation allocation = BacktestCompoundingAllocation::sharedEqual) {
    TradingSettingsSnapshot s;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
    s.backtestCompoundingAggressionPercent = aggression;
    s.backtestCompoundTaxMode = tax;
    s.backtestCompoundingAllocation = allocation;
    s.tradeNotionalUSD = 1600;
    s.capitalLimitUSD = 50000;
    return s;
}

// figures stands before state because members are built in declaration order and state is
// constructed from it. The fixture lets a test read the published figures directly and compare
// them with what state reports. The zone is set again for each test, since other tests in the
// program switch it.
struct StateFixture : ::testing::Test {
    void SetUp() override { useZone("America/Los_Angeles"); }
    quillex::settings::BacktestCompoundingState figures;
    BacktestCompoundingState state{figures};
};

using CompoundingState = StateFixture;

TEST_F(CompoundingState, NewInstanceAndBeginRunPublishTheStartingFigures) {
    // These hold before beginRun has seen any settings, so a reader of the figures finds usable
    // amounts even when no run has started.
    EXPECT_EQ(figures.capitalLimitUSD.load(), 50000);
    EXPECT_EQ(figures.tradeNotionalUSD.load(), 1600);
    EXPECT_FALSE(figures.runActive.load());
    auto s = settingsWith();
    s.capitalLimitUSD = 20000;
    s.tradeNotionalUSD = 900;
    state.beginRun(s);
    EXPECT_TRUE(figures.runActive.load());
    EXPECT_EQ(figures.capitalLimitUSD.load(), 20000);
    EXPECT_EQ(figures.tradeNotionalUSD.load(), 900);
    EXPECT_EQ(state.initialCapitalLimitUSD(), 20000);
    ASSERT_EQ(state.capSteps().size(), 1u);
    // The list opens with the starting amounts at kDistantPast and zeros for the money moved. The
    // fields run: time, cap, notional, profit reinvested, after-tax amount, tax, cash withdrawn.
    EXPECT_EQ(state.capSteps()[0], (CompoundCapStep{kDistantPast, 20000, 900, 0, 0, 0, 0}));
    // A run without steps: an empty list in the snapshot.
    const auto snap = state.snapshot(s);
    // The starting entry is left out of the snapshot and out of the step count, so capSteps is one
    // longer than both.
    EXPECT_TRUE(snap.steps.empty());
    EXPECT_EQ(snap.compoundStepCount, 0);
    state.endRun();
    EXPECT_FALSE(figures.runActive.load());
}

// The profit kept is rounded to whole dollars and added to the cap, then split over the symbols
// for the notional. With 50 percent, 1234.4 becomes 617.2, so 617 is added and 617 withdrawn. A
// loss ignores the percentage: -800 over 4 symbols takes 800 from the cap and 200 from the
// notional.
TEST_F(CompoundingState, PeriodResultsRoundAndClamp) {
    struct Case {
        const char* name;
        int aggression;
        std::int64_t symbols;
        std::int64_t cap, notional;
        double profit;
        std::int64_t wantCap, wantNotional;
        // An empty value means that the booking must leave both amounts alone and add no step, as
        // with 0.4, which rounds to 0, or with a profit that is not a number.
        std::optional<CompoundCapStep> wantStep;  // timestamp 1000
    };
    // Clamping changes the resulting amounts but not the recorded profit. In "cap floor", 1200 -
    // 500 = 700 is raised to 1000 while the step still says -500. A half dollar per symbol rounds
    // away from zero: -500 / 1000 turns 1600 into 1599, and 500 / 1000 turns it into 1601.
    const Case cases[] = {
        {"keep all", 100, 1, 50000, 1600, 1234.4, 51234, 2834,
         CompoundCapStep{1000, 51234, 2834, 1234, 1234, 0, 0}},
        {"keep half", 50, 1, 50000, 1600, 1234.4, 50617, 2217,
         CompoundCapStep{1000, 50617, 2217, 617, 617, 0, 617}},
        {"loss whole", 50, 4, 50000, 1600, -800, 49200, 1400,
         CompoundCapStep{1000, 49200, 1400, -800, -800, 0, 0}},
        {"cap floor", 100, 1000, 1200, 1600, -500, 1000, 1599,
         CompoundCapStep{1000, 1000, 1599, -500, -500, 0, 0}},
        {"cap ceiling", 100, 1000, 4'999'900, 1600, 500, 5'000'000, 1601,
         CompoundCapStep{1000, 5'000'000, 1601, 500, 500, 0, 0}},
        {"notional ceiling", 100, 1, 50000, 24'990, 50, 50050, 25'000,
         CompoundCapStep{1000, 50050, 25'000, 50, 50, 0, 0}},
        {"notional floor", 100, 1, 50000, 120, -50, 49950, 100,
         CompoundCapStep{1000, 49950, 100, -50, -50, 0, 0}},
        {"no symbols", 100, 0, 50000, 1600, 1234.4, 50000, 1600, std::nullopt},
        {"rounds to nothing", 100, 1, 50000, 1600, 0.4, 50000, 1600, std::nullopt},
        {"not a number", 100, 1, 50000, 1600, std::nan(""), 50000, 1600, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = settingsWith(c.aggression);
        s.capitalLimitUSD = c.cap;
        s.tradeNotionalUSD = c.notional;
        // All cases share one state, so each begins a new run. That drops the step of the case
        // before, and the count of 1 below depends on it.
        state.beginRun(s);
        // The empty braces stand for per-card amounts, which sharedEqual does not need. The next
        // arguments are the number of symbols, the step's time, the tax year and the profit.
        state.reinvestPeriodResult(s, {}, c.symbols, 1000, 2024, c.profit);
        EXPECT_EQ(state.capitalLimitUSD(), c.wantCap);
        EXPECT_EQ(state.tradeNotionalUSD(), c.wantNotional);
        const auto steps = state.snapshot(s).steps;
        if (c.wantStep) {
            ASSERT_EQ(steps.size(), 1u);
            EXPECT_EQ(steps[0], *c.wantStep);
            EXPECT_EQ(state.compoundStepCount(), 1);
        } else {
            EXPECT_TRUE(steps.empty());
            EXPECT_EQ(state.compoundStepCount(), 0);
        }
    }
    auto s = settingsWith(50);
    state.beginRun(s);
    state.reinvestPeriodResult(s, {}, 1, 1000, 2024, 1234.4);
    // The running totals keep the cents that the steps lose: half of 1234.4 is 617.2 on both
    // sides, while the after-tax total adds up the whole dollars of the steps. The year's pretax
    // figure takes the full 1234.4, including the withdrawn half.
    EXPECT_DOUBLE_EQ(state.totalProfitReinvested(), 617.2);
    EXPECT_DOUBLE_EQ(state.totalCashWithdrawn(), 617.2);
    EXPECT_EQ(state.totalAfterTaxReinvested(), 617);
    EXPECT_DOUBLE_EQ(state.calendarYearNetPretax(), 1234.4);
    EXPECT_EQ(state.activeCalendarYear(), 2024);
}

// Tax is settled by the first booking that carries a later year, before that booking's own profit
// is added. A charge that rounds to 0 dollars leaves no step and adds nothing to the tax total.
TEST_F(CompoundingState, YearEndTaxAtTheNextYearsFirstBooking) {
    auto s = settingsWith(100, BacktestCompoundTaxMode::capitalGains);
    // 2.17 × 0.23 = 0.4991: below half a dollar, nothing is charged.
    state.beginRun(s);
    state.reinvestPeriodResult(s, {}, 1, 100, 2023, 2.17);
    state.reinvestPeriodResult(s, {}, 1, 200, 2024, 10);
    EXPECT_EQ(state.totalTaxPaid(), 0);
    EXPECT_EQ(state.compoundStepCount(), 2);
    // 2.18 × 0.23 = 0.5014: a step of 1 dollar, timestamped at the next year's booking.
    state.beginRun(s);
    state.reinvestPeriodResult(s, {}, 1, 100, 2023, 2.18);
    state.reinvestPeriodResult(s, {}, 1, 200, 2024, 10);
    const auto steps = state.snapshot(s).steps;
    ASSERT_EQ(steps.size(), 3u);
    // The 2023 profit of 2.18 adds 2, giving 50002 and 1602. The 2024 booking first takes the tax
    // of 1, giving 50001 and 1601, and then adds its own 10 as the third step. A tax step has 0 as
    // profit and the negative tax as its after-tax amount.
    EXPECT_EQ(steps[1], (CompoundCapStep{200, 50001, 1601, 0, -1, 1, 0}));
    // The total keeps the exact 0.5014 although the step moved a whole dollar, so the sum of the
    // steps' tax can differ from this total.
    EXPECT_DOUBLE_EQ(state.totalTaxPaid(), 2.18 * 0.23);
    EXPECT_EQ(state.calendarYearNetPretax(), 10);
    // A loss year charges nothing and does not carry into the next one.
    state.beginRun(s);
    state.reinvestPeriodResult(s, {}, 1, 100, 2023, -500);
    state.reinvestPeriodResult(s, {}, 1, 200, 2024, 100);
    EXPECT_EQ(state.calendarYearNetPretax(), 100);
    // closeTaxYear settles the year that is still open when no later booking will do it. The tax
    // is 23 percent of the 100 earned in 2024. Had the loss been carried over, the year would
    // stand at -400 and nothing would be due.
    EXPECT_EQ(state.closeTaxYear(s, 300, 1), 23);
    EXPECT_EQ(state.calendarYearNetPretax(), 0);
    // From 50000 and 1600, the loss gives 49500 and 1100, the profit 49600 and 1200, and the tax
    // of 23 gives 49577 and 1177.
    EXPECT_EQ(state.snapshot(s).steps.back(), (CompoundCapStep{300, 49577, 1177, 0, -23, 23, 0}));
    // Business income takes 0.46; tax off takes nothing.
    auto business = settingsWith(100, BacktestCompoundTaxMode::businessIncome);
    state.beginRun(business);
    EXPECT_DOUBLE_EQ(state.chargeYearEndTax(business, 1, 1, 100), 46);
    // The tax mode is read from the settings passed in, not from those the run began with: this
    // run started with businessIncome and still charges 0 here.
    EXPECT_EQ(state.chargeYearEndTax(settingsWith(), 1, 1, 100), 0);
}

// Under perCard each card grows by its own profit, and the shared notional becomes the average of
// the entries. Amounts refer to cards by number, so cardNumber has to return the same number for a
// name each time it is asked.
TEST_F(CompoundingState, PerCardNotionals) {
    auto s =
        settingsWith(100, BacktestCompoundTaxMode::off, BacktestCompoundingAllocation::perCard);
    state.beginRun(s);
    const std::uint32_t a = state.cardNumber("AAPL_5m");
    const std::uint32_t b = state.cardNumber("MSFT_5m");
    EXPECT_EQ(state.cardNumber("AAPL_5m"), a);
    // Each first entry starts from the starting notional: 1600 + 1, 1600 + 2.
    const CardAmount amounts[] = {{a, 1}, {b, 2}};
    state.reinvestPeriodResult(s, amounts, 1, 100, 2024, 3);
    EXPECT_EQ(state.cardNotionals(),
              (std::map<std::string, std::int64_t>{{"AAPL_5m", 1601}, {"MSFT_5m", 1602}}));
    EXPECT_EQ(state.tradeNotionalUSD(), 1601);  // (1601 + 1602) / 2, remainder dropped
    EXPECT_EQ(state.tradeNotionalForCard(s, "MSFT_5m"), 1602);
    // A card without an entry trades at the average; its own first entry still starts at 1600.
    EXPECT_EQ(state.tradeNotionalForCard(s, "TSLA_5m"), 1601);
    // An empty card name is treated like a card without an entry and gets the average.
    EXPECT_EQ(state.tradeNotionalForCard(s, ""), 1601);
    // Asking for the notional of TSLA_5m above created no entry. If it had stored the average,
    // this booking would end at 1601 + 10 = 1611 instead of 1610.
    const CardAmount third[] = {{state.cardNumber("TSLA_5m"), 10}};
    state.reinvestPeriodResult(s, third, 1, 200, 2024, 10);
    EXPECT_EQ(state.cardNotionals().at("TSLA_5m"), 1610);
    // Without per-card amounts the share moves every entry, then the average.
    state.applyCapStep(s, {}, 1, 300, 30, 30, 0, 0);
    EXPECT_EQ(state.cardNotionals(), (std::map<std::string, std::int64_t>{
                                         {"AAPL_5m", 1631}, {"MSFT_5m", 1632}, {"TSLA_5m", 1640}}));
    // (1631 + 1632 + 1640) / 3 = 1634.33, cut to 1634.
    EXPECT_EQ(state.tradeNotionalUSD(), 1634);
    // Under sharedEqual a card never has an entry of its own.
    EXPECT_EQ(state.tradeNotionalForCard(settingsWith(), "MSFT_5m"), 1634);
}

TEST_F(CompoundingState, CapitalLimitAtTakesTheLastStepAtOrBeforeTheTime) {
    auto s = settingsWith();
    state.beginRun(s);
    // This time lies before kDistantPast itself, so no step is at or before it. The starting cap
    // is the answer then too.
    EXPECT_EQ(state.capitalLimitAt(s, -1e12), 50000);
    state.reinvestPeriodResult(s, {}, 1, 100, 2024, 1000);
    // Two bookings at the same time leave two steps, 52000 and then 53000. Both stay in the list,
    // and a lookup at 200 has to pass over the first of them.
    state.reinvestPeriodResult(s, {}, 1, 200, 2024, 1000);
    state.reinvestPeriodResult(s, {}, 1, 200, 2024, 1000);
    EXPECT_EQ(state.capitalLimitAt(s, 99.5), 50000);
    EXPECT_EQ(state.capitalLimitAt(s, 100), 51000);
    EXPECT_EQ(state.capitalLimitAt(s, 199), 51000);
    EXPECT_EQ(state.capitalLimitAt(s, 200), 53000);  // the last of equal times
    EXPECT_EQ(state.capitalLimitAt(s, 1e12), 53000);
    auto off = s;
    off.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
    off.capitalLimitUSD = 7000;
    // With compounding off the steps are ignored and the limit in the given settings applies. By
    // the steps, the cap at 150 would be 51000.
    EXPECT_EQ(state.capitalLimitAt(off, 150), 7000);
}

// The realised profit passed in is a running total, so a step books its growth since the last
// period end. The first call of a run just notes the period. A call that is turned away must leave
// the period key as it was, or the later valid call for the same month would find nothing to book.
TEST_F(CompoundingState, CardPeriodsStepAtANewMonthsFirstCandle) {
    auto s = settingsWith();
    state.beginRun(s);
    const double jan5 = local(2024, 1, 5, 9, 30);
    const double jan31 = local(2024, 1, 31, 15, 55);
    const double feb1 = local(2024, 2, 1, 9, 30);
    const double mar1 = local(2024, 3, 1, 9, 30);
    state.advanceCardPeriod(s, jan5, 1, 0, false);
    EXPECT_EQ(state.cardActivePeriodKey(), "2024-01");
    state.advanceCardPeriod(s, jan31, 1, 250, false);  // inside the period: nothing
    EXPECT_EQ(state.compoundStepCount(), 0);
    state.advanceCardPeriod(s, feb1, 1, 300, true);  // Run All runs: nothing
    EXPECT_EQ(state.compoundStepCount(), 0);
    EXPECT_EQ(state.cardActivePeriodKey(), "2024-01");
    state.advanceCardPeriod(s, feb1, 0, 300, false);  // no symbols: nothing
    EXPECT_EQ(state.cardActivePeriodKey(), "2024-01");
    state.advanceCardPeriod(s, feb1, 2, 300, false);
    ASSERT_EQ(state.capSteps().size(), 2u);
    // The whole 300 is booked, including the 250 already seen on 31 January, because that candle
    // left the last total at 0. Over 2 symbols this is 150 each, so the notional goes from 1600 to
    // 1750. The step carries the time of the February candle.
    EXPECT_EQ(state.capSteps()[1], (CompoundCapStep{feb1, 50300, 1750, 300, 300, 0, 0}));
    EXPECT_EQ(state.cardRealizedAtLastPeriodEnd(), 300);
    EXPECT_EQ(state.cardActivePeriodKey(), "2024-02");
    // A month without new realised profit: no step, the marker still moves.
    state.advanceCardPeriod(s, mar1, 2, 300, false);
    EXPECT_EQ(state.compoundStepCount(), 1);
    EXPECT_EQ(state.cardActivePeriodKey(), "2024-03");
    // Not running: nothing at all.
    state.endRun();
    state.advanceCardPeriod(s, local(2024, 4, 1, 9, 30), 2, 900, false);
    EXPECT_EQ(state.cardActivePeriodKey(), "2024-03");
    // A replay during Run All leaves the state alone; outside it starts a run.
    state.prepareCardReplay(s, true);
    EXPECT_FALSE(state.runActive());
    state.prepareCardReplay(s, false);
    EXPECT_TRUE(state.runActive());
    // The new run has no period yet. A key left at March would make the first candle of a replay
    // starting in January look like a change of period.
    EXPECT_EQ(state.cardActivePeriodKey(), std::nullopt);
}

// Keys and spans follow local time, so one instant can belong to different months in different
// zones. The zone is process-wide state, which is why the order of the useZone calls in this test
// matters.
TEST(CompoundingPeriodKey, FollowsTheUsersZone) {
    useZone("America/Los_Angeles");
    const double newYearsEve = local(2023, 12, 31, 23, 30);  // 2024-01-01 07:30 UTC
    EXPECT_EQ(compoundingPeriodKey(newYearsEve, BacktestCompoundingPeriod::monthly), "2023-12");
    EXPECT_EQ(compoundingPeriodKey(newYearsEve, BacktestCompoundingPeriod::quarterly), "2023-Q4");
    // Without a period there is no key, and the result is an empty text rather than an error.
    EXPECT_EQ(compoundingPeriodKey(newYearsEve, BacktestCompoundingPeriod::off), "");
    EXPECT_EQ(
        compoundingPeriodKey(local(2024, 11, 15, 12, 0), BacktestCompoundingPeriod::quarterly),
        "2024-Q4");
    EXPECT_EQ(compoundingPeriodKey(local(2024, 3, 1, 0, 0), BacktestCompoundingPeriod::monthly),
              "2024-03");
    EXPECT_EQ(compoundingPeriodKey(local(2024, 2, 29, 23, 59), BacktestCompoundingPeriod::monthly),
              "2024-02");
    // Around the change to daylight time (10 March 2024, 02:00 → 03:00) and back (3 November).
    for (const double t : {local(2024, 3, 10, 1, 59), local(2024, 3, 10, 3, 0),
                           local(2024, 11, 3, 1, 30), local(2024, 11, 3, 1, 30) + 3600})
        EXPECT_EQ(compoundingPeriodKey(t, BacktestCompoundingPeriod::quarterly).substr(0, 4),
                  "2024");
    // The span ends where the next month's first local instant begins.
    const auto march =
        compoundingPeriodSpan(local(2024, 3, 20, 12, 0), BacktestCompoundingPeriod::monthly);
    // The start belongs to the span and the end is the first instant of the next one, so
    // neighbouring spans meet without a gap. The length has to come from the two local midnights,
    // not from days times 86400.
    EXPECT_EQ(march.start, local(2024, 3, 1, 0, 0));
    EXPECT_EQ(march.end, local(2024, 4, 1, 0, 0));
    EXPECT_EQ(march.end - march.start, 31 * 86400 - 3600);  // one hour lost on 10 March
    const auto fall =
        compoundingPeriodSpan(local(2024, 11, 3, 1, 30), BacktestCompoundingPeriod::monthly);
    // November has 30 days, and the return to standard time adds an hour: 2592000 + 3600 = 2595600
    // seconds.
    EXPECT_EQ(fall.end - fall.start, 30 * 86400 + 3600);

    useZone("UTC");
    // 1704094200 is the same instant as newYearsEve. Its key changes with the zone between two
    // calls, so a key or zone remembered from the first call would fail here.
    EXPECT_EQ(compoundingPeriodKey(1704094200, BacktestCompoundingPeriod::monthly), "2024-01");
    useZone("America/Los_Angeles");
    EXPECT_EQ(compoundingPeriodKey(1704094200, BacktestCompoundingPeriod::monthly), "2023-12");
}

// The year is read from the first four characters, which must all be digits. What follows is not
// needed, so the monthly, quarterly and bare forms all work, while a short, broken, empty or
// absent key gives no year.
TEST(CompoundingPeriodKey, YearOfKey) {
    EXPECT_EQ(yearOfPeriodKey("2023-12"), 2023);
    EXPECT_EQ(yearOfPeriodKey("2024-Q1"), 2024);
    EXPECT_EQ(yearOfPeriodKey("2024"), 2024);
    EXPECT_EQ(yearOfPeriodKey("202"), std::nullopt);
    EXPECT_EQ(yearOfPeriodKey("20x4-01"), std::nullopt);
    EXPECT_EQ(yearOfPeriodKey(std::nullopt), std::nullopt);
    EXPECT_EQ(yearOfPeriodKey(""), std::nullopt);
}

TEST(CompoundCapStepText, IdentityAndJson) {
    const CompoundCapStep step{1700000000, 51234, 1650, 1234, 1234, 0, 617};
    // The time has one decimal even when it is whole, followed by a dash and the cap. A negative
    // cap brings its own minus sign, hence the two dashes in the next case.
    EXPECT_EQ(compoundCapStepId(step), "1700000000.0-51234");
    EXPECT_EQ(compoundCapStepId({1700000000.5, -3, 0, 0, 0, 0, 0}), "1700000000.5--3");
    // The JSON library keeps object keys sorted, so the text is in alphabetical order whatever
    // order toJson fills them in.
    EXPECT_EQ(toJson(step).dump(),
              R"({"afterTaxReinvestedUSD":1234,"capitalLimitUSD":51234,"cashWithdrawnUSD":617,)"
              R"("profitReinvestedUSD":1234,"taxPaidUSD":0,"timestamp":"2023-11-14T22:13:20Z",)"
              R"("tradeNotionalUSD":1650})");
    // The fraction of a second is dropped.
    EXPECT_EQ(runLogDateText(1700000000.9), "2023-11-14T22:13:20Z");
    EXPECT_EQ(runLogDateText(kDistantPast), "0001-01-01T00:00:00Z");
    EXPECT_EQ(parseRunLogDate("0001-01-01T00:00:00Z"), kDistantPast);
    // Reading is stricter than writing: a fraction of a second is refused, not dropped, and so is
    // a day that the calendar lacks, as 29 February in 2023.
    EXPECT_EQ(parseRunLogDate("2023-11-14T22:13:20.5Z"), std::nullopt);
    EXPECT_EQ(parseRunLogDate("2023-02-29T00:00:00Z"), std::nullopt);

    // An older step: the last three keys take their defaults.
    const auto old = compoundCapStepFromJson(
        nlohmann::json::parse(R"({"timestamp":"2023-11-14T22:13:20Z","capitalLimitUSD":51234,)"
                              R"("tradeNotionalUSD":1650,"profitReinvestedUSD":1234})"));
    ASSERT_TRUE(old.ok()) << old.error();
    // The missing after-tax amount takes the profit, 1234, and not 0. Tax and cash become 0.
    EXPECT_EQ(old.value(), (CompoundCapStep{1700000000, 51234, 1650, 1234, 1234, 0, 0}));
    // In turn: a required key missing, a fraction where whole dollars belong, an optional key of
    // the wrong type, a number as timestamp, and no object at all. Defaults are for absent keys; a
    // key that is present but unusable fails the step.
    for (
        const char* bad : {
            R"({"capitalLimitUSD":1,"tradeNotionalUSD":1,"profitReinvestedUSD":1})",
            R"({"timestamp":"2023-11-14T22:13:20Z","capitalLimitUSD":1.5,"tradeNotionalUSD":1,"profitReinvestedUSD":1})",
            R"({"timestamp":"2023-11-14T22:13:20Z","capitalLimitUSD":1,"tradeNotionalUSD":1,"profitReinvestedUSD":1,"taxPaidUSD":"2"})",
            R"({"timestamp":1700000000,"capitalLimitUSD":1,"tradeNotionalUSD":1,"profitReinvestedUSD":1})",
            R"([1])",
        })
        EXPECT_FALSE(compoundCapStepFromJson(nlohmann::json::parse(bad)).ok()) << bad;
}

// The values are picked so that each fallback can be told from the stored figure: 552 against
// 600.25, 75 against 100, and 47.5 against the 48 in the steps. The step times are whole seconds
// because their text form holds no fraction.
TEST(CompoundingSnapshotJson, RoundTripOldFilesAndFailures) {
    BacktestCompoundingSnapshot s;
    s.period = BacktestCompoundingPeriod::quarterly;
    s.taxMode = BacktestCompoundTaxMode::businessIncome;
    s.allocation = BacktestCompoundingAllocation::perCard;
    s.initialCapitalLimitUSD = 50000;
    s.finalCapitalLimitUSD = 50552;
    s.initialTradeNotionalUSD = 1600;
    s.finalTradeNotionalUSD = 1614;
    s.compoundStepCount = 2;
    s.totalProfitReinvested = 600.25;
    s.totalAfterTaxReinvested = 552;
    s.steps = {{1704067200, 50600, 1615, 600, 600, 0, 0}, {1735689600, 50552, 1614, 0, -48, 48, 0}};
    s.aggressionPercent = 75;
    s.totalCashWithdrawn = 200.125;
    s.totalTaxPaid = 47.5;
    const nlohmann::json json = toJson(s);
    EXPECT_EQ(json.dump(2), R"({
  "aggressionPercent": 75,
  "allocation": "perCard",
  "compoundStepCount": 2,
  "finalCapitalLimitUSD": 50552,
  "finalTradeNotionalUSD": 1614,
  "initialCapitalLimitUSD": 50000,
  "initialTradeNotionalUSD": 1600,
  "period": "quarterly",
  "steps": [
    {
      "afterTaxReinvestedUSD": 600,
      "capitalLimitUSD": 50600,
      "cashWithdrawnUSD": 0,
      "profitReinvestedUSD": 600,
      "taxPaidUSD": 0,
      "timestamp": "2024-01-01T00:00:00Z",
      "tradeNotionalUSD": 1615
    },
    {
      "afterTaxReinvestedUSD": -48,
      "capitalLimitUSD": 50552,
      "cashWithdrawnUSD": 0,
      "profitReinvestedUSD": 0,
      "taxPaidUSD": 48,
      "timestamp": "2025-01-01T00:00:00Z",
      "tradeNotionalUSD": 1614
    }
  ],
  "taxMode": "businessIncome",
  "totalAfterTaxReinvested": 552.0,
  "totalCashWithdrawn": 200.125,
  "totalProfitReinvested": 600.25,
  "totalTaxPaid": 47.5
})");
    // Going through the text, rather than handing over the json object, also checks that the
    // numbers survive being written and read.
    const auto back = compoundingSnapshotFromJson(nlohmann::json::parse(json.dump()));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), s);

    // An old file with only the required keys.
    nlohmann::json old = json;
    for (const char* key : {"taxMode", "allocation", "totalAfterTaxReinvested", "aggressionPercent",
                            "totalCashWithdrawn", "totalTaxPaid"})
        old.erase(key);
    // The second step withdraws 0, so a total of 7 below can come only from adding up the steps.
    old["steps"][0]["cashWithdrawnUSD"] = 7;
    const auto decoded = compoundingSnapshotFromJson(old);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded.value().taxMode, BacktestCompoundTaxMode::off);
    EXPECT_EQ(decoded.value().allocation, BacktestCompoundingAllocation::sharedEqual);
    EXPECT_EQ(decoded.value().totalAfterTaxReinvested, 600.25);
    EXPECT_EQ(decoded.value().aggressionPercent, 100);
    EXPECT_EQ(decoded.value().totalCashWithdrawn, 7);
    EXPECT_EQ(decoded.value().totalTaxPaid, 48);

    for (const char* key :
         {"period", "initialCapitalLimitUSD", "finalCapitalLimitUSD", "initialTradeNotionalUSD",
          "finalTradeNotionalUSD", "compoundStepCount", "totalProfitReinvested", "steps"}) {
        // Each round starts from a full copy, so a failure is due to the one key removed.
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_FALSE(compoundingSnapshotFromJson(missing).ok()) << key;
    }
    // An absent taxMode or allocation has a default, but an unknown word is an error. The match is
    // exact, so "Off" is not taken for off.
    for (const auto& [key, value] : {std::pair{"period", "weekly"}, std::pair{"taxMode", "Off"},
                                     std::pair{"allocation", "shared"}}) {
        nlohmann::json unknown = json;
        unknown[key] = value;
        EXPECT_FALSE(compoundingSnapshotFromJson(unknown).ok()) << key;
    }
    nlohmann::json fraction = json;
    // The library's own conversion to an integer would quietly turn 2.5 into 2, so the decoder has
    // to check the number's type first.
    fraction["compoundStepCount"] = 2.5;
    EXPECT_FALSE(compoundingSnapshotFromJson(fraction).ok());
}

}  // namespace
