// The per-candle step of a pattern engine during a card replay: running statistics, exits of
// the open position, then detection, confirmation, gates and the simulated entry. A candle on
// which nothing is detected and nothing closes allocates nothing.
#include <cmath>

#include "engine/TradeManager.h"
#include "platform/ConsoleLog.h"
#include "platform/Uuid.h"
#include "signals/IndicatorSnapshot.h"

namespace quillex::engine {
namespace {
// Every window shorter than this is warm-up: statistics only.
constexpr std::size_t kMinimumWindow = 40;

int rsiPeriodOf(signals::Pattern p) {
    if (signals::isTraditionalPattern(p)) return 14;
    return static_cast<int>(2 * signals::rawValue(p));
}

std::size_t candleCountOf(signals::Pattern p) {
    switch (p) {
        case signals::Pattern::hammer:
            return 1;
        case signals::Pattern::engulfing:
        case signals::Pattern::harami:
        case signals::Pattern::piercingLine:
            return 2;
        case signals::Pattern::morningStar:
        case signals::Pattern::threeSoldiers:
            return 3;
        default:
            return static_cast<std::size_t>(signals::rawValue(p));
    }
}

double bodyFraction(const signals::Candlestick& c) {
    return std::fabs(c.close - c.open) / c.open;
}

double averageBodyFraction(std::span<const signals::Candlestick> candles, std::size_t n) {
    const std::size_t count = std::min(n, candles.size());
    if (count == 0) return 0;
    double sum = 0;
    for (const auto& c : candles.last(count)) sum += bodyFraction(c);
    return sum / static_cast<double>(count);
}

bool silent() {
    return platform::cardReplayActive.load(std::memory_order_relaxed);
}

void logColourStrip(std::span<const signals::Candlestick> candles, std::size_t n) {
    if (silent()) return;
    std::string line;
    for (const auto& c : candles.last(std::min(n, candles.size()))) {
        if (!line.empty()) line += ' ';
        line += c.open < c.close ? "🟢" : c.open > c.close ? "🔴" : "⚪️";
    }
    platform::consoleLog(line);
}
}  // namespace

void TradeManager::perCandleStep(std::span<const signals::Candlestick> candles,
                                 bool entriesBlocked) {
    if (candles.empty()) return;
    const signals::Candlestick& last = candles.back();
    ++candlesRead;
    totalDelta += bodyFraction(last);
    averageDelta = totalDelta / static_cast<double>(candlesRead);
    if (candles.size() < kMinimumWindow) {
        platform::consoleLog("Not Enough Data");
        return;
    }
    if (optionHoldActive_ && !cardVolatility_) {
        if (ownVolatilityShared_) {
            ownVolatility_ = std::make_shared<signals::RollingVolatility>(*ownVolatility_);
            ownVolatilityShared_ = false;
        }
        ownVolatility_->update(candles);
    }

    if (!openPositions.empty()) {
        runExits(true, last);
    } else if (openPositionsShort.empty() && !entriesBlocked) {
        if (attemptEntry(true, candles) == EntryOutcome::endCall) return;
    }
    // Read again: a long closed above may be followed by a short on the same candle.
    if (settings().allowShorts && openPositionsShort.empty() && openPositions.empty() &&
        !entriesBlocked) {
        attemptEntry(false, candles);
        return;
    }
    // Most managers hold no short at all: skip the call.
    if (!openPositionsShort.records().empty()) runExits(false, last);
}

void TradeManager::runExits(bool isLong, const signals::Candlestick& candle) {
    // The keys as listed when the loop begins: an exit only ever unlists the key it closes, so
    // the next key is the first listed one after those that stayed.
    PositionBook& book = isLong ? openPositions : openPositionsShort;
    const std::size_t total = book.listedCount();
    std::size_t stayed = 0;
    for (std::size_t done = 0; done < total; ++done) {
        const PositionBook::Record* next = nullptr;
        std::size_t seen = 0;
        for (const PositionBook::Record& r : book.records()) {
            if (!r.listed) continue;
            if (seen++ == stayed) {
                next = &r;
                break;
            }
        }
        if (!next) return;
        const std::size_t before = book.listedCount();
        simulateExit(isLong, next->key, candle);
        if (book.listedCount() == before) ++stayed;
    }
}

TradeManager::EntryOutcome TradeManager::attemptEntry(
    bool isLong, std::span<const signals::Candlestick> candles) {
    const EntryOutcome refused = isLong ? EntryOutcome::tryShortSide : EntryOutcome::endCall;
    const signals::Candlestick& last = candles.back();
    const bool detected = detectionSeam ? detectionSeam(isLong, candles)
                          : isLong      ? signals::detectBullish(pattern, tradingLogicBull, candles)
                                   : signals::detectBearish(pattern, tradingLogicBear, candles);
    if (!detected) return refused;

    // RSI over the newest 40 closes whatever the pattern's period, stochastic 14/3/3.
    const signals::IndicatorSnapshot snap =
        indicatorSeam ? indicatorSeam(candles, rsiPeriodOf(pattern))
                      : signals::makeIndicatorSnapshot(candles, rsiPeriodOf(pattern));
    if (!silent()) {
        platform::consoleLog("RSI: ", snap.rsi.value_or(0));
        platform::consoleLog("Stochastic %D & %K: ", snap.stoD.value_or(0), " & ",
                             snap.stoK.value_or(0));
    }
    if (!snap.rsi || !snap.stoK || !snap.stoD) {
        platform::consoleLog("SHIT Check...");
        return EntryOutcome::endCall;
    }
    const settings::TradingSettingsSnapshot& s = settings();
    const signals::IndicatorThresholdOffsets offsets{s.rsiUpOffset, s.rsiDownOffset, s.stoUpOffset,
                                                     s.stoDownOffset};
    if (isLong ? !snap.isOversold(offsets) : !snap.isOverbought(offsets)) return refused;
    if (!volumeFilterPasses(candles)) {
        if (!silent())
            platform::consoleLogWith(
                {"", "\n"},
                isLong ? "Volume filter blocked long (" : "Volume filter blocked short (",
                assetSymbol, " ", granularity, ")");
        return refused;
    }
    const double t = last.timestamp;
    if (!passesMarketHoursGate(t) || !passesSplitDayGate(t)) return EntryOutcome::endCall;

    const double delta = averageBodyFraction(candles, candleCountOf(pattern));
    if (isLong)
        tradingLogicBull.averageDeltaOfPatternBull = delta;
    else
        tradingLogicBear.averageDeltaOfPatternBear = delta;
    platform::consoleLog(isLong ? "Entry signal confirmed. Consider placing a trade."
                                : "Entry signal for short confirmed. Consider placing a short "
                                  "trade.");

    const std::string_view side = isLong ? kLongSide : kShortSide;
    if (isBlockedByCapitalLimit(t, side) || isBlockedByEntrySpacing(t, side))
        return EntryOutcome::endCall;
    if (isBlockedByCardBankroll(t, side)) {
        releaseEntryClaim(false);
        return EntryOutcome::endCall;
    }
    platform::consoleLog(isLong ? "Opening Trade at " : "Opening Short Trade at ", t);
    lastTradedTime = t;
    const bool opened = isLong ? enterLong(last.close) : enterShort(last.close);
    // Only a position that opened gets its opening row: a refused entry would leave an opening
    // that never closes and block the card's later managers on this candle.
    if (opened && tradeDateLedger) {
        session::TradeDates row;
        row.id = platform::makeUuid();
        row.isOpeningTrade = true;
        row.time = t;
        row.pattern = pattern;
        row.asset = assetSymbol;
        row.isWin = false;
        row.entryTime = t;
        row.side = std::string(side);
        tradeDateLedger->dates.push_back(row);
        const ReplayStores& stores = replayStores();
        stores.activity->recordBacktestTrade(row, granularity, std::nullopt, stores.activityLane);
    }
    logColourStrip(candles, candleCountOf(pattern));
    return isLong ? EntryOutcome::tryShortSide : EntryOutcome::endCall;
}

}  // namespace quillex::engine
