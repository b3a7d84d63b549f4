// The per-card replay: the candle loop with its dispatch and progress, deployment tracking,
// the end-of-data close-out, the summary, golden replays and replays on two threads at once.
//
// The golden files in tests/engine/golden/ are rewritten by running this test with
// QUILLEX_UPDATE_GOLDEN=1 in the environment; say why in the commit that changes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "EngineHarness.h"
#include "engine/CardReplay.h"
#include "marketdata/SyntheticCandleHistory.h"
#include "platform/ConsoleLog.h"
#include "platform/LocalCalendar.h"

namespace {

using quillex::engine::BotStarter;
using quillex::engine::CardReplayOptions;
using quillex::engine::CardReplayProgress;
using quillex::engine::replayCardHistory;
using quillex::engine::TradeManager;
using quillex::engine::testing::EngineHarness;
using quillex::engine::testing::newYork;
using quillex::session::TradeActivityEvent;
using quillex::settings::BacktestCompoundingPeriod;
using quillex::settings::TradingSettingsSnapshot;
using quillex::signals::Candlestick;
using quillex::signals::IndicatorSnapshot;
namespace platform = quillex::platform;
namespace marketdata = quillex::marketdata;

const double kFirst = newYork(2024, 1, 2, 9, 30, -5);

// Candles every five minutes from 09:30 New York, each from 100 to close; flat ones are never
// detected.
std::vector<Candlestick> flat(std::size_t n, double close = 100) {
    std::vector<Candlestick> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(Candlestick::make(100, close, 100, close, kFirst + 300.0 * double(i), 1000));
    return out;
}

TradingSettingsSnapshot quiet() {
    TradingSettingsSnapshot s;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
    s.capitalLimitEnabled = false;
    s.perCardBankrollEnabled = false;
    s.enabledPatterns = {7, 8};
    return s;
}

TEST(CardReplayLoop, TooFewCandles) {
    EngineHarness h;
    auto card = h.makeCard(quiet(), "AAPL", "5m");
    const auto candles = flat(42);
    const auto result = replayCardHistory(*card, candles, {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Not enough candles (42)");
    EXPECT_FALSE(platform::cardReplayActive.load());
}

TEST(CardReplayLoop, ProgressSteps) {
    const struct {
        std::size_t n;
        std::vector<std::int64_t> indices;
    } cases[] = {
        {43, {42}},
        {1000,
         [] {
             std::vector<std::int64_t> v;
             for (std::int64_t i = 50; i <= 975; i += 25) v.push_back(i);
             v.push_back(999);
             return v;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EngineHarness h;
        auto card = h.makeCard(quiet(), "AAPL", "5m");
        const auto candles = flat(c.n);
        std::vector<CardReplayProgress> steps;
        std::int64_t dispatched = 0;
        CardReplayOptions options;
        options.progress = [&](const CardReplayProgress& p) {
            EXPECT_TRUE(platform::cardReplayActive.load());
            steps.push_back(p);
        };
        options.observeDispatch = [&](const TradeManager&, double, bool) { ++dispatched; };
        const auto result = replayCardHistory(*card, candles, options);
        ASSERT_TRUE(result.ok());
        EXPECT_FALSE(platform::cardReplayActive.load());
        EXPECT_EQ(dispatched, 2 * (std::int64_t(c.n) - 42));
        std::vector<std::int64_t> indices;
        for (const auto& p : steps) indices.push_back(p.index);
        EXPECT_EQ(indices, c.indices);
        if (c.n == 43) {
            EXPECT_EQ(steps[0].percent, 0);
            EXPECT_DOUBLE_EQ(steps[0].fraction, 0.1);
            EXPECT_EQ(steps[0].chartCandles.size(), 1u);  // none before index 42
        } else {
            EXPECT_EQ(steps.back().percent, 99);
            EXPECT_EQ(steps.back().chartCandles.size(), 40u);
        }
        // Nothing deployed: two events at the first replayed candle, no peak.
        const auto& summary = result.value();
        const std::vector<quillex::session::DeploymentEvent> none{{candles[42].timestamp, 0},
                                                                  {candles[42].timestamp, 0}};
        EXPECT_EQ(summary.deploymentEvents, none);
        EXPECT_FALSE(summary.peakDeployedAt);
        EXPECT_EQ(summary.maxDeployedPeak, 0);
        EXPECT_EQ(summary.candleCount, std::int64_t(c.n));
        EXPECT_EQ(summary.winRate, 0);
        for (const auto& m : card->tradeManagers()) {
            EXPECT_FALSE(m->isBacktestMode);
            EXPECT_FALSE(m->tradeDateLedger);
            EXPECT_FALSE(m->backtestCardId);
        }
    }
}

// Every manager detects and confirms a long on every candle; the session's hours and the card's
// limit of one open position decide who may open.
TEST(CardReplayLoop, EntriesBlockedByAnEarlierRowAndByMaxOpen) {
    EngineHarness h;
    auto s = quiet();
    s.maxOpenPositionsPerCard = 1;
    s.holdUntilProfit = true;
    s.holdExpiryMonths = 0;
    s.tradingHoursEnabled = false;
    s.volumeFilterEnabled = false;
    auto card = h.makeCard(s, "AAPL", "5m");
    for (const auto& m : card->tradeManagers()) {
        m->detectionSeam = [](bool isLong, auto) { return isLong; };
        m->indicatorSeam = [](auto, int) { return IndicatorSnapshot{10, 5, 5}; };
    }
    // Take profits 2.6 % above the entry are never reached.
    const std::vector<Candlestick> candles = flat(50, 100.2);
    std::vector<std::pair<double, bool>> second;  // the second manager's blocks
    CardReplayOptions options;
    options.observeDispatch = [&](const TradeManager& m, double t, bool blocked) {
        if (&m == card->tradeManagers()[1].get()) second.emplace_back(t, blocked);
    };
    const auto result = replayCardHistory(*card, candles, options);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(second.size(), 8u);
    for (const auto& [t, blocked] : second) EXPECT_TRUE(blocked) << t;
    EXPECT_EQ(result.value().openPositionsAtEnd, 1);
    EXPECT_GT(result.value().deployedAtEnd, 0);
    ASSERT_TRUE(result.value().peakDeployedAt);
    EXPECT_EQ(*result.value().peakDeployedAt, candles[42].timestamp);
}

// ---- Real detectors over synthetic histories ------------------------------------------------

std::vector<Candlestick> history(std::uint64_t seed, int lastMonth) {
    marketdata::SyntheticHistorySpec spec;
    spec.symbol = "QLX";
    spec.seed = seed;
    spec.annualVolatility = 0.35;
    const auto minutes = marketdata::generateSyntheticMinuteBars(
        spec, {2023, 1, 3}, {2023, static_cast<unsigned>(lastMonth), 28});
    return marketdata::aggregateSessionBars(minutes, 5);
}

// The factory values (option hold, 6 months), with the confirmation levels widened and the
// volume filter off: at the factory levels a synthetic random walk confirms a handful of
// signals a year, too few to pin the exits.
TradingSettingsSnapshot factory() {
    TradingSettingsSnapshot s;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
    s.rsiDownOffset = 25;
    s.stoDownOffset = 25;
    s.rsiUpOffset = -25;
    s.stoUpOffset = -25;
    s.volumeFilterEnabled = false;
    return s;
}

TradingSettingsSnapshot bracket() {
    auto s = factory();
    s.holdUntilProfit = false;
    s.allowShorts = true;
    s.timeBasedExitEnabled = true;
    s.timeExitCandles = 30;
    s.capitalLimitEnabled = false;
    s.maxOpenPositionsPerCard = 3;
    return s;
}

// After a replay the card's managers keep one volatility window between them, holding the live
// samples only: a copy per manager held about 300 MB after a Run All of 160 cards.
TEST(CardReplayLoop, ManagersKeepOneVolatilityWindowBetweenThem) {
    EngineHarness h;
    auto card = h.makeCard(factory(), "QLX", "5m");
    const auto& managers = card->tradeManagers();
    ASSERT_GE(managers.size(), 17u);
    ASSERT_TRUE(managers.front()->isOptionHoldActive());
    const auto candles = history(7, 9);
    const auto result = replayCardHistory(*card, candles, {});
    ASSERT_TRUE(result.ok());
    ASSERT_GT(result.value().totalTrades, 0);

    const quillex::signals::RollingVolatility& kept = managers.front()->ownVolatilityWindow();
    for (const auto& m : managers) EXPECT_EQ(&m->ownVolatilityWindow(), &kept);
    // What a window fed the whole history holds at its end: the last 91 days, nothing before.
    quillex::signals::RollingVolatility fed;
    fed.update(candles);
    EXPECT_EQ(kept.head, 0u);
    EXPECT_EQ(kept.times,
              std::vector<double>(fed.times.begin() + std::ptrdiff_t(fed.head), fed.times.end()));
    ASSERT_TRUE(kept.sigma() && fed.sigma());
    EXPECT_NEAR(*kept.sigma(), *fed.sigma(), 1e-9);
    // Valuing the open positions afterwards reads the shared window without copying it.
    for (const auto& m : managers)
        (void)m->openPositionsUnrealizedPnL(candles.back().timestamp, 100);
    for (const auto& m : managers) EXPECT_EQ(&m->ownVolatilityWindow(), &kept);
}

// A finished replay keeps nothing of the run's pass-1 capture: once the stores move on to the
// next run, the card's recorded trades are freed. Its managers, which outlive the run, held
// them until the card ran again: about 26 MB through a second Run All of 30,000 trades.
TEST(CardReplayLoop, AFinishedReplayLetsGoOfThePass1Capture) {
    EngineHarness h;
    quillex::engine::testing::ScopedFlag capture(quillex::platform::pass1CaptureActive, true);
    auto card = h.makeCard(factory(), "QLX", "5m");
    ASSERT_TRUE(replayCardHistory(*card, history(7, 9), {}).ok());
    const auto records = h.archive.trades().toVector();
    ASSERT_FALSE(records.empty());
    const std::string cardId = records.front().cardId;
    std::weak_ptr<quillex::capital::BacktestCapitalPass1Archive::Segment> recorded =
        h.archive.segment(cardId);
    std::weak_ptr<quillex::capital::BacktestCapitalEventCollector::Segment> collected =
        h.collector.segment(cardId);

    h.archive.clear();
    h.collector.clear();
    EXPECT_TRUE(recorded.expired());
    EXPECT_TRUE(collected.expired());
}

// The O(1) ledger check agrees with a scan of the whole ledger on every dispatch.
TEST(CardReplayLoop, LedgerCheckEqualsAFullScan) {
    for (const std::uint64_t seed : {3u, 11u, 29u}) {
        SCOPED_TRACE(seed);
        EngineHarness h;
        auto card = h.makeCard(bracket(), "QLX", "5m");
        const auto candles = history(seed, 3);
        std::int64_t checks = 0;
        CardReplayOptions options;
        options.observeDispatch = [&](const TradeManager& m, double t, bool blocked) {
            bool scanned = false;
            for (const auto& row : m.tradeDateLedger->dates) scanned = scanned || row.time == t;
            const bool full =
                card->openPositionCount() >= card->settings().maxOpenPositionsPerCard || scanned;
            EXPECT_EQ(blocked, full);
            ++checks;
        };
        ASSERT_TRUE(replayCardHistory(*card, candles, options).ok());
        EXPECT_GT(checks, 0);
    }
}

std::string fixed6(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

// The activity a replay produced, one line per opening and closing, then the summary.
std::string goldenText(const std::vector<TradeActivityEvent>& events,
                       const quillex::capital::BacktestSummary& summary,
                       const std::string& symbol) {
    std::ostringstream out;
    std::int64_t closings = 0;
    for (const auto& e : events) {
        if (e.symbol != symbol) continue;
        if (e.kind == TradeActivityEvent::Kind::opened) {
            out << "open " << fixed6(e.time) << ' ' << quillex::signals::rawValue(e.pattern) << ' '
                << e.side.value_or("-") << '\n';
        } else if (e.kind == TradeActivityEvent::Kind::closed) {
            ++closings;
            out << "close " << fixed6(e.time) << ' ' << quillex::signals::rawValue(e.pattern) << ' '
                << e.side.value_or("-") << ' ' << fixed6(e.entryTime.value_or(-1)) << ' '
                << (e.isWin ? "win" : "loss") << ' ' << fixed6(e.profit.value_or(0)) << '\n';
        }
    }
    out << "closings " << closings << '\n'
        << "summary trades " << summary.totalTrades << " wins " << summary.wins << " losses "
        << summary.losses << " net " << fixed6(summary.netPnL) << " winRate "
        << fixed6(summary.winRate) << " open " << summary.openPositionsAtEnd << " deployed "
        << fixed6(summary.deployedAtEnd) << " unrealized " << fixed6(summary.unrealizedPnL)
        << " peak " << fixed6(summary.maxDeployedPeak) << " peakAt "
        << fixed6(summary.peakDeployedAt.value_or(-1)) << " events "
        << summary.deploymentEvents.size() << " candles " << summary.candleCount << '\n';
    return out.str();
}

std::filesystem::path goldenPath(const std::string& name) {
    // Qt Test's source-folder definition is absolute; __FILE__ can be relative under ccache.
    return std::filesystem::path(QT_TESTCASE_SOURCEDIR) / "engine" / "golden" / name;
}

void compareGolden(const std::string& name, const std::string& text) {
    const auto path = goldenPath(name);
    if (std::getenv("QUILLEX_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << path << " (QUILLEX_UPDATE_GOLDEN=1 writes it)";
    const std::string expected((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, expected) << name;
}

struct GoldenCase {
    const char* file;
    TradingSettingsSnapshot (*settings)();
};
const GoldenCase kGolden[] = {{"card_replay_factory.txt", factory},
                              {"card_replay_bracket.txt", bracket}};
constexpr std::uint64_t kGoldenSeed = 20240611;
constexpr int kGoldenLastMonth = 10;

class GoldenReplay : public ::testing::Test {
protected:
    void SetUp() override {
        // Minimum hold and option expiry count local calendar months.
        setenv("TZ", "America/New_York", 1);
        platform::LocalCalendar::resetForTesting();
    }
    void TearDown() override {
        setenv("TZ", "America/Los_Angeles", 1);
        platform::LocalCalendar::resetForTesting();
    }
};

TEST_F(GoldenReplay, OneCard) {
    const auto candles = history(kGoldenSeed, kGoldenLastMonth);
    for (const auto& g : kGolden) {
        SCOPED_TRACE(g.file);
        EngineHarness h;
        auto card = h.makeCard(g.settings(), "QLX", "5m");
        CardReplayOptions options;
        options.months = 10;
        const auto result = replayCardHistory(*card, candles, options);
        ASSERT_TRUE(result.ok());
        const std::string text = goldenText(h.backtestEvents(), result.value(), "QLX");
        EXPECT_LT(text.size(), 20u * 1024);
        EXPECT_GE(result.value().totalTrades, 20);
        compareGolden(g.file, text);
    }
}

TEST_F(GoldenReplay, TwoCardsOnTwoThreads) {
    if (std::getenv("QUILLEX_UPDATE_GOLDEN")) GTEST_SKIP();
    const auto candles = history(kGoldenSeed, kGoldenLastMonth);
    for (const auto& g : kGolden) {
        SCOPED_TRACE(g.file);
        EngineHarness h;
        auto first = h.makeCard(g.settings(), "QLX", "5m");
        auto second = h.makeCard(g.settings(), "QLY", "5m");
        std::optional<quillex::capital::BacktestSummary> a, b;
        CardReplayOptions options;
        options.months = 10;
        std::thread ta([&] { a = replayCardHistory(*first, candles, options).value(); });
        std::thread tb([&] { b = replayCardHistory(*second, candles, options).value(); });
        ta.join();
        tb.join();
        EXPECT_FALSE(platform::cardReplayActive.load());
        const auto events = h.backtestEvents();
        auto bSummary = *b;
        bSummary.symbol = "QLX";
        const std::string path = goldenPath(g.file).string();
        std::ifstream in(path, std::ios::binary);
        const std::string expected((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(goldenText(events, *a, "QLX"), expected);
        EXPECT_EQ(goldenText(events, bSummary, "QLY"), expected);
    }
}

TEST(CardReplayScope, TheFlagFollowsTheCount) {
    EXPECT_FALSE(platform::cardReplayActive.load());
    auto outer = std::make_unique<platform::CardReplayScope>();
    {
        platform::CardReplayScope inner;
        EXPECT_EQ(platform::CardReplayScope::activeCount(), 2);
    }
    EXPECT_TRUE(platform::cardReplayActive.load());
    outer.reset();
    EXPECT_FALSE(platform::cardReplayActive.load());
}

}  // namespace
