#pragma once
// The engine of one watchlist card (one symbol at one timeframe): its pattern engines, its
// candle provider, its bankroll and last-entry bookkeeping and the published card state the
// card views observe.
//
// Threads: published properties are written on the main thread only. The managers, the
// bankroll cash and lastCardEntryAt are written by the card's replay on its pool thread; one
// replay of a card runs at a time. The open count and the managers' deployed figures are
// atomics kept current at every entry and closing, so any thread reads them in O(1).
//
// Settings: the card holds one immutable settings value, replaced by rebuildEngine with the
// value its caller took (the backtest being started); nothing here reads the settings store.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capital/BacktestSummary.h"
#include "engine/CardChartLevel.h"
#include "engine/CardDetailReport.h"
#include "engine/EngineServices.h"
#include "engine/TradeManager.h"
#include "marketdata/CandleProvider.h"
#include "session/SessionActivityStore.h"
#include "signals/Candlestick.h"
#include "signals/ExitDistanceSnapshot.h"
#include "signals/IndicatorSnapshot.h"

namespace quillex::marketdata {
class HistoryDownloadRun;
}

namespace quillex::engine {

using SummaryRef = std::shared_ptr<const capital::BacktestSummary>;  // null = absent
using ChartLevelList = std::shared_ptr<const std::vector<CardChartLevel>>;
using CandleList = std::shared_ptr<const std::vector<signals::Candlestick>>;
using OptionalText = std::optional<std::string>;

// The managers for the enabled patterns of the settings value, in pattern declaration order;
// the seventeen pro patterns when none is enabled (or none is known).
TradeManagerList makeTradeManagers(const SettingsRef& settings, const std::string& symbol,
                                   const std::string& granularity);

class BotStarter final : public QObject {
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(std::string currentPrice READ currentPrice WRITE setCurrentPrice NOTIFY currentPriceChanged)
    Q_PROPERTY(quillex::signals::IndicatorSnapshot indicators READ indicators WRITE setIndicators NOTIFY indicatorsChanged)
    Q_PROPERTY(std::string holdSummary READ holdSummary WRITE setHoldSummary NOTIFY holdSummaryChanged)
    Q_PROPERTY(std::string tpTargetSummary READ tpTargetSummary WRITE setTpTargetSummary NOTIFY tpTargetSummaryChanged)
    Q_PROPERTY(std::string exitDistanceSummary READ exitDistanceSummary WRITE setExitDistanceSummary NOTIFY exitDistanceSummaryChanged)
    Q_PROPERTY(std::string deployedSummary READ deployedSummary WRITE setDeployedSummary NOTIFY deployedSummaryChanged)
    Q_PROPERTY(quillex::engine::SummaryRef backtestSummary READ backtestSummary WRITE setBacktestSummary NOTIFY backtestSummaryChanged)
    Q_PROPERTY(std::string backtestProgress READ backtestProgress WRITE setBacktestProgress NOTIFY backtestProgressChanged)
    Q_PROPERTY(double backtestProgressFraction READ backtestProgressFraction WRITE setBacktestProgressFraction NOTIFY backtestProgressFractionChanged)
    Q_PROPERTY(quillex::engine::OptionalText backtestLastError READ backtestLastError WRITE setBacktestLastError NOTIFY backtestLastErrorChanged)
    Q_PROPERTY(quillex::engine::OptionalText liveCandleFetchError READ liveCandleFetchError WRITE setLiveCandleFetchError NOTIFY liveCandleFetchErrorChanged)
    Q_PROPERTY(bool isBacktestRunning READ isBacktestRunning WRITE setIsBacktestRunning NOTIFY isBacktestRunningChanged)
    Q_PROPERTY(OpenPositionSide openPositionSide READ openPositionSide WRITE setOpenPositionSide NOTIFY openPositionSideChanged)
    Q_PROPERTY(quillex::engine::ChartLevelList chartLevels READ chartLevels WRITE setChartLevels NOTIFY chartLevelsChanged)
    Q_PROPERTY(bool isCardFolded READ isCardFolded WRITE setIsCardFolded NOTIFY isCardFoldedChanged)
    Q_PROPERTY(quillex::engine::CandleList latestCandleSticks READ latestCandleSticks WRITE setLatestCandleSticks NOTIFY latestCandleSticksChanged)
    // clang-format on

public:
    enum class OpenPositionSide { none, long_, short_, mixed };
    Q_ENUM(OpenPositionSide)

    // One card's backtest result as Run All keeps it for a restore after a cancel.
    struct CardBacktestSnapshot {
        std::string symbol;
        std::string granularity;
        SummaryRef summary;
        OpenPositionSide openPositionSide = OpenPositionSide::none;
        // What the managers held then: a restore after their rebuild says they now hold
        // another run's figures.
        DetailFiguresRun figuresRun = DetailFiguresRun::lastBacktest;
        std::uint64_t managersGeneration = 0;
        session::BacktestRunRef activityRun;

        bool operator==(const CardBacktestSnapshot&) const = default;
    };

    // Main thread. Builds the managers from the settings value, then resets the last entry
    // and the bankroll. services must outlive the engine (null: the application's own).
    BotStarter(std::string assetSymbol, std::string granularity, SettingsRef settings,
               std::shared_ptr<const EngineServices> services = nullptr, QObject* parent = nullptr);
    ~BotStarter() override;

    const std::string& assetSymbol() const { return assetSymbol_; }
    const std::string& granularity() const { return granularity_; }
    std::string cardKey() const { return assetSymbol_ + "_" + granularity_; }
    const settings::TradingSettingsSnapshot& settings() const { return *settings_; }
    const SettingsRef& settingsRef() const { return settings_; }
    const EngineServices& services() const { return *services_; }

    // ---- Published (main thread) -------------------------------------------------------------
    const std::string& currentPrice() const { return currentPrice_; }
    void setCurrentPrice(const std::string& v);
    const signals::IndicatorSnapshot& indicators() const { return indicators_; }
    void setIndicators(const signals::IndicatorSnapshot& v);
    const std::string& holdSummary() const { return holdSummary_; }
    void setHoldSummary(const std::string& v);
    const std::string& tpTargetSummary() const { return tpTargetSummary_; }
    void setTpTargetSummary(const std::string& v);
    const std::string& exitDistanceSummary() const { return exitDistanceSummary_; }
    void setExitDistanceSummary(const std::string& v);
    const std::string& deployedSummary() const { return deployedSummary_; }
    void setDeployedSummary(const std::string& v);
    const SummaryRef& backtestSummary() const { return backtestSummary_; }
    void setBacktestSummary(const SummaryRef& v);
    const std::string& backtestProgress() const { return backtestProgress_; }
    void setBacktestProgress(const std::string& v);
    double backtestProgressFraction() const { return backtestProgressFraction_; }
    void setBacktestProgressFraction(double v);
    const OptionalText& backtestLastError() const { return backtestLastError_; }
    void setBacktestLastError(const OptionalText& v);
    // Main thread, not published: why the last run found no history (its request's error),
    // nothing when it had history or never asked.
    const std::optional<marketdata::CandleRequestError>& lastHistoryError() const {
        return lastHistoryError_;
    }
    const OptionalText& liveCandleFetchError() const { return liveCandleFetchError_; }
    void setLiveCandleFetchError(const OptionalText& v);
    bool isBacktestRunning() const { return isBacktestRunning_; }
    void setIsBacktestRunning(bool v);
    OpenPositionSide openPositionSide() const { return openPositionSide_; }
    void setOpenPositionSide(OpenPositionSide v);
    const ChartLevelList& chartLevels() const { return chartLevels_; }
    void setChartLevels(const ChartLevelList& v);
    bool isCardFolded() const { return isCardFolded_; }
    void setIsCardFolded(bool v);
    const CandleList& latestCandleSticks() const { return latestCandleSticks_; }
    void setLatestCandleSticks(const CandleList& v);

    // ---- Plain state ------------------------------------------------------------------------
    // The card's history source, made on first use (any thread).
    std::shared_ptr<marketdata::CandleProvider> candleProvider();
    // Price a status refresh uses when asked for the cached price; nothing sets it yet.
    std::optional<double> cachedLatestPrice;
    // The pattern engines in pattern declaration order; replaced whole on the main thread.
    const TradeManagerList& tradeManagers() const { return tradeManagers_; }
    // The card's latest entry, any pattern. Written under entryClaimLock; read without it
    // (an atomic), since the spacing gate asks on every signal.
    std::optional<double> lastCardEntryAt() const {
        const double t = lastCardEntryAt_.load(std::memory_order_acquire);
        return std::isnan(t) ? std::nullopt : std::optional<double>(t);
    }
    void setLastCardEntryAt(std::optional<double> time);
    // The card's bankroll cash; absent = not funded yet. Written by one replay at a time.
    std::optional<double> cardBankrollCash;
    std::mutex& entryClaimLock() const { return entryClaimLock_; }

    // ---- Last entry and bankroll (7.113) -----------------------------------------------------
    std::optional<double> loadLastCardEntry() const;
    bool isWithinCardEntrySpacing(double time) const;
    void resetCardBankroll();
    std::optional<double> cardBankrollCashUSD() const;
    void refreshCardFolded();
    bool debitCardBankroll(double amount);
    void creditCardBankroll(double amount);
    void settleCardBankroll(double premium, double profit);
    // Fresh managers from the settings value given, then the last entry and bankroll reset.
    // Waits for the main thread when called elsewhere.
    void rebuildEngine(SettingsRef settings);

    // ---- Open positions ----------------------------------------------------------------------
    // Open keys with a positive entry price over every manager, both sides. O(1), any thread.
    std::int64_t openPositionCount() const { return openCount_.load(std::memory_order_relaxed); }
    // The managers' deployed notional as of their last change, summed in manager order.
    double deployedTotal() const;

    // The activity lane of the running Run All job (null: the store's shared lane). Set by the
    // replay on the main thread before the replay starts.
    session::SessionActivityStore::IngestLane* activityLane() const { return activityLane_.get(); }
    void setActivityLane(std::shared_ptr<session::SessionActivityStore::IngestLane> lane);

    // When a replay starts, after its managers got their card id: each manager binds the
    // shared stores of the services and this card's activity lane.
    void bindReplayStores();
    // The replay's end-of-data step: each manager that closed a trade since its reset renders
    // its snapshot report into lastSnapshot, and the texts go to the defaults under the
    // managers' snapshot keys in one write (none when nothing closed). Off the candle loop.
    void storeSnapshotReports(const QTimeZone& zone = QTimeZone::systemTimeZone());

    // The card status refresh that follows a settled option premium; installed by the status
    // texts (empty: none).
    std::function<void()> statusRefreshAfterSettlement;

    // The bankroll is in force: per-card bankroll on and option-hold mode active (fixed with
    // the settings value, so asked per signal at no cost).
    bool isBankrollActive() const { return bankrollActive_; }
    static bool bankrollActiveFor(const settings::TradingSettingsSnapshot& s);

    // ---- Card backtest (the run around replayCardHistory) -----------------------------------
    // Called exactly once on the main thread: the summary, or none when the card was already
    // running (or waiting), the history failed or was too short, a step of the run threw (the
    // card's error names it), or the card went away.
    using BacktestCompletion = std::function<void(std::optional<capital::BacktestSummary>)>;
    // What a Run All job hands its card: the run's settings and its activity lane, flushed at
    // the end of the replay instead of the shared lane.
    struct RunAllJobContext {
        SettingsRef settings;
        std::shared_ptr<session::SessionActivityStore::IngestLane> activityLane;
    };
    // Main thread. Without a job context the card takes its turn in the single-card queue
    // (waiting while another card's single run goes on) and the settings store's value when
    // its turn comes; with one it starts at once.
    void runCardBacktest(std::int64_t months, BacktestCompletion completion = {},
                         std::optional<RunAllJobContext> job = std::nullopt);
    // Main thread. While the card's own run (not a Run All's job) waits for its history, its
    // download can be stopped, retry waits included: the run then ends as cancelled. True when
    // a download was stopped.
    bool isCardDownloading() const { return cardDownloads_ != nullptr; }
    bool cancelCardDownload();
    // End of data while pass 1 maps trades: each open trade's unrealized profit at the last
    // candle goes onto its open pass-1 record. The replay's thread.
    void stampOpenTradeUnrealized(double price, double time);
    // Held by the replay while it steps a candle and through its end-of-data steps; never
    // while it waits for the main thread. A reader of the managers on another thread takes it.
    std::mutex& replayStepLock() const { return replayStepLock_; }

    // ---- Status texts, chart levels and the detail report --------------------------------------
    // The values of one status refresh.
    struct CardStatusValues {
        OpenPositionSide side = OpenPositionSide::none;
        std::vector<CardChartLevel> levels;
        std::int64_t underWater = 0;
        std::int64_t openCount = 0;
        std::vector<double> takeProfitPrices;  // of the counted positions, each above 0
        std::vector<signals::ExitDistanceSnapshot> exitRows;
        double deployed = 0;
        double unrealized = 0;
        std::optional<double> bankrollCash;  // absent unless the card bankroll is active
        double tradeNotional = 0;            // the base trade notional in force
    };
    // The first half of a refresh, on the thread that steps the managers (no lock taken):
    // options are valued at valuationTime, the time of the candle whose close is the price.
    CardStatusValues computeCardStatus(std::optional<double> price, double valuationTime);
    // Any thread except the replay's: computes under replayStepLock and publishes on the main
    // thread. Without a valuation time the clock's now is used.
    void refreshCardStatus(double price, bool useCachedPrice,
                           std::optional<double> valuationTime = std::nullopt);
    // Main thread.
    void publishCardStatus(const CardStatusValues& values);
    void updateCardExposureLine(double deployed, std::int64_t openCount, double unrealized);
    // Main thread: which run the managers' figures describe, next to the card's summary.
    DetailFiguresRun detailFiguresRun() const { return detailFiguresRun_; }
    void setDetailFiguresRun(DetailFiguresRun run) { detailFiguresRun_ = run; }
    // Main thread: the activity log's run of the card's last backtest (taken when it starts),
    // whose list holds that backtest's events even after a later run replaced the log's list;
    // null without one. Notifies through activityRunChanged.
    const session::BacktestRunRef& activityRun() const { return activityRun_; }
    void setActivityRun(const session::BacktestRunRef& run);
    // Main thread: counts the managers' rebuilds (each replay starts with one).
    std::uint64_t managersGeneration() const { return managersGeneration_; }
    // Main thread; reads the managers under replayStepLock.
    BotCardDetailReport makeDetailReport(double sessionProfit,
                                         const QTimeZone& zone = QTimeZone::systemTimeZone()) const;

Q_SIGNALS:
    void currentPriceChanged();
    void indicatorsChanged();
    void holdSummaryChanged();
    void tpTargetSummaryChanged();
    void exitDistanceSummaryChanged();
    void deployedSummaryChanged();
    void backtestSummaryChanged();
    void backtestProgressChanged();
    void backtestProgressFractionChanged();
    void backtestLastErrorChanged();
    void liveCandleFetchErrorChanged();
    void isBacktestRunningChanged();
    void openPositionSideChanged();
    void chartLevelsChanged();
    void isCardFoldedChanged();
    void latestCandleSticksChanged();
    void activityRunChanged();

private:
    friend class TradeManager;
    struct BacktestRequest;
    using RequestRef = std::shared_ptr<BacktestRequest>;
    using CandlesRef = std::shared_ptr<const std::vector<signals::Candlestick>>;
    void startCardBacktestOnMain(BacktestRequest& request);
    void requestHistory(const RequestRef& request);
    void applyHistoryLoadProgress(const std::string& text, double fraction);
    static void handleHistoryResult(const QPointer<BotStarter>& card, const RequestRef& request,
                                    marketdata::CandleResult<marketdata::CandleHistory> result);
    void failCardBacktest(const RequestRef& request, const std::string& text,
                          const std::string& statusLine);
    // Any thread: posts the failure of a run whose step threw (abandons it if the card is gone).
    static void failAfterFault(const QPointer<BotStarter>& card, const RequestRef& request,
                               std::string text);
    // The card stops counting the run as running (once per run).
    void endRunning(BacktestRequest& request);
    // The card's own run whose download was cancelled: it ends without an error or an alert.
    void endCancelledRun(const RequestRef& request);
    void launchReplay(CandlesRef candles, RequestRef request);
    void replayOnPool(const CandlesRef& candles, const RequestRef& request, bool runAllRunning,
                      std::int64_t symbolCount);
    void replayAndComplete(const CandlesRef& candles, const RequestRef& request, bool runAllRunning,
                           std::int64_t symbolCount);
    static bool beginsCardCompounding(const settings::TradingSettingsSnapshot& s,
                                      bool runAllRunning);
    void publishReplayProgress(bool fast, int percent, std::int64_t index, std::int64_t count,
                               CandleList chartCandles, double fraction, double close,
                               std::optional<signals::IndicatorSnapshot> indicators);
    void finishCardBacktest(const CandlesRef& candles, capital::BacktestSummary summary,
                            const RequestRef& request);
    void recordCardResults(const CandlesRef& candles, capital::BacktestSummary& summary,
                           const RequestRef& request);
    // Hands the completion its value and, for a single-card run, passes the turn on.
    static void completeRun(const RequestRef& request,
                            std::optional<capital::BacktestSummary> summary);
    // The card went away during its run: the count it took is given back, then completeRun.
    static void abandonRun(const RequestRef& request);
    void postCardStatus(CardStatusValues values);
    void adoptManagers(TradeManagerList managers);
    void rebuildOnMain(SettingsRef settings);
    // The base trade notional in force and the bankroll's cash (perCardBankrollUSD if absent).
    bool foldedNow() const;
    double baseTradeNotionalInForce() const;

    // Published.
    std::string currentPrice_;
    signals::IndicatorSnapshot indicators_;
    std::string holdSummary_;
    std::string tpTargetSummary_;
    std::string exitDistanceSummary_;
    std::string deployedSummary_;
    SummaryRef backtestSummary_;
    session::BacktestRunRef activityRun_;
    std::string backtestProgress_;
    double backtestProgressFraction_ = 0;
    OptionalText backtestLastError_;
    OptionalText liveCandleFetchError_;
    bool isBacktestRunning_ = false;
    OpenPositionSide openPositionSide_ = OpenPositionSide::none;
    ChartLevelList chartLevels_;
    bool isCardFolded_ = false;
    CandleList latestCandleSticks_;

    const std::string assetSymbol_;
    const std::string granularity_;
    SettingsRef settings_;
    bool bankrollActive_ = false;
    std::shared_ptr<const EngineServices> services_;
    TradeManagerList tradeManagers_;
    std::atomic<double> lastCardEntryAt_{std::numeric_limits<double>::quiet_NaN()};  // NaN: absent
    mutable std::mutex entryClaimLock_;
    std::atomic<std::int64_t> openCount_{0};
    std::shared_ptr<session::SessionActivityStore::IngestLane> activityLane_;

    std::optional<marketdata::CandleRequestError> lastHistoryError_;  // main thread
    // Main thread: the download of the card's own run, from its request until its history
    // (or its failure) arrives.
    std::shared_ptr<marketdata::HistoryDownloadRun> cardDownloads_;
    // Main thread: a progress text the run keeps in view until its outcome (a repaired cache
    // said once would be gone in the same turn); empty when none.
    std::string heldProgress_;
    bool backtestClaimed_ = false;  // main thread: from the request to the completion
    DetailFiguresRun detailFiguresRun_ = DetailFiguresRun::lastBacktest;  // main thread
    std::uint64_t managersGeneration_ = 0;                                // main thread
    mutable std::mutex replayStepLock_;

    std::mutex providerMutex_;
    std::shared_ptr<marketdata::CandleProvider> candleProvider_;
};

}  // namespace quillex::engine

Q_DECLARE_METATYPE(quillex::engine::SummaryRef)
Q_DECLARE_METATYPE(quillex::engine::ChartLevelList)
Q_DECLARE_METATYPE(quillex::engine::CandleList)
