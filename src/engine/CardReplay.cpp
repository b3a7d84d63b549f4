#include "engine/CardReplay.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "capital/BacktestCompoundingState.h"
#include "capital/BacktestPortfolioCapitalTracker.h"
#include "engine/BotStarter.h"
#include "engine/TradeManager.h"
#include "platform/ConsoleLog.h"
#include "signals/RollingVolatility.h"

namespace quillex::engine {
namespace {
// The chart candles of a progress step: at most the last 40, never before the first replayed.
constexpr std::int64_t kChartCandles = 40;
constexpr int kChartRsiPeriod = 20;
constexpr std::size_t kReservedDeploymentEvents = 64;

// Room for every sample the volatility window can hold over these candles: the live samples
// of the busiest 91 days, as many retired ones (or the compaction threshold) and one more, so
// the candle loop never grows it.
std::size_t volatilityCapacity(std::span<const signals::Candlestick> candles) {
    std::size_t busiest = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < candles.size(); ++i) {
        while (candles[first].timestamp <
               candles[i].timestamp - signals::RollingVolatility::kWindowSeconds)
            ++first;
        busiest = std::max(busiest, i - first + 1);
    }
    return busiest + std::max(busiest, signals::RollingVolatility::kCompactionThreshold) + 2;
}

// Detaches the card's managers from a replay when it returns or throws, under the step lock
// (a fault in the progress callback comes while it is released).
struct ReplayRelease {
    const TradeManagerList& managers;
    std::unique_lock<std::mutex>& stepLock;
    bool locked;
    ~ReplayRelease() {
        if (locked && !stepLock.owns_lock()) stepLock.lock();
        for (const auto& m : managers) {
            m->shareVolatility(nullptr);
            m->isBacktestMode = false;
            m->tradeDateLedger.reset();
            m->backtestCardId.reset();
            m->backtestCardDeployedTotal = nullptr;
            m->backtestCardOpenCount = nullptr;
            m->releasePass1Segments();
        }
    }
};
}  // namespace

std::int64_t replayProgressInterval(bool fastReplay, bool runAllRunning) {
    if (fastReplay) return runAllRunning ? 5000 : 1000;
    return runAllRunning ? 200 : 25;
}

void dispatchCandleToManagers(BotStarter& card, std::span<const signals::Candlestick> window,
                              double t, const TradeDateLedger& ledger,
                              const CardReplayOptions& options) {
    const std::int64_t maxOpen = card.settings().maxOpenPositionsPerCard;
    for (const auto& m : card.tradeManagers()) {
        // Counted afresh for each manager: an earlier manager may have opened or closed on t.
        const bool blocked = card.openPositionCount() >= maxOpen || ledgerHasRowAt(ledger, t);
        if (options.observeDispatch) options.observeDispatch(*m, t, blocked);
        m->perCandleStep(window, blocked);
    }
}

platform::Result<capital::BacktestSummary, std::string> replayCardHistory(
    BotStarter& card, std::span<const signals::Candlestick> candles,
    const CardReplayOptions& options) {
    const TradeManagerList& managers = card.tradeManagers();
    const settings::TradingSettingsSnapshot& s = card.settings();
    const auto n = static_cast<std::int64_t>(candles.size());
    // Readers on other threads wait while the managers are reset and linked.
    std::unique_lock<std::mutex> stepLock;
    if (options.stepLock) stepLock = std::unique_lock(*options.stepLock);

    auto ledger = std::make_shared<TradeDateLedger>();
    for (const auto& m : managers) {
        m->resetForBacktest();
        m->tradeDateLedger = ledger;
    }
    if (n < kReplayWarmUpCandles + 1)
        return platform::failure("Not enough candles (" + std::to_string(n) + ")");

    capital::BacktestSummary summary;
    // The first candle always adds a second event; later ones come with openings and closings.
    summary.deploymentEvents.reserve(kReservedDeploymentEvents);
    summary.deploymentEvents.push_back(
        {candles[static_cast<std::size_t>(kReplayWarmUpCandles)].timestamp, 0});
    double peakDeployed = 0;
    std::optional<double> peakAt;
    double lastDeployed = -1;

    platform::CardReplayScope replayScope;
    if (s.capitalLimitEnabled && !options.runAllRunning) card.services().tracker().clear();
    card.setLastCardEntryAt(std::nullopt);
    card.resetCardBankroll();
    const std::string cardKey = card.cardKey();
    // The managers share one volatility window: they all see the same candles.
    signals::RollingVolatility volatility;
    const bool feedVolatility = std::any_of(managers.begin(), managers.end(),
                                            [](const auto& m) { return m->isOptionHoldActive(); });
    if (feedVolatility) {
        const std::size_t capacity = volatilityCapacity(candles);
        volatility.times.reserve(capacity);
        volatility.squares.reserve(capacity);
    }
    for (const auto& m : managers) {
        m->backtestCardId = cardKey;
        m->backtestCardDeployedTotal = [&card] { return card.deployedTotal(); };
        m->backtestCardOpenCount = [&card] { return card.openPositionCount(); };
        m->shareVolatility(&volatility);
    }
    // However the replay ends, a fault midway included, the managers leave it owning nothing
    // of this frame (the shared window, the ledger, the pass-1 segments) and readers may have
    // them again.
    const ReplayRelease release{managers, stepLock, options.stepLock != nullptr};
    card.bindReplayStores();

    capital::BacktestCompoundingState& compounding =
        options.compounding ? *options.compounding : capital::BacktestCompoundingState::shared();
    const bool compound = !options.runAllRunning &&
                          s.backtestCompoundingPeriod != settings::BacktestCompoundingPeriod::off;
    const std::int64_t interval = replayProgressInterval(options.fastReplay, options.runAllRunning);

    for (std::int64_t i = kReplayWarmUpCandles; i < n; ++i) {
        if (options.stepLock && !stepLock.owns_lock()) stepLock.lock();
        const auto window = signals::candleWindow(candles, i, kReplayWindowCandles);
        const double t = window.back().timestamp;
        if (feedVolatility) volatility.update(window);
        dispatchCandleToManagers(card, window, t, *ledger, options);

        if (compound) {
            double realized = 0;
            for (const auto& m : managers) realized += m->totalProfit;
            compounding.advanceCardPeriod(s, t, options.symbolCount, realized, false);
        }
        // Summed in manager order, as the deployment events have always been.
        double deployed = 0;
        for (const auto& m : managers) deployed += m->bookDeployed();
        if (deployed != lastDeployed) {
            summary.deploymentEvents.push_back({t, deployed});
            lastDeployed = deployed;
        }
        if (deployed > peakDeployed) {
            peakDeployed = deployed;
            peakAt = t;
        }

        if (stepLock.owns_lock()) stepLock.unlock();

        if (options.progress && (i == n - 1 || i % interval == 0)) {
            CardReplayProgress p;
            p.index = i;
            p.count = n;
            const double share = static_cast<double>(i - kReplayWarmUpCandles) /
                                 static_cast<double>(n - kReplayWarmUpCandles);
            p.percent = static_cast<int>(share * 100);
            p.fraction = 0.1 + 0.9 * share;
            p.close = candles[static_cast<std::size_t>(i)].close;
            if (!options.fastReplay) {
                const std::int64_t first =
                    std::max(i, kReplayWarmUpCandles + kChartCandles - 1) - (kChartCandles - 1);
                p.chartCandles = candles.subspan(static_cast<std::size_t>(first),
                                                 static_cast<std::size_t>(i - first + 1));
                p.indicators = signals::makeIndicatorSnapshot(p.chartCandles, kChartRsiPeriod);
            }
            options.progress(p);
        }
    }

    // End of data.
    if (options.stepLock && !stepLock.owns_lock()) stepLock.lock();
    const signals::Candlestick& last = candles.back();
    if (!s.holdUntilProfit)
        for (const auto& m : managers) m->flattenAtEndOfData(last.timestamp, last.close);
    if (options.afterCloseOut) options.afterCloseOut();

    double realized = 0;
    double unrealized = 0;
    // The entry fees of the positions still open: realized already holds them, and the
    // summary's unrealized figure carries them, so closed trades plus unrealized is the net.
    double openEntryFees = 0;
    for (const auto& m : managers) {
        summary.totalTrades += m->totalTrades;
        summary.wins += m->wins;
        summary.losses += m->losses;
        realized += m->totalProfit;
        summary.openPositionsAtEnd += static_cast<std::int64_t>(
            m->openPositions.listedCount() + m->openPositionsShort.listedCount());
        summary.deployedAtEnd += m->deployedNotional();
        if (s.holdUntilProfit) {
            unrealized += m->openPositionsUnrealizedPnL(last.timestamp, last.close);
            openEntryFees += m->openPositionsEntryFees();
        }
    }
    summary.symbol = card.assetSymbol();
    summary.granularity = card.granularity();
    summary.months = options.months;
    summary.candleCount = n;
    summary.netPnL = realized + unrealized;
    summary.winRate = summary.totalTrades > 0 ? static_cast<double>(summary.wins) /
                                                    static_cast<double>(summary.totalTrades) * 100
                                              : 0;
    summary.unrealizedPnL = unrealized - openEntryFees;
    summary.maxDeployedPeak = peakDeployed;
    summary.peakDeployedAt = peakAt;

    card.storeSnapshotReports();
    // Valuations after the replay read the manager's own window: give it the card's.
    if (feedVolatility) {
        // One copy of the live samples for all the card's managers.
        auto window = std::make_shared<signals::RollingVolatility>();
        window->times.assign(
            volatility.times.begin() + static_cast<std::ptrdiff_t>(volatility.head),
            volatility.times.end());
        window->squares.assign(
            volatility.squares.begin() + static_cast<std::ptrdiff_t>(volatility.head),
            volatility.squares.end());
        window->sum = volatility.sum;
        window->lastTime = volatility.lastTime;
        window->lastClose = volatility.lastClose;
        for (const auto& m : managers) m->adoptVolatility(window);
    }
    return summary;
}

}  // namespace quillex::engine
