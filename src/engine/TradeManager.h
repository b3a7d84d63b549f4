#pragma once
// The engine of one pattern on one card: the detector state of its pattern, its book of open
// simulated positions, its running trade statistics and the links a card replay attaches
// while it runs. The card builds one per enabled pattern and replaces the whole list before
// every replay; the card and the replay share the same instances.
//
// Threads: during a replay the replay's thread alone writes a manager. The card's main-thread
// status refresh may run meanwhile; the two operations that change the book from there
// (dropUnusablePositions, correctInflatedQuantity) leave a manager alone while a replay owns
// it (isBacktestMode), and the card's open count and deployed figures it reads are atomics.
//
// Settings: a manager reads only the immutable settings value it was built with.
//
// The position book: the Part's open lists and the ten per-key dictionaries of the two sides
// are the two PositionBook members `openPositions` (long) and `openPositionsShort` (short);
// a record's entryPrice, tpTargetPrice, entryTimestamp, slTargetPrice and quantity stand for
// entryPrices…Smart, tpTargetPrices…Smart, entryTimestamps…Smart, slTargetPrices…Smart and
// positionQty…Smart. Whoever changes the book (entries, closings, tests) calls
// positionsChanged() afterwards, which brings the card's open count and deployed figures up
// to date.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capital/BacktestCapitalEventCollector.h"
#include "capital/BacktestCapitalPass1Archive.h"
#include "engine/CardDetailReport.h"
#include "engine/PositionBook.h"
#include "engine/SnapshotReport.h"
#include "engine/TradeDateLedger.h"
#include "engine/TradeFees.h"
#include "session/SessionActivityStore.h"
#include "session/TradeActivityEvent.h"
#include "settings/CapitalFigures.h"
#include "settings/TradingSettingsSnapshot.h"
#include "signals/Candlestick.h"
#include "signals/IndicatorSnapshot.h"
#include "signals/Pattern.h"
#include "signals/RollingVolatility.h"
#include "signals/TradingLogic.h"

namespace quillex::capital {
class BacktestPortfolioCapitalTracker;
class BacktestPositionRegistry;
}  // namespace quillex::capital

namespace quillex::engine {

class BotStarter;
struct EngineServices;

// The shared stores a manager writes its openings and closings to, bound by its card when a
// replay starts (the application's instances, or a test's own). Each store takes its own
// lock; a manager holds one at a time. The pass-1 segments are the card's own: a capture
// appends to them without looking the card up.
struct ReplayStores {
    session::SessionActivityStore* activity = nullptr;
    session::SessionActivityStore::IngestLane* activityLane = nullptr;  // null: the shared lane
    capital::BacktestCapitalEventCollector* eventCollector = nullptr;
    capital::BacktestCapitalPass1Archive* pass1Archive = nullptr;
    capital::BacktestPortfolioCapitalTracker* capitalTracker = nullptr;
    capital::BacktestPositionRegistry* positionRegistry = nullptr;
    std::shared_ptr<capital::BacktestCapitalEventCollector::Segment> eventSegment;
    std::shared_ptr<capital::BacktestCapitalPass1Archive::Segment> archiveSegment;
};

using SettingsRef = std::shared_ptr<const settings::TradingSettingsSnapshot>;

inline constexpr std::string_view kLongSide = "long";
inline constexpr std::string_view kShortSide = "short";

class TradeManager {
public:
    // The card passes 13.0 for both bases. Without a card the manager reaches its card
    // through the process-wide registry and uses the application's services.
    TradeManager(std::string assetSymbol, std::string granularity, signals::Pattern pattern,
                 double stopLoss, double takeProfit, SettingsRef settings,
                 BotStarter* card = nullptr);
    TradeManager(const TradeManager&) = delete;
    TradeManager& operator=(const TradeManager&) = delete;

    // ---- Fields, in the order the engine declares them ------------------------------------
    std::string granularity;                           // 1
    std::vector<std::string> actualSLTPs;              // 2: nothing adds to it
    std::string assetSymbol;                           // 3
    signals::Pattern pattern;                          // 4
    double stopLoss;                                   // 5
    double takeProfit;                                 // 6
    std::string lastSnapshot;                          // 7: rebuilt by every closing
    signals::TradingLogic tradingLogicBull;            // 8
    signals::TradingLogic tradingLogicBear;            // 9
    std::optional<double> lastTradedTime;              // 10: candle time of the latest entry
    double totalDelta = 0;                             // 11
    double averageDelta = 0;                           // 12
    std::int64_t candlesRead = 0;                      // 13
    double totalFees = 0;                              // 14
    PositionBook openPositions;                        // 15 with 30, 32, 34, 39, 41: the long side
    PositionBook openPositionsShort;                   // 16 with 31, 33, 35, 40, 42: the short side
    double capital = 888;                              // 17
    double capitalPerTrade = 0;                        // 18
    double positionSize = 0;                           // 19
    std::vector<double> tradeTimestamps;               // 20
    std::int64_t bullishTrades = 0;                    // 21
    std::int64_t bearishTrades = 0;                    // 22
    double totalVolumeTraded = 0;                      // 23
    double maxLoss = 0;                                // 24
    double maxProfit = 0;                              // 25
    std::int64_t totalTrades = 0;                      // 26
    std::int64_t wins = 0;                             // 27
    std::int64_t losses = 0;                           // 28
    std::map<double, double> allWithdrawals;           // 29: nothing adds to it
    PositionKeyValues entryVolatilitySmart;            // 36
    PositionKeySet optionTakeProfitDeferred;           // 37
    std::atomic<bool> isBacktestMode{false};           // 43: a replay owns the manager
    std::shared_ptr<TradeDateLedger> tradeDateLedger;  // 44: the card's ledger; null = absent
    std::optional<std::string> backtestCardId;         // 45
    std::function<double()> backtestCardDeployedTotal;    // 46: empty = absent
    std::function<std::int64_t()> backtestCardOpenCount;  // 47: empty = absent
    double totalProfit = 0;                               // 48

    // ---- State (7.110) ----------------------------------------------------------------------
    // "patternBot_snapshot_AAPL_15m_7", "_live" added when "ibkr_gatewayPort" was 4001 when the
    // manager was made or last reset (read once per replay, not per closing).
    const std::string& snapshotKey() const { return snapshotKey_; }
    void resetForBacktest();
    // Main thread, after a replay: unlists keys without a positive entry price or quantity.
    // Leaves a manager that a replay owns alone.
    void dropUnusablePositions();
    double deployedNotional() const;
    double positionQuantity(std::string_view key, bool isLong, double price) const;

    // ---- Sizing (7.112) ---------------------------------------------------------------------
    // Main thread, after a replay: cuts a stored quantity far above any entry's size. Leaves a
    // manager that a replay owns alone.
    void correctInflatedQuantity(std::string_view key, bool isLong);
    bool wouldExceedCapitalLimit(std::optional<double> time) const;

    // ---- Entry gates (7.111) ---------------------------------------------------------------
    void recordForgoneOpening(std::string_view side, double time,
                              session::TradeActivityEvent::ForgoneReason reason) const;
    bool passesSplitDayGate(double time) const;
    bool passesMarketHoursGate(double time) const;
    bool isBlockedByCapitalLimit(std::optional<double> time, std::string_view side) const;
    bool isBlockedByEntrySpacing(double time, std::string_view side) const;
    bool isBlockedByCardBankroll(double time, std::string_view side) const;

    // ---- Bankroll and entry bookkeeping (7.113), the scale-in line (7.112) ------------------
    void refundCardPremium() const;
    void logScaleIn(double amount) const;
    void settleCardBankrollOnClose(double premium, double profit) const;
    void recordCardEntry(double time) const;
    // No entry takes a claim: nothing to release.
    void releaseEntryClaim(bool committed) const { (void)committed; }

    // ---- Entries (7.201) -------------------------------------------------------------------
    // The per-candle step calls these with the signal candle's close after setting
    // lastTradedTime; true when a position opened.
    bool enterLong(double price);
    bool enterShort(double price);
    bool openSimulatedLong(double price, double takeProfitFraction, double stopLossFraction);
    bool openSimulatedShort(double price, double takeProfitFraction, double stopLossFraction);
    void logEntrySkip(std::string_view side, double entryTime, double price, double amount) const;
    // "sim_" card id "_" pattern raw value "_" whole seconds of the entry time.
    std::string simulatedPositionId(double entryTime) const;
    void recordEntryVolatility(std::string_view id);
    void bookEnteredLongTrade(double entryTime, bool maker);
    void bookEnteredShortTrade(double entryTime, bool maker, std::string_view id);

    // ---- Capital bookkeeping of the portfolio passes (7.202) --------------------------------
    double deployedCapitalOfPosition(std::string_view id, bool isLong) const;
    void recordBacktestOpenCapital(std::string_view id, double openTime, std::string_view side,
                                   double notional);
    void recordBacktestCloseCapital(std::string_view id, double closeTime, double notional);

    // ---- Filters and exits (7.203, 7.204, 7.206) --------------------------------------------
    // The candle window in time order, the newest last.
    bool volumeFilterPasses(std::span<const signals::Candlestick> candles) const;
    bool optionTakeProfitAllowed(std::string_view id, bool isLong, double price, double now);
    void completeCloseTrade(std::string_view id, bool maker, double closeTime, bool brokerFill,
                            bool expired, double exitPrice, bool notify);
    void completeCloseShortTrade(std::string_view id, bool maker, double closeTime, bool brokerFill,
                                 bool expired, double exitPrice, bool notify);

    // ---- Per-candle step, simulated exits, end-of-data valuation ---------------------------
    // One replayed candle: candles is the window ending at it (oldest first, at least one);
    // entriesBlocked when the card admits no new entry on this candle.
    void perCandleStep(std::span<const signals::Candlestick> candles, bool entriesBlocked);
    void simulateLongExit(std::string_view key, const signals::Candlestick& candle);
    void simulateShortExit(std::string_view key, const signals::Candlestick& candle);
    bool isHoldExpiryReached(std::string_view key, double time, bool isLong) const;
    // Closes every listed position at price ("EOD", or "EXPIRED" past an option's expiry).
    void flattenAtEndOfData(double time, double price);
    double openPositionsUnrealizedPnL(double time, double markPrice) const;
    // The entry fees the listed positions paid when they opened.
    double openPositionsEntryFees() const;
    // Every listed position of both books, longs first, each book in opening order:
    // visit(record, isLong, entryPrice, quantity), the quantity 0 when the position holds
    // nothing (heldEntryQuantity). The one walk behind every open-position figure; a template,
    // so a valuation on the candle loop allocates nothing.
    template <typename Visit>
    void forEachListedPosition(Visit&& visit) const {
        for (const bool isLong : {true, false}) {
            const PositionBook& book = isLong ? openPositions : openPositionsShort;
            book.forEachListed([&](const PositionBook::Record& r) {
                const double q = heldEntryQuantity(book, r);
                visit(r, isLong, q > 0 ? **r.entryPrice : 0.0, q);
            });
        }
    }
    // What a listed position holds at its entry price: 0 without an entry price or with no
    // more than a rounding's worth of shares.
    double heldEntryQuantity(const PositionBook& book, const PositionBook::Record& r) const;
    // A held position's result at markPrice before its entry fee: the option's value in
    // option-hold mode, else the shares' move.
    double heldPositionPnL(std::string_view key, bool isLong, double time, double entryPrice,
                           double quantity, double markPrice) const;
    double optionHoldPnL(std::string_view key, bool isLong, double time, double entryPrice,
                         double quantity, double markPrice) const;
    // A card replay feeds one volatility window for all its managers (they all see the same
    // candles); while set, the step leaves rollingVolatility alone and entries and valuations
    // read the card's. Null: the manager's own.
    void shareVolatility(const signals::RollingVolatility* cardVolatility) {
        cardVolatility_ = cardVolatility;
    }
    std::optional<double> volatilitySigma() const {
        return (cardVolatility_ ? *cardVolatility_ : *ownVolatility_).sigma();
    }
    // After a replay the card's managers keep one copy of the replay's window between them
    // (a copy each held ~300 MB after a Run All of 160 cards); the first step that feeds a
    // manager's own window takes its own copy.
    void adoptVolatility(std::shared_ptr<signals::RollingVolatility> window) {
        ownVolatility_ = std::move(window);
        ownVolatilityShared_ = true;
    }
    // The window the manager's own valuations read (the card's while a replay shares one).
    const signals::RollingVolatility& ownVolatilityWindow() const { return *ownVolatility_; }
    // Tests: stand in for the pattern detectors and the confirming indicators of the step.
    // Empty: the real ones.
    std::function<bool(bool isLong, std::span<const signals::Candlestick>)> detectionSeam;
    std::function<signals::IndicatorSnapshot(std::span<const signals::Candlestick>, int rsiPeriod)>
        indicatorSeam;

    // ---- Snapshot report (7.207) -------------------------------------------------------------
    // Called by every settled closing: copies the report's figures (no text).
    void writeSnapshotReport();
    // The figures of the latest closing since the last reset; none before the first.
    const std::optional<SnapshotReportFigures>& snapshotFigures() const { return snapshotFigures_; }
    // The report text of the latest closing into lastSnapshot; false when nothing closed since
    // the last reset. The replay's end-of-data step, off the candle loop.
    bool renderSnapshotReport(const QTimeZone& zone = QTimeZone::systemTimeZone());

    // ---- Pattern summary, detail section and open-position rows (read only) ---------------
    // The short multi-line summary the card stores in lastSnapshot after a backtest. The
    // last trade's time is written in the zone given, with the locale's texts.
    std::string patternSummaryText(const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    // The manager's block of the card's detail report; price: the card's, none when absent.
    PatternDetailSection makePatternDetailSection(
        std::optional<double> price, const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    // Long rows in opening order, then short rows.
    std::vector<OpenPositionDetail> makeOpenPositionRows(std::optional<double> price) const;

    // ---- Replay stores -----------------------------------------------------------------------
    // Binds the stores of the services (and the card's pass-1 segments while a capture runs)
    // for the replay that starts; the lane is the replay's activity lane (null: shared).
    void bindReplayStores(session::SessionActivityStore::IngestLane* lane);
    // Lets go of the card's pass-1 segments a replay bound: the managers outlive the run, and
    // holding them kept every card's recorded trades alive into the next one.
    void releasePass1Segments() {
        stores_.eventSegment.reset();
        stores_.archiveSegment.reset();
    }
    const ReplayStores& replayStores() const;
    // The card id of the records: backtestCardId, else symbol "_" granularity.
    std::string recordCardId() const;

    // ---- Figures in force -------------------------------------------------------------------
    // Trade notional in force × scale-in multiplier of the card's open count: the premium in
    // option-hold mode.
    double entryNotionalUSD() const;
    // The per-trade notional in force: the compounded one while a compounding replay runs.
    double tradeNotionalInForce() const;
    // Ω: 5.0, 3.5 or 2.5 in option-hold mode, else 1.
    double optionSizingFactor() const { return optionSizingFactor_; }
    double optionSizedAmount(double dollars) const { return dollars * optionSizingFactor_; }
    bool isOptionHoldActive() const { return optionHoldActive_; }
    // The card's open-position count: the replay's closure, else the card's.
    std::int64_t cardOpenCount() const;
    // The held quantity of a side's key at a reference price.
    double heldQuantity(const PositionBook& book, std::string_view key, double price) const;

    // ---- Links ------------------------------------------------------------------------------
    const settings::TradingSettingsSnapshot& settings() const { return *settings_; }
    const SettingsRef& settingsRef() const { return settings_; }
    const settings::CapitalSettings& capitalSettings() const { return capitalSettings_; }
    BotStarter& card() const;
    const EngineServices& services() const;
    // Called by the card that owns the manager.
    void attachToCard(BotStarter* card);

    // After any change of the book: the manager's open count and deployed notional are
    // recounted and the card's figures follow. O(positions of this manager).
    void positionsChanged();
    // This manager's figures as of the last positionsChanged (any thread).
    std::int64_t bookOpenCount() const { return bookOpenCount_.load(std::memory_order_relaxed); }
    double bookDeployed() const { return bookDeployed_.load(std::memory_order_relaxed); }

private:
    bool openSimulated(bool isLong, double price, double takeProfitFraction,
                       double stopLossFraction);
    void bookEnteredTrade(bool isLong, double entryTime, bool maker);
    void completeClose(bool isLong, std::string_view id, bool maker, double closeTime,
                       bool brokerFill, bool expired, double exitPrice);
    double replaySplitFactor(double time) const;
    enum class EntryOutcome { tryShortSide, endCall };
    EntryOutcome attemptEntry(bool isLong, std::span<const signals::Candlestick> candles);
    void runExits(bool isLong, const signals::Candlestick& candle);
    void simulateExit(bool isLong, std::string_view key, const signals::Candlestick& candle);
    void closeSimulated(bool isLong, std::string_view key, double time, double price, bool expired,
                        std::string_view reason);
    // The minimum-hold end and option expiry of a position, worked out once per entry time.
    const PositionBook::ExitTimes& exitTimes(const PositionBook::Record& r, double entryTime) const;
    std::shared_ptr<capital::BacktestCapitalEventCollector::Segment> eventSegment();
    std::shared_ptr<capital::BacktestCapitalPass1Archive::Segment> archiveSegment();
    std::int64_t countUsableListed() const;
    double scaleInMultiplier(std::int64_t openCount) const;
    std::string makeSnapshotKey() const;

    SettingsRef settings_;
    settings::CapitalSettings capitalSettings_;
    bool optionHoldActive_ = false;
    double optionSizingFactor_ = 1;
    std::int64_t timeframeMinutes_ = 5;
    double tenorDays_ = 0;  // the option-hold tenor in days; 0 outside this product
    // Bound by the card; outside a bound replay the services' stores, looked up at each use.
    mutable ReplayStores stores_;
    bool storesBound_ = false;
    std::optional<SnapshotReportFigures> snapshotFigures_;
    // The scale-in multiplier of each open count a card can reach (at most 15 positions),
    // taken from the settings value once: the gates ask it on every signal.
    std::array<double, 16> scaleInByCount_{};
    BotStarter* card_ = nullptr;
    std::string snapshotKey_;
    std::atomic<std::int64_t> bookOpenCount_{0};
    std::atomic<double> bookDeployed_{0};
    const signals::RollingVolatility* cardVolatility_ = nullptr;
    // The window this manager's own steps feed; shared (read only) after a replay until then.
    std::shared_ptr<signals::RollingVolatility> ownVolatility_ =
        std::make_shared<signals::RollingVolatility>();
    bool ownVolatilityShared_ = false;
};

using TradeManagerList = std::vector<std::shared_ptr<TradeManager>>;

// The capital figures the settings value gives (the explicit form of CapitalFigures.h).
settings::CapitalSettings capitalSettingsOf(const settings::TradingSettingsSnapshot& s);

}  // namespace quillex::engine
