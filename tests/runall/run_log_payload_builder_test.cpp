// Building run-log payloads: timeline sampling, card selection and order, the portfolio's
// conditional keys, the single-card form, and gathering the inputs from the stores.
#include <gtest/gtest.h>

#include <numeric>

#include "CoordinatorFixture.h"
#include "RunLogFixtures.h"
#include "engine/CardEngineRegistry.h"
#include "platform/DefaultsStore.h"
#include "session/CapitalTimelineStore.h"
#include "session/SymbolListStore.h"
#include "support/fakes/FakeClock.h"

namespace quillex::runall {
namespace {

using Kind = session::TradeActivityEvent::Kind;

// Checks how stored results become a payload, first in pieces and then from live stores. Most
// tests take the shared rich inputs, change one aspect and compare the built payload, where an
// absent optional means the key is left out. The last test fills the stores, gathers the inputs
// from them and builds a payload from the result. In this helper event i has timestamp i, so the
// timestamps that come back are the indices that sampling kept.
std::vector<double> sampledIndices(std::size_t n) {
    std::vector<session::DeploymentEvent> events(n);
    for (std::size_t i = 0; i < n; ++i) events[i] = {static_cast<double>(i), 1.0};
    std::vector<double> out;
    for (const auto& p : sampleDeploymentTimeline(events)) out.push_back(p.timestamp);
    return out;
}

TEST(RunLogPayloadBuilder, DeploymentTimelineSampling) {
    EXPECT_TRUE(sampledIndices(0).empty());
    // A list of exactly 800 events is still kept whole; one more starts the thinning.
    const auto all = sampledIndices(800);
    ASSERT_EQ(all.size(), 800u);
    EXPECT_EQ(all.back(), 799);

    const auto of801 = sampledIndices(801);
    // One event over the limit costs one point, taken near the end, while the last event is kept.
    ASSERT_EQ(of801.size(), 800u);
    EXPECT_EQ(of801[798], 798);
    EXPECT_EQ(of801[799], 800);  // 799 skipped

    const auto of803 = sampledIndices(803);
    // The result can hold 801 points, so code that uses it must not assume a limit of exactly 800.
    ASSERT_EQ(of803.size(), 801u);
    EXPECT_EQ(std::vector<double>(of803.end() - 3, of803.end()),
              (std::vector<double>{800, 801, 802}));

    const auto of2000 = sampledIndices(2000);
    ASSERT_EQ(of2000.size(), 800u);
    // The expected indices fit i × 1999 / 799 rounded down: 1, 2 and 3 give 2.50, 5.00 and 7.51,
    // so 2, 5 and 7, and 799 gives the last event, 1999.
    EXPECT_EQ(std::vector<double>(of2000.begin(), of2000.begin() + 4),
              (std::vector<double>{0, 2, 5, 7}));
    EXPECT_EQ(std::vector<double>(of2000.end() - 3, of2000.end()),
              (std::vector<double>{1993, 1996, 1999}));
}

TEST(RunLogPayloadBuilder, CardsSortedByTextAndOnlyForEnabledTimeframes) {
    RunAllPayloadInputs in = testing::richInputs();
    in.common.settings.enabledGranularities = {"5m", "10m", "1h"};
    in.cardSummaries = {testing::summary("AAPL", "1h", 1), testing::summary("MSFT", "5m", 2),
                        testing::summary("AAPL", "10m", 3), testing::summary("MSFT", "3m", 4)};
    const auto payload = makeRunAllPayload(in);
    std::vector<std::string> order;
    for (const auto& c : payload.cards) order.push_back(c.symbol + " " + c.granularity);
    // Text order puts 10m before 1h because the character 0 sorts before h; the length of the
    // timeframe plays no part. MSFT 3m is dropped because 3m is not enabled.
    EXPECT_EQ(order, (std::vector<std::string>{"AAPL 10m", "AAPL 1h", "MSFT 5m"}));
    // The disabled timeframe's events stay.
    EXPECT_EQ(payload.tradeEvents.size(), in.common.events->size());

    // An empty list means no timeframe is enabled, not that there is no filter.
    in.common.settings.enabledGranularities.clear();
    EXPECT_TRUE(makeRunAllPayload(in).cards.empty());
}

TEST(RunLogPayloadBuilder, EventsConvertOneForOne) {
    const auto in = testing::richInputs();
    const auto payload = makeRunAllPayload(in);
    const auto events = payload.tradeEvents.toVector();
    ASSERT_EQ(events.size(), 6u);
    const auto& forgone = events[1];
    EXPECT_EQ(forgone.kind, "forgone");
    EXPECT_EQ(forgone.forgoneReason, "capitalLimit");
    // A forgone event never became a position, so side and profit stay absent instead of being
    // written as empty or zero.
    EXPECT_FALSE(forgone.side);
    EXPECT_FALSE(forgone.profit);
    EXPECT_EQ(events[4].profit, -100.25);
    EXPECT_EQ(events[4].side, "short");
    EXPECT_EQ(events[4].pattern, 7);
    EXPECT_EQ(events[4].time, in.common.events->at(4).time);
    EXPECT_EQ(events[0].kind, "opened");
    EXPECT_FALSE(events[0].forgoneReason);  // the reused record forgets the previous reason
    EXPECT_FALSE(events[2].forgoneReason);
    // This is the length that 803 events gave in the sampling test, so the payload holds the
    // thinned timeline.
    EXPECT_EQ(payload.deploymentTimeline.size(), 801u);
}

// One row of the portfolio table: edit changes a new copy of the rich inputs and check looks at
// the result. Both are plain function pointers, so the lambdas in the table cannot capture
// anything.
struct PortfolioCase {
    const char* name;
    void (*edit)(RunAllPayloadInputs&);
    void (*check)(const BacktestRunLogPortfolio&);
};

// Sets the switch and the amount together, because a limit of 0 with the switch on is a case of
// its own below.
void capOn(RunAllPayloadInputs& in, std::int64_t limit) {
    in.common.settings.capitalLimitEnabled = true;
    in.common.settings.capitalLimitUSD = limit;
}

const PortfolioCase kPortfolioCases[] = {
    {"cancelled, P/L 0, cap on",
     [](RunAllPayloadInputs& in) {
         in.cancelled = true;
         // This is less than half a cent and has to count as no profit or loss, so a comparison
         // with exact zero would not be enough.
         in.totalNetPnL = 0.004;
         capOn(in, 50000);
     },
     [](const BacktestRunLogPortfolio& p) {
         EXPECT_FALSE(p.capitalReturnPercent);
         EXPECT_FALSE(p.compoundedCapitalReturnPercent);
     }},
    {"cancelled, P/L 0, cap off, peak above 0",
     [](RunAllPayloadInputs& in) {
         // With the cap off, the same cancelled run reports a return of 0 instead of leaving the
         // key out.
         in.cancelled = true;
         in.totalNetPnL = 0;
         in.common.settings.capitalLimitEnabled = false;
     },
     [](const BacktestRunLogPortfolio& p) { EXPECT_EQ(p.capitalReturnPercent, 0.0); }},
    {"finished, P/L 0, limit above 0",
     [](RunAllPayloadInputs& in) {
         in.totalNetPnL = 0;
         capOn(in, 50000);
     },
     [](const BacktestRunLogPortfolio& p) { EXPECT_EQ(p.capitalReturnPercent, 0.0); }},
    {"cap off", [](RunAllPayloadInputs& in) { in.common.settings.capitalLimitEnabled = false; },
     [](const BacktestRunLogPortfolio& p) {
         EXPECT_EQ(p.discoveryPassPnL, 320.5);
         EXPECT_FALSE(p.discoveryPassReturnPercent);
         EXPECT_FALSE(p.compoundedCapitalReturnPercent);
         // Without a cap the return is measured against the peak deployed: 180.25 / 4000 × 100 is
         // about 4.51 percent.
         EXPECT_EQ(p.capitalReturnPercent, 180.25 / 4000 * 100);
         EXPECT_EQ(p.equityCapitalBasis, 4000);  // the timeline's peak
     }},
    {"limit 0", [](RunAllPayloadInputs& in) { capOn(in, 0); },
     [](const BacktestRunLogPortfolio& p) {
         // A limit of 0 leaves no capital to divide by, so the returns and all figures derived
         // from an equity basis are absent.
         EXPECT_FALSE(p.capitalReturnPercent);
         EXPECT_FALSE(p.discoveryPassReturnPercent);
         EXPECT_FALSE(p.equityCapitalBasis);
         EXPECT_FALSE(p.maxDrawdownPercent);
         EXPECT_FALSE(p.maxDrawdownDollars);
         EXPECT_FALSE(p.troughEquity);
         EXPECT_FALSE(p.troughAt);
     }},
    {"no pass-1 stats", [](RunAllPayloadInputs& in) { in.pass1Stats.reset(); },
     [](const BacktestRunLogPortfolio& p) {
         EXPECT_FALSE(p.pass1ClosedTrades);
         EXPECT_FALSE(p.pass1WinRate);
         EXPECT_FALSE(p.pass1AverageHoldMinutes);
     }},
    {"pass-1 stats with 0 closed",
     [](RunAllPayloadInputs& in) { in.pass1Stats = capital::BacktestPass1Stats{}; },
     [](const BacktestRunLogPortfolio& p) {
         // Empty stats differ from missing stats: the count and the win rate are written as 0, and
         // only the average hold is absent, as there are no trades to average.
         EXPECT_EQ(p.pass1ClosedTrades, 0);
         EXPECT_EQ(p.pass1WinRate, 0.0);
         EXPECT_FALSE(p.pass1AverageHoldMinutes);
     }},
    {"no capped result",
     [](RunAllPayloadInputs& in) {
         // With both values gone, the approved count has no substitute, but the forgone count
         // still has another source.
         in.approvedOpenCount.reset();
         in.cappedForgoneCapitalLimit.reset();
     },
     [](const BacktestRunLogPortfolio& p) {
         EXPECT_FALSE(p.approvedOpenCount);
         EXPECT_EQ(p.forgoneCapitalLimit, 1);  // the activity summary's count
     }},
    {"compounding took no step",
     [](RunAllPayloadInputs& in) { in.compoundingState.compoundStepCount = 0; },
     [](const BacktestRunLogPortfolio& p) { EXPECT_FALSE(p.compoundedCapitalReturnPercent); }},
};

TEST(RunLogPayloadBuilder, PortfolioKeys) {
    const auto base = makeRunAllPayload(testing::richInputs()).portfolio;
    // The comparisons are exact, so the expected values divide first and then multiply by 100;
    // another order of operations could differ in the last bit.
    EXPECT_EQ(base.capitalReturnPercent, 180.25 / 50000 * 100);
    // The compounded return uses 51200 as its basis in place of the 50000 limit, so the same
    // profit gives about 0.352 percent and not 0.3605.
    EXPECT_EQ(base.compoundedCapitalReturnPercent, 180.25 / 51200 * 100);
    EXPECT_EQ(base.discoveryPassReturnPercent, 320.5 / 50000 * 100);
    EXPECT_EQ(base.pass1WinRate, 60.0);
    EXPECT_EQ(base.closedTrades, 3);
    EXPECT_EQ(base.grossLoss, -100.25);
    EXPECT_EQ(base.approvedOpenCount, 2);
    EXPECT_FALSE(base.drawdownMarkToMarket);
    EXPECT_FALSE(base.worstOpenLoss);
    for (const auto& c : kPortfolioCases) {
        SCOPED_TRACE(c.name);
        // Every row starts from new inputs, so one row's edits cannot reach the next.
        RunAllPayloadInputs in = testing::richInputs();
        c.edit(in);
        c.check(makeRunAllPayload(in).portfolio);
    }
}

TEST(RunLogPayloadBuilder, SingleCardPayload) {
    SingleCardPayloadInputs in;
    // Only the common part is shared with the full run; the single-card inputs bring their own
    // summary.
    in.common = testing::richInputs().common;  // capital limit on at $50k
    in.summary = testing::summary("AAPL", "10m", 250);
    const auto payload = makeSingleCardPayload(in);
    EXPECT_EQ(payload.meta.kind, "single_card");
    EXPECT_EQ(payload.meta.cardCount, 1);
    EXPECT_EQ(payload.meta.completedCards, 1);
    // The capital limit is on, yet a single card does not count as a two-pass run.
    EXPECT_FALSE(payload.meta.twoPassCapitalCap);
    EXPECT_EQ(payload.meta.backtestMonths, 24);
    ASSERT_EQ(payload.cards.size(), 1u);
    EXPECT_EQ(payload.cards[0], makeRunLogCard(*in.summary));
    const auto& p = payload.portfolio;
    EXPECT_EQ(p.totalNetPnL, 250);
    EXPECT_EQ(p.peakDeployed, 2500);
    // With one card, the sum of the card peaks and the overall peak are the same number.
    EXPECT_EQ(p.sumOfCardPeaks, 2500);
    // 250 / 50000 × 100 gives 0.5 percent, measured against the limit and not against the 2500
    // deployed.
    EXPECT_EQ(p.capitalReturnPercent, 250.0 / 50000 * 100);
    EXPECT_FALSE(p.discoveryPassPnL);
    EXPECT_FALSE(p.approvedOpenCount);
    EXPECT_FALSE(p.pass1ClosedTrades);
    EXPECT_EQ(payload.deploymentTimeline.size(), 3u);
    EXPECT_EQ(payload.tradeEvents.size(), 6u);
}

// Adds the stores that gathering reads to the coordinator and settings of the base fixture. The
// clock is declared first because two of the stores take its address when they are built.
class RunLogGathering : public CoordinatorFixture {
protected:
    platform::FakeClock clock;
    session::SessionActivityStore activity{{&clock, &defaults}};
    session::CapitalTimelineStore timeline{&clock};
    session::SymbolListStore symbols{{&writer, &defaults}};
    engine::CardEngineRegistry registry{{[] { return settings::TradingSettingsSnapshot{}; }, {}}};
};

TEST_F(RunLogGathering, CopiesTheStoresWithoutCopyingEvents) {
    activity.replaceBacktestEvents({testing::activityEvent(1, "AAPL", "5m", Kind::opened)});
    symbols.replaceAll({"AAPL", "MSFT", "NVDA"});
    coordinator->setTotalCount(6);
    coordinator->setCompletedCount(5);
    coordinator->setTotalNetPnL(12.5);
    coordinator->setPass1Stats(capital::BacktestPass1Stats{2, 1, std::nullopt});
    settings.setCapitalLimitEnabled(true);
    // The capped result carries counts that occur nowhere else in the inputs, so a value read from
    // the wrong source would show.
    capital::CappedBacktestBatchResult capped;
    capped.approvedOpenCount = 7;
    capped.forgoneCapitalLimit = 3;

    const RunAllPayloadInputs in =
        gatherRunAllPayloadInputs(*coordinator, true, &capped, std::nullopt, 99,
                                  {&settings, &activity, &timeline, &symbols, &registry,
                                   [] {
                                       // Three different numbers reveal swapped fields; the
                                       // capital limit must come out as the 2.
                                       return CompoundingReading{1, 2, 3};
                                   },
                                   [] { return std::string("Alpaca SIP (historical)"); }});
    // The check is for the same list object, so an equal copy would fail it.
    EXPECT_EQ(in.common.events, activity.backtestEvents());  // the same shared list
    EXPECT_EQ(in.common.symbolCount, 3);
    EXPECT_EQ(in.common.settings, settings.makeSettingsSnapshot());
    EXPECT_EQ(in.common.modeSummary, settings.settingsSummaryLine());
    EXPECT_EQ(in.common.accountMode, "Alpaca SIP (historical)");
    EXPECT_EQ(in.cardCount, 6);
    EXPECT_EQ(in.completedCards, 5);
    EXPECT_EQ(in.totalNetPnL, 12.5);
    EXPECT_EQ(in.approvedOpenCount, 7);
    EXPECT_EQ(in.cappedForgoneCapitalLimit, 3);
    EXPECT_EQ(in.compoundingState.capitalLimitUSD, 2);
    EXPECT_EQ(in.pass1Stats, (capital::BacktestPass1Stats{2, 1, std::nullopt}));
    EXPECT_TRUE(in.cancelled);
    // No engine was added to the registry, so there are no card summaries although the coordinator
    // counts 6 cards.
    EXPECT_TRUE(in.cardSummaries.empty());

    const auto payload = makeRunAllPayload(in);
    // The cancelled flag passed to the gathering call above decides this kind.
    EXPECT_EQ(payload.meta.kind, "run_all_cancelled");
    EXPECT_TRUE(payload.meta.twoPassCapitalCap);
    EXPECT_EQ(payload.tradeEvents.size(), 1u);
}

}  // namespace
}  // namespace quillex::runall
