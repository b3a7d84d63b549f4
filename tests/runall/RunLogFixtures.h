/*
 * Builds run-log payloads at two extremes, a richly filled one and a nearly empty one, and
 * compares texts with files on disk. The small helpers make events, card summaries, settings and
 * compounding steps from fixed numbers; richInputs joins them, makeRunAllPayload turns the inputs
 * into a payload and addMarkToMarket fills in the later figures. Times count from kStart and
 * nothing reads the clock, so repeated runs start from the same inputs. Changing a number here can
 * therefore change golden files as well as the tests that use the value directly.
 */
#pragma once
// Run-log payloads for the encoder, head reader and text report tests, and the golden-file
// comparison. The golden files in tests/runall/golden/ are rewritten by running the tests
// with QUILLEX_UPDATE_GOLDEN=1 in the environment; say why in the commit that changes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "runall/RunLogPayloadBuilder.h"

namespace quillex::runall::testing {

inline constexpr double kDay = 86400;
inline constexpr double kStart = 1704205800;  // 2024-01-02T14:30:00Z

inline session::TradeActivityEvent activityEvent(double time, const char* symbol,
                                                 const char* granularity,
                                                 session::TradeActivityEvent::Kind kind,
                                                 std::optional<double> profit = std::nullopt,
                                                 std::optional<std::string> side = "long") {
    session::TradeActivityEvent e;
    e.time = time;
    e.symbol = symbol;
    e.granularity = granularity;
    e.pattern = signals::Pattern::seven;
    e.kind = kind;
    e.profit = profit;
    // An event without a profit counts as 0 and so as no win, like a trade that closes at exactly
    // zero.
    e.isWin = profit.value_or(0) > 0;
    e.side = std::move(side);
    return e;
}

inline std::shared_ptr<const capital::BacktestSummary> summary(const char* symbol,
                                                               const char* granularity,
                                                               double netPnL) {
    auto s = std::make_shared<capital::BacktestSummary>();
    s->symbol = symbol;
    s->granularity = granularity;
    s->months = 24;
    s->candleCount = 9000;
    s->totalTrades = 4;
    s->wins = 3;
    s->losses = 1;
    s->netPnL = netPnL;
    s->winRate = 75;
    s->openPositionsAtEnd = 1;
    s->deployedAtEnd = 1500.5;
    s->unrealizedPnL = -3.2;
    s->maxDeployedPeak = 2500;
    s->peakDeployedAt = kStart + 3 * kDay;
    // The steps agree with the figures above: the highest is the 2500 of maxDeployedPeak and the
    // last is the 1500.5 of deployedAtEnd.
    s->deploymentEvents = {{kStart, 1000}, {kStart + kDay, 2500}, {kStart + 2 * kDay, 1500.5}};
    return s;
}

inline settings::TradingSettingsSnapshot richSettings() {
    settings::TradingSettingsSnapshot s;
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 50000;
    s.maxOpenPositionsPerCard = 3;
    s.scaleInStepPercent = 25;
    s.backtestCompoundingPeriod = settings::BacktestCompoundingPeriod::monthly;
    s.backtestCompoundTaxMode = settings::BacktestCompoundTaxMode::capitalGains;
    // 3m is not in this list, which is what makes the AAPL 3m card in richInputs one of a disabled
    // timeframe.
    s.enabledGranularities = {"5m", "10m", "1h"};
    s.enabledPatterns = {5, 6, 7, 101};
    s.volumeFilterEnabled = true;
    s.tradingHoursEnabled = true;
    s.minimumHold = settings::MinimumHold::twoDays;
    s.backtestMonths = 24;
    return s;
}

inline capital::BacktestCompoundingSnapshot compoundingSnapshot(int steps) {
    capital::BacktestCompoundingSnapshot c;
    c.period = settings::BacktestCompoundingPeriod::monthly;
    c.taxMode = settings::BacktestCompoundTaxMode::capitalGains;
    c.initialCapitalLimitUSD = 50000;
    c.finalCapitalLimitUSD = 51200;
    c.initialTradeNotionalUSD = 1000;
    c.finalTradeNotionalUSD = 1024;
    c.compoundStepCount = steps;
    // The totals are constants and do not follow from the steps built below, whatever count is
    // passed. With three steps the profits add up to 400 - 1200 + 400 = -400, so a test should not
    // expect the sums to match.
    c.totalProfitReinvested = 1500.25;
    c.totalAfterTaxReinvested = 1200;
    c.totalTaxPaid = 300.5;
    // Steps are 30 days apart, the first 30 days after kStart. For three steps the limits are
    // 50000, 50100 and 50200; the second carries the loss and the third the tax, so a negative
    // amount and a nonzero tax need at least two and three steps.
    for (int i = 0; i < steps; ++i) {
        capital::CompoundCapStep step;
        step.timestamp = kStart + (i + 1) * 30 * kDay;
        step.capitalLimitUSD = 50000 + 100 * i;
        step.tradeNotionalUSD = 1000 + 2 * i;
        step.profitReinvestedUSD = i == 1 ? -1200 : 400;
        step.afterTaxReinvestedUSD = step.profitReinvestedUSD;
        step.taxPaidUSD = i == 2 ? 300 : 0;
        c.steps.push_back(step);
    }
    return c;
}

// A finished Run All: every optional, two-step compounding, cards of a disabled timeframe
// left out, forgone and side-less events, 803 deployment events.
inline RunAllPayloadInputs richInputs() {
    using Kind = session::TradeActivityEvent::Kind;
    RunAllPayloadInputs in;
    // The 0.75 gives the save time a fraction of a second, which a double holds exactly at this
    // size.
    in.common.savedAt = kStart + 400 * kDay + 0.75;
    in.common.settings = richSettings();
    in.common.modeSummary = "Bracket \u00b7 cap ~$50k";
    in.common.accountMode = "Alpaca SIP (historical)";
    in.common.symbolCount = 2;
    std::vector<session::TradeActivityEvent> events{
        activityEvent(kStart, "AAPL", "10m", Kind::opened),
        activityEvent(kStart + 60, "MSFT", "5m", Kind::forgone, std::nullopt, std::nullopt),
        activityEvent(kStart + kDay, "AAPL", "10m", Kind::closed, 250.5),
        activityEvent(kStart + 2 * kDay, "MSFT", "5m", Kind::opened, std::nullopt, "short"),
        activityEvent(kStart + 3 * kDay, "MSFT", "5m", Kind::closed, -100.25, "short"),
        activityEvent(kStart + 4 * kDay, "AAPL", "1h", Kind::closed, 30, std::nullopt),
    };
    // The reason is set while the vector is still a local; the next statement moves it into a
    // shared vector of const type.
    events[1].forgoneReason = session::TradeActivityEvent::ForgoneReason::capitalLimit;
    in.common.events =
        std::make_shared<const std::vector<session::TradeActivityEvent>>(std::move(events));
    in.common.timelinePortfolioPeak = 4000;
    in.cardCount = 3;
    in.completedCards = 3;
    // This is the sum of the closed events above: 250.5 - 100.25 + 30 = 180.25. Change them
    // together.
    in.totalNetPnL = 180.25;
    in.discoveryPassPnL = 320.5;
    in.portfolioPeakDeployed = 4000;
    in.timelinePeakAt = kStart + 2 * kDay;
    in.sumOfCardPeaks = 5000;
    in.compoundingState = {2, 51200, 50000};
    in.approvedOpenCount = 2;
    in.cappedForgoneCapitalLimit = 1;
    in.pass1Stats = capital::BacktestPass1Stats{5, 3, 1440.0 * 2.5};
    in.compounding = compoundingSnapshot(3);
    in.cardSummaries = {summary("MSFT", "5m", -100.25), summary("AAPL", "10m", 250.5),
                        summary("AAPL", "3m", 9)};
    std::vector<session::DeploymentEvent> timeline;
    // One event per hour in a sawtooth from 0 to 3900 that restarts every 40 events. The last one,
    // i = 802, is at 100 * 2 = 200.
    for (int i = 0; i < 803; ++i) timeline.push_back({kStart + i * 3600.0, 100.0 * (i % 40)});
    in.mergedEvents =
        std::make_shared<const std::vector<session::DeploymentEvent>>(std::move(timeline));
    return in;
}

// What the writer adds after its mark-to-market, so that every optional key is present.
inline void addMarkToMarket(BacktestRunLogPortfolio& p) {
    // The closed-trade figures are copied before the marked ones overwrite the drawdown fields. In
    // the other order the copies would hold -1.5 and -750 and the closed-trade drawdown would be
    // lost.
    p.closedTradeMaxDrawdownPercent = p.maxDrawdownPercent;
    p.closedTradeMaxDrawdownDollars = p.maxDrawdownDollars;
    p.closedTradeMaxDrawdownAt = p.maxDrawdownAt;
    p.closedTradeTroughPnL = p.troughPnL;
    p.closedTradeTroughEquity = p.troughEquity;
    p.closedTradeTroughReturnPercent = p.troughReturnPercent;
    p.drawdownMarkToMarket = true;
    p.maxDrawdownPercent = -1.5;
    p.maxDrawdownDollars = -750;
    p.worstOpenLoss = -420.5;
    p.worstOpenLossAt = kStart + 5 * kDay;
    p.markedPositions = 3;
    p.totalPositions = 4;
}

inline BacktestRunLogPayload richPayload() {
    BacktestRunLogPayload payload = makeRunAllPayload(richInputs());
    addMarkToMarket(payload.portfolio);
    return payload;
}

// A Run All with no compounding, no cards and no events.
inline BacktestRunLogPayload minimalPayload() {
    RunAllPayloadInputs in;
    in.common.savedAt = kStart;
    // Settings not assigned here keep the snapshot's defaults, so a change of those defaults also
    // reaches this payload.
    in.common.settings.capitalLimitEnabled = false;
    in.common.settings.enabledGranularities = {"5m"};
    in.common.modeSummary = "Bracket";
    in.common.accountMode = "Alpaca SIP (historical)";
    return makeRunAllPayload(in);
}

inline std::filesystem::path goldenPath(const std::string& name) {
    // The source folder is fixed when the tests are built, so the path does not depend on the
    // working directory.
    return std::filesystem::path(QT_TESTCASE_SOURCEDIR) / "runall" / "golden" / name;
}

inline std::string readFile(const std::filesystem::path& path) {
    // Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an
    // empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void compareGolden(const std::string& name, const std::string& text) {
    const auto path = goldenPath(name);
    // Whether the variable exists decides, not its value, so even "0" turns on rewriting. Nothing
    // is compared in that mode.
    if (std::getenv("QUILLEX_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    // Without this check a missing file would read as empty and show up as a text difference. The
    // ASSERT leaves this function alone; the calling test goes on.
    ASSERT_TRUE(std::filesystem::exists(path))
        << "missing " << path << " (QUILLEX_UPDATE_GOLDEN=1 writes it)";
    EXPECT_EQ(text, readFile(path)) << name;
}

}  // namespace quillex::runall::testing
