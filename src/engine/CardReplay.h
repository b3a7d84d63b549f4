#pragma once
// The replay of one card's loaded history through its freshly rebuilt pattern engines: the
// candle loop with its per-candle dispatch, deployed-capital tracking and throttled progress,
// then the end-of-data close-out, the card's BacktestSummary and the detaching of the
// managers. Plain C++ with no main-thread hop: it runs on any thread, and different cards may
// replay at the same time. The card backtest around it (history request, status texts,
// completion on the main thread) calls it from its background job.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "capital/BacktestSummary.h"
#include "engine/TradeDateLedger.h"
#include "platform/Result.h"
#include "signals/Candlestick.h"
#include "signals/IndicatorSnapshot.h"

namespace quillex::capital {
class BacktestCompoundingState;
}

namespace quillex::engine {

class BotStarter;
class TradeManager;

// The first candle replayed: the earlier ones only fill the first window.
inline constexpr std::int64_t kReplayWarmUpCandles = 42;
// Candles per window handed to the managers.
inline constexpr std::int64_t kReplayWindowCandles = 126;
// The RSI period of the indicators a card shows over its newest candles.
inline constexpr int kCardIndicatorRsiPeriod = 20;

// One throttled progress step, taken on the replay's thread.
struct CardReplayProgress {
    std::int64_t index = 0;  // of the replayed candle, from 0
    std::int64_t count = 0;  // candles loaded
    int percent = 0;         // truncated toward zero
    double fraction = 0;     // 0.1 … 1 of the card's progress bar
    double close = 0;
    // Without fast replay: the newest candles (at most 40, none before index 42) and their
    // indicators; views into the history, valid during the callback only.
    std::span<const signals::Candlestick> chartCandles;
    std::optional<signals::IndicatorSnapshot> indicators;
};

struct CardReplayOptions {
    std::int64_t months = 0;  // of the request, for the summary
    // Run All runs: coarser progress, and the card's compounding stands down.
    bool runAllRunning = false;
    bool fastReplay = false;
    // The watchlist's symbol count, read on the main thread when the run started.
    std::int64_t symbolCount = 0;
    capital::BacktestCompoundingState* compounding = nullptr;  // null: the shared state
    std::function<void(const CardReplayProgress&)> progress;
    // After the close-out, before the summary (the status refresh, the pass-1 stamp).
    std::function<void()> afterCloseOut;
    // Held while a candle is stepped and through the end-of-data steps, so another thread can
    // read the managers between candles (null: none). The progress callback runs without it.
    std::mutex* stepLock = nullptr;
    // Tests: each manager's entry block as the dispatch computed it, just before its step.
    std::function<void(const TradeManager&, double time, bool entriesBlocked)> observeDispatch;
};

// The progress interval: 25 candles, 200 while Run All runs, 1000 or 5000 with fast replay.
std::int64_t replayProgressInterval(bool fastReplay, bool runAllRunning);

// Whether the ledger holds a row at the time. Rows are appended in candle order, so only the
// last row can carry the newest time: O(1).
inline bool ledgerHasRowAt(const TradeDateLedger& ledger, double time) {
    return !ledger.dates.empty() && ledger.dates.back().time == time;
}

// Steps each manager of the card in order on the window ending at time t.
void dispatchCandleToManagers(BotStarter& card, std::span<const signals::Candlestick> window,
                              double t, const TradeDateLedger& ledger,
                              const CardReplayOptions& options);

// Replays candles (oldest first) through the card's managers, which must be fresh from a
// rebuild, and returns the card's summary; "Not enough candles (n)" with fewer than 43. Holds
// a CardReplayScope for the loop and the end-of-data steps.
platform::Result<capital::BacktestSummary, std::string> replayCardHistory(
    BotStarter& card, std::span<const signals::Candlestick> candles,
    const CardReplayOptions& options);

}  // namespace quillex::engine
