// The entry gates of a pattern engine and the record of a refused opening.
#include <chrono>
#include <string>

#include "engine/BotStarter.h"
#include "engine/EngineServices.h"
#include "engine/TradeManager.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/NumberText.h"
#include "platform/Uuid.h"
#include "session/ActivityMode.h"
#include "session/SessionActivityStore.h"
#include "settings/BacktestCompoundingState.h"
#include "settings/MarketHours.h"

namespace quillex::engine {
namespace {
// A relaxed load is enough because the flag only decides whether text is printed and guards no
// other data.
bool consoleSilent() {
    return platform::cardReplayActive.load(std::memory_order_relaxed);
}
}  // namespace

// Writes a refused opening to the activity store as an event of its own kind, filed under backtest
// or live by this manager's mode. Without a card the lane passed is null.
void TradeManager::recordForgoneOpening(std::string_view side, double time,
                                        session::TradeActivityEvent::ForgoneReason reason) const {
    session::TradeActivityEvent event;
    event.id = platform::makeUuid();
    event.time = time;
    event.symbol = assetSymbol;
    event.granularity = granularity;
    event.pattern = pattern;
    event.kind = session::TradeActivityEvent::Kind::forgone;
    event.isWin = false;
    event.forgoneReason = reason;
    event.side = std::string(side);
    const auto mode =
        isBacktestMode ? session::ActivityMode::backtest : session::ActivityMode::live;
    services().activityStore().appendEvent(std::move(event), mode,
                                           card_ ? card_->activityLane() : nullptr);
}

// The exchange session is tested at the entry moment alone, but the optional trading window must
// contain both the candle's start and the entry. A 15-minute candle stamped 14:30 is therefore
// tested at 14:30 and 14:45, and a window ending between the two refuses it.
bool TradeManager::passesMarketHoursGate(double time) const {
    const auto& s = settings();
    // The simulated order goes out at the candle's close.
    const double entryMoment = time + static_cast<double>(timeframeMinutes_) * 60.0;
    // Doubles as the record of which test failed: still null at the log below means that the
    // trading window refused the entry, not the exchange session.
    const char* closed = nullptr;
    if (!settings::isRegularMarketHoursNewYork(entryMoment)) {
        closed = "US market closed at entry";
    } else if (!s.tradingHoursEnabled ||
               (settings::isWithinTradingHoursWindow(time, s.tradingHoursStartMinutes,
                                                     s.tradingHoursEndMinutes) &&
                settings::isWithinTradingHoursWindow(entryMoment, s.tradingHoursStartMinutes,
                                                     s.tradingHoursEndMinutes))) {
        return true;
    }
    if (!consoleSilent()) {
        const std::string reason =
            closed ? std::string(closed)
                   : "Outside trading hours (" +
                         settings::tradingHoursRangeLabel(s.tradingHoursStartMinutes,
                                                          s.tradingHoursEndMinutes) +
                         ")";
        platform::consoleLogWith({"", "\n"}, "⏰ ", reason, " — skip entry on ", assetSymbol, " ",
                                 granularity);
    }
    return false;
}

// Refuses an entry when the split watch reports a split of this symbol near the given time. While
// a replay runs the gate lets everything through without a lookup.
bool TradeManager::passesSplitDayGate(double time) const {
    // The flag is one Boolean for all replays: it is clear here only when another replay
    // ended first, and then the split watch is asked.
    if (platform::cardReplayActive.load(std::memory_order_relaxed)) return true;
    const auto split = services().splitNear(assetSymbol, time);
    if (!split) return true;
    platform::consoleLogWith({"", "\n"}, "✂️ ", split->isReverse() ? "Reverse split" : "Split",
                             " ", marketdata::splitRatioText(split->oldRate, split->newRate),
                             " ex ", split->exDate, " — skip entry");
    return false;
}

// Asks wouldExceedCapitalLimit and, on a refusal, leaves a forgone opening behind. That record is
// written during replays too; only the console line is held back.
bool TradeManager::isBlockedByCapitalLimit(std::optional<double> time,
                                           std::string_view side) const {
    if (!wouldExceedCapitalLimit(time)) return false;
    double t = 0;
    if (time) {
        t = *time;
    } else if (lastTradedTime) {
        t = *lastTradedTime;
    } else {
        const auto now = services().clockNow().now().time_since_epoch();
        t = std::chrono::duration<double>(now).count();
    }
    recordForgoneOpening(side, t, session::TradeActivityEvent::ForgoneReason::capitalLimit);
    if (!consoleSilent()) {
        const bool replay = platform::cardReplayActive.load(std::memory_order_relaxed);
        // These figures serve the message alone, since the decision has already been made above.
        // Each field is loaded separately, so they are not one consistent snapshot and should not
        // be used to decide anything.
        settings::CompoundingFigures compounding;
        const auto& state = settings::BacktestCompoundingState::shared();
        compounding.runActive = state.runActive.load(std::memory_order_relaxed);
        compounding.capitalLimitUSD = state.capitalLimitUSD.load(std::memory_order_relaxed);
        compounding.tradeNotionalUSD = state.tradeNotionalUSD.load(std::memory_order_relaxed);
        const std::int64_t cap = settings::currentCapitalLimitUSD(capitalSettings_, replay,
                                                                  compounding, {}, std::nullopt);
        platform::consoleLogWith({"", "\n"}, "🚫 Capital limit ($", platform::integerText(cap),
                                 ") — skipping ", side, " entry");
    }
    return true;
}

// Leaves the decision to the card, since spacing concerns all of its entries and not just this
// manager's. Unlike the capital and bankroll gates it records no forgone opening.
bool TradeManager::isBlockedByEntrySpacing(double time, std::string_view side) const {
    if (!card().isWithinCardEntrySpacing(time)) return false;
    platform::consoleLogWith({"", "\n"}, "🚫 Entry spacing ",
                             settings::durationText(settings().entrySpacing), " (max open ",
                             settings().maxOpenPositionsPerCard, ") — skipping ", side, " on ",
                             assetSymbol, " ", granularity);
    return true;
}

// More than a question: when it lets an entry through, debitCardBankroll has already been called
// with the premium. Calling it twice for one opening would debit twice, and a gate that refuses
// after it would leave a debit without a trade.
bool TradeManager::isBlockedByCardBankroll(double time, std::string_view side) const {
    BotStarter& owner = card();
    if (!owner.isBankrollActive()) return false;
    // In the capture pass with compounding the entry goes through before any debit, so the card's
    // cash does not limit which openings that pass sees.
    if (platform::pass1CaptureActive.load(std::memory_order_relaxed) &&
        capitalSettings_.compoundingPeriodSet)
        return false;
    const double premium = entryNotionalUSD();
    if (owner.debitCardBankroll(premium)) return false;
    if (!consoleSilent()) {
        // A missing cash figure is shown as 0; it affects the text and not the refusal.
        const double cash = owner.cardBankrollCashUSD().value_or(0);
        platform::consoleLogWith({"", "\n"}, "🚫 Starting bankroll broke (cash $",
                                 platform::fixedText(cash, 0), " < $",
                                 platform::fixedText(premium, 0), " premium) — skipping ", side,
                                 " on ", assetSymbol, " ", granularity);
    }
    recordForgoneOpening(side, time, session::TradeActivityEvent::ForgoneReason::cardBankroll);
    return true;
}

}  // namespace quillex::engine

namespace quillex::engine {
namespace {
// The two windows lie next to each other without overlap, so a burst in the recent bars does not
// raise the baseline that it is measured against. Together they need 23 candles.
constexpr std::size_t kRecentBars = 3;
constexpr std::size_t kBaselineBars = 20;
}  // namespace

// Compares the average volume of the last 3 candles with that of the 20 before them, so the span
// must run from oldest to newest. With a baseline of 1000 and a multiplier of 1.5, a recent
// average of 1600 passes and exactly 1500 does not.
bool TradeManager::volumeFilterPasses(std::span<const signals::Candlestick> candles) const {
    const auto& s = settings();
    if (!s.volumeFilterEnabled) return true;
    // Too little history refuses the entry instead of waving it through. The check also keeps
    // last() within the span, which it requires.
    if (candles.size() < kRecentBars + kBaselineBars) return false;
    const auto window = candles.last(kRecentBars + kBaselineBars);
    double baselineSum = 0;
    for (std::size_t i = 0; i < kBaselineBars; ++i) baselineSum += window[i].volume;
    double recentSum = 0;
    for (std::size_t i = kBaselineBars; i < window.size(); ++i) recentSum += window[i].volume;
    const double baseline = baselineSum / static_cast<double>(kBaselineBars);
    const double recent = recentSum / static_cast<double>(kRecentBars);
    // A baseline of zero would let any traded volume pass, and NaN cannot be compared. The negated
    // test refuses both.
    if (!(baseline > 0)) return false;
    if (recent > s.volumeMultiplier * baseline) return true;
    if (!consoleSilent()) {
        std::string line = "Volume ";
        platform::appendInteger(line, static_cast<std::int64_t>(kRecentBars));
        line += "-bar avg ";
        platform::appendFixed(line, recent, 0);
        line += " ≤ SMA";
        platform::appendInteger(line, static_cast<std::int64_t>(kBaselineBars));
        line += ' ';
        platform::appendFixed(line, baseline, 0);
        line += " × ";
        platform::appendFixed(line, s.volumeMultiplier, 2);
        platform::consoleLog(line);
    }
    return false;
}

}  // namespace quillex::engine
