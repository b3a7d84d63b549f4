#pragma once
// The one object that drives and reports a Run All: its state, the previous run saved for a
// cancel, the counters of card backtests, the keep-awake rule and the figures and texts derived
// from the state for the views and the phone messages.
//
// Every field is written and read on the main thread (asserted), except isRunning, which has an
// atomic mirror that replays read from any thread. The card counters and
// publishCompoundingSnapshot may be called from any thread: they hop to the main thread.
#include <QObject>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/BacktestPositionRegistry.h"
#include "capital/CappedBacktestBatchResult.h"
#include "capital/CompoundCapStep.h"
#include "engine/BotStarter.h"
#include "runall/BacktestRunLogPayload.h"
#include "runall/ReturnOnCapital.h"
#include "runall/RunAllRunServices.h"
#include "session/BacktestTimelineSnapshot.h"
#include "session/SessionActivityStore.h"

namespace quillex::settings {
class TradingSettingsStore;
}

namespace quillex::runall {

class BacktestRunAllCoordinator final : public QObject {
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(bool isRunning READ isRunning WRITE setIsRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool hasStarted READ hasStarted WRITE setHasStarted NOTIFY hasStartedChanged)
    Q_PROPERTY(double totalNetPnL READ totalNetPnL WRITE setTotalNetPnL NOTIFY totalNetPnLChanged)
    Q_PROPERTY(double discoveryPassPnL READ discoveryPassPnL WRITE setDiscoveryPassPnL NOTIFY discoveryPassPnLChanged)
    Q_PROPERTY(int completedCount READ completedCount WRITE setCompletedCount NOTIFY completedCountChanged)
    Q_PROPERTY(int failedCount READ failedCount WRITE setFailedCount NOTIFY failedCountChanged)
    Q_PROPERTY(int totalCount READ totalCount WRITE setTotalCount NOTIFY totalCountChanged)
    Q_PROPERTY(double portfolioPeakDeployed READ portfolioPeakDeployed WRITE setPortfolioPeakDeployed NOTIFY portfolioPeakDeployedChanged)
    Q_PROPERTY(double pass2ProgressFraction READ pass2ProgressFraction WRITE setPass2ProgressFraction NOTIFY pass2ProgressFractionChanged)
    Q_PROPERTY(int runningCardCount READ runningCardCount NOTIFY runningCardCountChanged)
    // clang-format on

public:
    using CardSnapshots =
        std::shared_ptr<const std::vector<engine::BotStarter::CardBacktestSnapshot>>;
    using Pass1Stats = capital::BacktestPass1Stats;
    using CompoundingSnapshot = capital::BacktestCompoundingSnapshot;
    using CappedResult = capital::CappedBacktestBatchResult;

    struct Job {
        std::string symbol;
        std::string granularity;
        bool operator==(const Job&) const = default;
    };

    // The state a run's start saves so that a cancel can bring back the previous run. It holds
    // the stores' shared immutable lists, so taking and restoring one copies no event.
    struct PriorRunAllSnapshot {
        CardSnapshots cardSummaries;  // null reads as no cards
        session::SessionActivityStore::BacktestActivitySnapshot activity;
        session::BacktestTimelineSnapshot timeline;
        // What the run's openings put up: its log's daily mark-to-market values them.
        std::shared_ptr<capital::BacktestPositionRegistry::Entries> positions;
        std::optional<CompoundingSnapshot> compoundingSnapshot;
        double totalNetPnL = 0;
        double discoveryPassPnL = 0;
        double portfolioPeakDeployed = 0;
        int completedCount = 0;
        int cancelledCardCount = 0;
        int totalCount = 0;
        int failedCount = 0;
        std::int64_t lastApprovedOpenCount = 0;
        std::int64_t lastForgoneOpenCount = 0;
        std::shared_ptr<const CappedResult> lastCappedBatchResult;  // null = none
        std::optional<Pass1Stats> pass1Stats;
        std::string statusMessage;
        bool hasStarted = false;
        std::shared_ptr<const capital::BacktestSummary> singleCardRun;  // null = none
        std::optional<RunLogIdentity> shownRunIdentity;
        int noHistoryCount = 0;
        bool noHistoryForWantOfKey = false;
        std::vector<std::string> failedCards;
        bool madeOffline = false;
        std::string marketDataProblem;
        std::string splitCheckProblem;

        // Whether the saved run holds any result; a cancel restores only such a run.
        bool hasResults() const;
    };

    // What the coordinator reads and drives outside itself. Empty members mean the
    // application's own: the shared settings store, the shared compounding state, the shared
    // keep-awake guard and the shared defaults manager.
    struct Collaborators {
        settings::TradingSettingsStore* settings = nullptr;
        std::function<CompoundingReading()> compounding;
        std::function<void(bool active, const std::string& reason)> setActivityReason;
        std::function<void(bool deferred)> setMergesDeferred;
    };

    static constexpr const char* kKeepAwakeReason = "backtest";
    // The status and progress line from the cancel until the run ends.
    static constexpr const char* kCancellingText = "Cancelling — stopping the cards in progress…";

    BacktestRunAllCoordinator();
    explicit BacktestRunAllCoordinator(Collaborators collaborators, QObject* parent = nullptr);
    ~BacktestRunAllCoordinator() override;

    // The process-wide coordinator, created on first use on the main thread.
    static BacktestRunAllCoordinator& shared();

    // ---- Published fields --------------------------------------------------------------
    // Any thread: the atomic mirror.
    bool isRunning() const { return isRunningMirror_.load(std::memory_order_acquire); }
    bool hasStarted() const;
    double totalNetPnL() const;
    double discoveryPassPnL() const;
    int completedCount() const;
    int failedCount() const;
    int totalCount() const;
    const std::string& currentLabel() const;
    const std::string& currentCardID() const;
    const std::string& statusMessage() const;
    const std::string& lastCardError() const;
    // Why the log of the run on show (a card's or a Run All's) was not saved; empty once one
    // is written or queued.
    const std::string& singleCardRunLogError() const;
    double portfolioPeakDeployed() const;
    double pass2ProgressFraction() const;
    const std::string& pass2DetailLine() const;
    // While the run's windows download: "41/160 windows · ~18 min left",
    // refreshed every second; empty otherwise.
    const std::string& downloadProgressText() const;
    int runningCardCount() const;
    const std::optional<CompoundingSnapshot>& lastCompoundingSnapshot() const;
    const std::optional<Pass1Stats>& pass1Stats() const;
    // The cards of the run whose history request failed, so they had nothing to replay, and
    // whether every one of them failed for want of a market-data key. Changed before the
    // completed count, whose notification announces both.
    int noHistoryCount() const;
    bool noHistoryForWantOfKey() const;
    // The booked cards that a cancel stopped while they waited for their history: counted in
    // completedCount (the run moved past them) but never run. Changed before the completed
    // count too.
    int cancelledCardCount() const;
    // The run's cards that failed for another reason than their history, in job order:
    // "BBB 15m: Replay failed: …".
    const std::vector<std::string>& failedCards() const;
    // The run found the market-data service unreachable, so its later cards used their cached
    // history as it was, or had none. Changed, like the above, before the completed count.
    bool madeOffline() const;
    // What the run's failures came from when the service kept failing or refused the key
    // ("Alpaca failing (HTTP 500)", "Alpaca key refused"); empty otherwise.
    const std::string& marketDataProblem() const;
    // The market-data cause the last finished run's status names ("market data unreachable",
    // "Alpaca key refused"), and the part of the status that names it with its consequence
    // (" — Alpaca key refused · last: …"), so a view can leave that part out once the service
    // is found otherwise; empty when the status names none. Kept until the next run ends.
    struct StatusServiceCause {
        std::string cause;
        std::string part;
        bool unreachable = false;  // the cause is the service found unreachable
    };
    const StatusServiceCause& statusServiceCause() const;
    // Why the split check the run waited for failed (the run then replayed without the splits
    // it would have found); empty when it did not fail.
    const std::string& splitCheckProblem() const;
    // The card run shown since the last Run All started, if any: a cancel that brings back the
    // previous results brings it back too, and the cancelled run's log then describes it.
    const std::shared_ptr<const capital::BacktestSummary>& shownSingleCardRun() const;
    // A card's own run lands: it is on show, and the cards a Run All found without history are
    // no longer (shownRunChanged). savedAt: the time that names the card run's log.
    void noteSingleCardRun(std::shared_ptr<const capital::BacktestSummary> summary, double savedAt);
    // The kind and save time of the log of the run on show (none before the first run ends).
    const std::optional<RunLogIdentity>& shownRunIdentity() const;
    // Whether the last Run All was cancelled and brought back the run before it: its log then
    // holds that earlier run's figures.
    bool restoredPriorRun() const;
    // A card's own run begins: the Run All's no-history count goes with the Run All's results,
    // and the run has no log yet.
    void noteSingleCardRunStarted();

    // The log of the run on show (a Run All, the run a cancel brought back, a card's own run):
    // none until that run asks for one, saving until the writer answers, then saved (its
    // files) or not saved. Only this session's logs: an older file on disk is not the run's.
    struct ShownRunLog {
        enum class State { none, saving, saved, notSaved };
        State state = State::none;
        std::filesystem::path json;  // saved only
        std::filesystem::path text;
        bool operator==(const ShownRunLog&) const = default;
    };
    const ShownRunLog& shownRunLog() const;
    void clearShownRunLog();
    // The shown run's log was asked for; the ticket goes back with the writer's outcome, which
    // is dropped once another run is on show (shownRunLogChanged).
    std::uint64_t shownRunLogRequested();
    void shownRunLogWritten(std::uint64_t ticket, const RunLogWriteOutcome& outcome);

    void setIsRunning(bool value);  // refreshes the keep-awake reason after the change
    void setHasStarted(bool value);
    void setTotalNetPnL(double value);
    void setDiscoveryPassPnL(double value);
    void setCompletedCount(int value);
    void setFailedCount(int value);
    void setTotalCount(int value);
    void setCurrentLabel(std::string value);
    void setCurrentCardID(std::string value);
    void setStatusMessage(std::string value);
    void setLastCardError(std::string value);
    void setSingleCardRunLogError(std::string value);
    void setPortfolioPeakDeployed(double value);
    void setPass2ProgressFraction(double value);
    void setPass2DetailLine(std::string value);
    void setDownloadProgressText(std::string value);
    void setLastCompoundingSnapshot(std::optional<CompoundingSnapshot> value);
    void setPass1Stats(std::optional<Pass1Stats> value);
    // What a card backtest started on its own does when it begins outside Run All.
    void resetPass1Stats() { setPass1Stats(std::nullopt); }

    // ---- Unpublished fields (main thread) ----------------------------------------------
    bool cancelRequested = false;
    std::vector<Job> pendingJobs;
    std::int64_t months = 0;  // the settings' backtestMonths at creation
    bool usingCapitalCapPass = false;
    bool capitalEnforcementPass = false;
    std::int64_t lastApprovedOpenCount = 0;
    std::int64_t lastForgoneOpenCount = 0;
    // The last pass 2's counts (its trades, refusals and card summaries are not kept).
    std::shared_ptr<const CappedResult> lastCappedBatchResult;
    std::optional<PriorRunAllSnapshot> priorRunSnapshot;

    // ---- Operations ----------------------------------------------------------------------
    // Holds the keep-awake reason "backtest" while a run or a card backtest runs, and defers
    // cloud merges of the settings for as long.
    void refreshKeepAwake();
    // Any thread; the count changes on the main thread.
    void cardBacktestDidStart();
    void cardBacktestDidFinish();
    void publishCompoundingSnapshot(CompoundingSnapshot snapshot);

    // ---- Running (main thread) -------------------------------------------------------------
    // Installs what a run drives (before the first run; tests hand in their own).
    void setRunServices(RunAllRunServices services);
    // Card jobs in flight at once; 0 or less: the hardware threads. Read when a run starts.
    void setMaxParallelJobs(int jobs);
    // Starts a run over the symbols (repeats dropped, the first kept) and every enabled
    // timeframe; does nothing while a run is running, or without jobs. Over a card backtest
    // running on its own, the card's download stops (its retry waits included) and the run
    // starts as soon as the card has ended.
    void start(const std::vector<std::string>& symbols, std::int64_t runMonths);
    // The dashboard's cancel control: no further job starts, the downloads and retry waits of
    // the jobs in flight stop at once, and the run ends when those are booked. The status
    // says so at once and keeps saying it until the run ends.
    void requestCancel();
    void beginPass2();
    void finish(bool cancelled);
    void restorePriorRun(const PriorRunAllSnapshot& snapshot);

    // ---- Derived values (computed on each read) -----------------------------------------
    ReturnRuleInputs returnRuleInputs() const;
    std::optional<double> returnPercent() const;
    std::optional<double> compoundedReturnPercent() const;
    std::string returnBasisLabel() const;
    std::optional<std::string> compoundedCapLabel() const;
    std::optional<std::string> returnSummaryText() const;
    double progressFraction() const;
    // While the run waits for the split check before its first card, what it waits for
    // ("Checking splits for 160 symbols…"), ahead of the pass and card counts. The download
    // part ends the line, or is left for the caller to show apart (shownDownloadProgress:
    // the part the line would hold, empty when it holds none).
    enum class DownloadPart { included, apart };
    std::optional<std::string> progressLine(DownloadPart part = DownloadPart::included) const;
    std::string shownDownloadProgress() const;
    bool checkingSplits() const;
    double displayedNetPnL() const;
    std::string netPnLCaption() const;

Q_SIGNALS:
    void isRunningChanged();
    void hasStartedChanged();
    void totalNetPnLChanged();
    void discoveryPassPnLChanged();
    void completedCountChanged();
    void failedCountChanged();
    void totalCountChanged();
    void currentLabelChanged();
    void currentCardIDChanged();
    void statusMessageChanged();
    void lastCardErrorChanged();
    void singleCardRunLogErrorChanged();
    void portfolioPeakDeployedChanged();
    void pass2ProgressFractionChanged();
    void pass2DetailLineChanged();
    void downloadProgressTextChanged();
    void runningCardCountChanged();
    void lastCompoundingSnapshotChanged();
    void pass1StatsChanged();
    void shownRunChanged();
    void shownRunLogChanged();

private:
    struct Run;
    struct Pass2Outcome;
    void dispatchJobs();
    void postDispatch();
    void dispatchJob(std::size_t index);
    void jobCompleted(std::uint64_t serial, std::size_t index,
                      std::optional<capital::BacktestSummary> summary);
    void bookJob(std::size_t index, const std::optional<capital::BacktestSummary>& summary);
    // What a booking changes, taken before it so that a booking that throws can be undone.
    struct BookedFigures {
        int failed = 0;
        double totalNetPnL = 0;
        double discoveryPassPnL = 0;
        double portfolioPeak = 0;
        std::size_t failedCards = 0;
    };
    // A job whose booking threw still counts as booked, as a failure that names the error;
    // nothing it had booked stays.
    void bookFaultedJob(std::size_t index, const BookedFigures& before,
                        const std::exception_ptr& fault);
    void noteFailedCard(const Job& job, const std::string& text, bool forWantOfHistory);
    void discardJobCapture(std::size_t index);
    void describeOldestJob();
    void endJobs();
    // Takes the run's history requests' shared state out of reach of new requests.
    void releaseHistoryDownloads();
    void scheduleDownloadProgressTick();
    void applyPass2Results(Pass2Outcome outcome);
    void publishPass2Progress(const std::string& text, double fraction);
    // restored: the log holds the earlier run a cancel brought back, which stays the run on
    // show; otherwise this run becomes it.
    void writeRunLog(bool cancelled, std::optional<CompoundingSnapshot> compounding,
                     bool reportInStatus, bool restored);
    void sendRunAllSummary();
    // The installed services with the shared ones in place of empty members.
    RunAllRunServices runServices() const;
    void assertMainThread() const;
    void onMain(std::function<void()> work);
    void onMainLater(std::function<void()> work);  // always posted
    void changeRunningCardCount(int delta);
    // Stops the downloads of the card backtests running on their own.
    void cancelCardDownloads();
    void clearNoHistory();
    void setShownRunLog(ShownRunLog value);
    bool inPass1() const;
    bool inPass2() const;

    Collaborators collaborators_;
    std::atomic<bool> isRunningMirror_{false};
    bool hasStarted_ = false;
    double totalNetPnL_ = 0;
    double discoveryPassPnL_ = 0;
    int completedCount_ = 0;
    int failedCount_ = 0;
    int totalCount_ = 0;
    std::string currentLabel_;
    std::string currentCardID_;
    std::string statusMessage_;
    std::string lastCardError_;
    std::string singleCardRunLogError_;
    double portfolioPeakDeployed_ = 0;
    double pass2ProgressFraction_ = 0;
    std::string pass2DetailLine_;
    std::string downloadProgressText_;
    int runningCardCount_ = 0;
    // A start asked for while card backtests ran: it is made when the last of them has ended.
    struct PendingStart {
        std::vector<std::string> symbols;
        std::int64_t months = 0;
    };
    std::optional<PendingStart> pendingStart_;
    std::optional<CompoundingSnapshot> lastCompoundingSnapshot_;
    std::optional<Pass1Stats> pass1Stats_;
    std::string splitCheckProblem_;
    int cancelledCardCount_ = 0;
    int noHistoryCount_ = 0;
    bool noHistoryForWantOfKey_ = false;
    std::vector<std::string> failedCards_;
    bool madeOffline_ = false;
    std::string marketDataProblem_;
    StatusServiceCause statusServiceCause_;
    std::shared_ptr<const capital::BacktestSummary> shownSingleCardRun_;
    std::optional<RunLogIdentity> shownRunIdentity_;
    bool restoredPriorRun_ = false;
    ShownRunLog shownRunLog_;
    std::uint64_t shownRunLogTicket_ = 0;
    std::unique_ptr<RunAllRunServices> runServices_;
    std::unique_ptr<Run> run_;
    std::uint64_t runSerial_ = 0;
    // Posted work checks this before touching a coordinator that may be gone.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace quillex::runall
