/*
 * Holds the main-thread state of a Run All and of single card runs, and derives from it the
 * progress line, captions and returns on show. Setters emit change signals; reports from other
 * threads are posted to the main thread before they touch a field. The running flag and the count
 * of running cards together decide whether the machine is kept awake and cloud merges wait. A
 * pending start waits until that count reaches zero, and a ticket ties the outcome of a log write
 * to the run on show.
 */
#include "runall/BacktestRunAllCoordinator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "capital/BacktestCompoundingState.h"
#include "engine/CardEngineRegistry.h"
#include "platform/MainThread.h"
#include "platform/NumberText.h"
#include "runall/RunAllRunState.h"
#include "settings/KeepAwakeGuard.h"
#include "settings/TradingSettingsStore.h"
#include "settings/UserDefaultsManager.h"

namespace quillex::runall {

// One sign of an earlier run is enough; the checks go from card summaries through P/L, activity
// and timeline to compounding steps. Pointers are tested before use because parts of a snapshot
// may be absent.
bool BacktestRunAllCoordinator::PriorRunAllSnapshot::hasResults() const {
    if (cardSummaries && std::any_of(cardSummaries->begin(), cardSummaries->end(),
                                     [](const auto& card) { return card.summary != nullptr; }))
        return true;
    // Half a cent: a total of 0.004 would show as $0.00 and does not count as a result, while a
    // loss of 0.01 does.
    if (std::abs(totalNetPnL) > 0.005) return true;
    if (activity.events && !activity.events->empty()) return true;
    if (timeline.cardTimelines && !timeline.cardTimelines->empty()) return true;
    if (timeline.portfolioPeak > 0) return true;
    if (timeline.cardCount > 0) return true;
    return compoundingSnapshot && compoundingSnapshot->compoundStepCount > 0;
}

BacktestRunAllCoordinator::BacktestRunAllCoordinator()
    : BacktestRunAllCoordinator(Collaborators{}) {}

// Collaborators left empty are filled with the shared application objects, so a caller can replace
// some and keep the rest.
BacktestRunAllCoordinator::BacktestRunAllCoordinator(Collaborators collaborators, QObject* parent)
    : QObject(parent),
      collaborators_(std::move(collaborators)),
      runServices_(std::make_unique<RunAllRunServices>()) {
    if (!collaborators_.settings)
        collaborators_.settings = &settings::TradingSettingsStore::shared();
    // The default looks up the shared compounding state at each call, not here, so constructing
    // the coordinator does not touch it.
    if (!collaborators_.compounding)
        collaborators_.compounding = [] {
            return readCompounding(capital::BacktestCompoundingState::shared());
        };
    if (!collaborators_.setActivityReason)
        collaborators_.setActivityReason = [](bool active, const std::string& reason) {
            settings::setActivityReason(active, reason);
        };
    if (!collaborators_.setMergesDeferred)
        collaborators_.setMergesDeferred = [](bool deferred) {
            settings::UserDefaultsManager::shared().setMergesDeferred(deferred);
        };
    // Must come after the settings pointer has been filled in above, which may have been null on
    // entry.
    months = collaborators_.settings->backtestMonths();
}

BacktestRunAllCoordinator::~BacktestRunAllCoordinator() {
    // Posted work holds its own reference to this flag, so it can still read it after the
    // coordinator is gone and then skip the call that would use a dangling this.
    alive_->store(false);
}

BacktestRunAllCoordinator& BacktestRunAllCoordinator::shared() {
    // Not deleted, so work that runs late in shutdown still finds a live object.
    static auto* instance = new BacktestRunAllCoordinator();
    return *instance;
}

void BacktestRunAllCoordinator::assertMainThread() const {
    Q_ASSERT_X(platform::isMainThread(), "BacktestRunAllCoordinator",
               "coordinator state is used on the main thread only");
}

// Posts even when called on the main thread, so the work runs after the current call has returned.
// Use onMain where running at once is fine.
void BacktestRunAllCoordinator::onMainLater(std::function<void()> work) {
    platform::postToMain([alive = alive_, work = std::move(work)] {
        if (alive->load()) work();
    });
}

// On the main thread the work runs before this returns; from another thread it is queued and the
// caller does not wait for it.
void BacktestRunAllCoordinator::onMain(std::function<void()> work) {
    if (platform::isMainThread()) {
        work();
        return;
    }
    platform::postToMain([alive = alive_, work = std::move(work)] {
        if (alive->load()) work();
    });
}

// ---- Fields ------------------------------------------------------------------------------

#define QUILLEX_COORDINATOR_FIELD(Type, getter, setter)  \
    Type BacktestRunAllCoordinator::getter() const {     \
        assertMainThread();                              \
        return getter##_;                                \
    }                                                    \
    void BacktestRunAllCoordinator::setter(Type value) { \
        assertMainThread();                              \
        if (getter##_ == value) return;                  \
        getter##_ = value;                               \
        Q_EMIT getter##Changed();                        \
    }
// The getter returns a reference into the object, so its contents change with the next set; copy
// it to keep the old text. The setter takes its value by copy, compares, then moves it in, and an
// equal text emits nothing.
#define QUILLEX_COORDINATOR_TEXT(getter, setter)                   \
    const std::string& BacktestRunAllCoordinator::getter() const { \
        assertMainThread();                                        \
        return getter##_;                                          \
    }                                                              \
    void BacktestRunAllCoordinator::setter(std::string value) {    \
        assertMainThread();                                        \
        if (getter##_ == value) return;                            \
        getter##_ = std::move(value);                              \
        Q_EMIT getter##Changed();                                  \
    }

// The member and signal names are pasted from the getter: hasStarted uses hasStarted_ and emits
// hasStartedChanged. A field added here needs both declared under those names.
QUILLEX_COORDINATOR_FIELD(bool, hasStarted, setHasStarted)
QUILLEX_COORDINATOR_FIELD(double, totalNetPnL, setTotalNetPnL)
QUILLEX_COORDINATOR_FIELD(double, discoveryPassPnL, setDiscoveryPassPnL)
QUILLEX_COORDINATOR_FIELD(int, completedCount, setCompletedCount)
QUILLEX_COORDINATOR_FIELD(int, failedCount, setFailedCount)
QUILLEX_COORDINATOR_FIELD(int, totalCount, setTotalCount)
QUILLEX_COORDINATOR_FIELD(double, portfolioPeakDeployed, setPortfolioPeakDeployed)
QUILLEX_COORDINATOR_FIELD(double, pass2ProgressFraction, setPass2ProgressFraction)
QUILLEX_COORDINATOR_TEXT(currentLabel, setCurrentLabel)
QUILLEX_COORDINATOR_TEXT(currentCardID, setCurrentCardID)
QUILLEX_COORDINATOR_TEXT(statusMessage, setStatusMessage)
QUILLEX_COORDINATOR_TEXT(lastCardError, setLastCardError)
QUILLEX_COORDINATOR_TEXT(singleCardRunLogError, setSingleCardRunLogError)
QUILLEX_COORDINATOR_TEXT(pass2DetailLine, setPass2DetailLine)
QUILLEX_COORDINATOR_TEXT(downloadProgressText, setDownloadProgressText)

#undef QUILLEX_COORDINATOR_FIELD
#undef QUILLEX_COORDINATOR_TEXT

int BacktestRunAllCoordinator::noHistoryCount() const {
    assertMainThread();
    return noHistoryCount_;
}

const std::string& BacktestRunAllCoordinator::splitCheckProblem() const {
    assertMainThread();
    return splitCheckProblem_;
}

int BacktestRunAllCoordinator::cancelledCardCount() const {
    assertMainThread();
    return cancelledCardCount_;
}

bool BacktestRunAllCoordinator::noHistoryForWantOfKey() const {
    assertMainThread();
    return noHistoryForWantOfKey_;
}

const std::vector<std::string>& BacktestRunAllCoordinator::failedCards() const {
    assertMainThread();
    return failedCards_;
}

bool BacktestRunAllCoordinator::madeOffline() const {
    assertMainThread();
    return madeOffline_;
}

const std::string& BacktestRunAllCoordinator::marketDataProblem() const {
    assertMainThread();
    return marketDataProblem_;
}

const BacktestRunAllCoordinator::StatusServiceCause& BacktestRunAllCoordinator::statusServiceCause()
    const {
    assertMainThread();
    return statusServiceCause_;
}

const std::shared_ptr<const capital::BacktestSummary>&
BacktestRunAllCoordinator::shownSingleCardRun() const {
    assertMainThread();
    return shownSingleCardRun_;
}

const std::optional<RunLogIdentity>& BacktestRunAllCoordinator::shownRunIdentity() const {
    assertMainThread();
    return shownRunIdentity_;
}

bool BacktestRunAllCoordinator::restoredPriorRun() const {
    assertMainThread();
    return restoredPriorRun_;
}

// Makes a finished card run the one on show. Its identity is the kind "single_card" plus the save
// time, and the notes left by a Run All are dropped with it. One signal at the end covers all
// these fields, so listeners see them change together.
void BacktestRunAllCoordinator::noteSingleCardRun(
    std::shared_ptr<const capital::BacktestSummary> summary, double savedAt) {
    assertMainThread();
    shownSingleCardRun_ = std::move(summary);
    shownRunIdentity_ = RunLogIdentity{"single_card", savedAt};
    restoredPriorRun_ = false;
    // The card run is what is on show now, not the cards a Run All found without history.
    noHistoryCount_ = 0;
    noHistoryForWantOfKey_ = false;
    failedCards_.clear();
    madeOffline_ = false;
    marketDataProblem_.clear();
    Q_EMIT shownRunChanged();
}

// Clears the log and the no-history notes as a card run begins; the summary on show stays until
// noteSingleCardRun replaces it.
void BacktestRunAllCoordinator::noteSingleCardRunStarted() {
    assertMainThread();
    clearShownRunLog();
    clearNoHistory();
}

void BacktestRunAllCoordinator::clearNoHistory() {
    // Tests the same four fields that are reset below, so the signal is sent only when one of them
    // held something.
    if (noHistoryCount_ == 0 && !noHistoryForWantOfKey_ && !madeOffline_ &&
        marketDataProblem_.empty())
        return;
    noHistoryCount_ = 0;
    noHistoryForWantOfKey_ = false;
    madeOffline_ = false;
    marketDataProblem_.clear();
    Q_EMIT shownRunChanged();
}

const BacktestRunAllCoordinator::ShownRunLog& BacktestRunAllCoordinator::shownRunLog() const {
    assertMainThread();
    return shownRunLog_;
}

void BacktestRunAllCoordinator::setShownRunLog(ShownRunLog value) {
    // Setting an equal state is silent; clearing an already empty log twice therefore causes one
    // signal at most.
    if (shownRunLog_ == value) return;
    shownRunLog_ = std::move(value);
    Q_EMIT shownRunLogChanged();
}

void BacktestRunAllCoordinator::clearShownRunLog() {
    assertMainThread();
    ++shownRunLogTicket_;  // a log still being written belongs to a run no longer shown
    setShownRunLog({});
}

// Shows "saving" and returns the ticket the writer must hand back to shownRunLogWritten. With the
// counter at 4 this request gets 5; if a second one then takes 6, or clearShownRunLog raises the
// counter, the outcome carrying 5 is ignored.
std::uint64_t BacktestRunAllCoordinator::shownRunLogRequested() {
    assertMainThread();
    setShownRunLog({ShownRunLog::State::saving, {}, {}});
    return ++shownRunLogTicket_;
}

void BacktestRunAllCoordinator::shownRunLogWritten(std::uint64_t ticket,
                                                   const RunLogWriteOutcome& outcome) {
    assertMainThread();
    if (ticket != shownRunLogTicket_) return;
    // Why the log was not saved goes with the log on show, as its file does: the outcome of a
    // log no longer on show (a card run's that lands after a later run's) changes neither.
    setSingleCardRunLogError(outcome.jsonWritten     ? std::string()
                             : outcome.error.empty() ? std::string("unknown error")
                                                     : outcome.error);
    // The JSON file decides whether the log counts as saved. If only the text file failed, the
    // state is still saved, with an empty text path.
    if (outcome.jsonWritten)
        setShownRunLog({ShownRunLog::State::saved, outcome.jsonPath,
                        outcome.textWritten ? outcome.textPath : std::filesystem::path()});
    else
        setShownRunLog({ShownRunLog::State::notSaved, {}, {}});
}

void BacktestRunAllCoordinator::setIsRunning(bool value) {
    assertMainThread();
    if (isRunningMirror_.load() == value) return;
    // Stored before the signal and before refreshKeepAwake, which both lead to code that asks
    // whether a run is active. The value is atomic, so it can be read without a lock.
    isRunningMirror_.store(value, std::memory_order_release);
    Q_EMIT isRunningChanged();
    refreshKeepAwake();
}

int BacktestRunAllCoordinator::runningCardCount() const {
    assertMainThread();
    return runningCardCount_;
}

const std::optional<BacktestRunAllCoordinator::CompoundingSnapshot>&
BacktestRunAllCoordinator::lastCompoundingSnapshot() const {
    assertMainThread();
    return lastCompoundingSnapshot_;
}

void BacktestRunAllCoordinator::setLastCompoundingSnapshot(
    std::optional<CompoundingSnapshot> value) {
    assertMainThread();
    // Set without comparing, so each call signals, even for an equal snapshot.
    lastCompoundingSnapshot_ = std::move(value);
    Q_EMIT lastCompoundingSnapshotChanged();
}

const std::optional<BacktestRunAllCoordinator::Pass1Stats>& BacktestRunAllCoordinator::pass1Stats()
    const {
    assertMainThread();
    return pass1Stats_;
}

void BacktestRunAllCoordinator::setPass1Stats(std::optional<Pass1Stats> value) {
    assertMainThread();
    pass1Stats_ = std::move(value);
    Q_EMIT pass1StatsChanged();
}

// ---- Operations --------------------------------------------------------------------------

void BacktestRunAllCoordinator::refreshKeepAwake() {
    assertMainThread();
    // Either kind of run is reason enough: a card that finishes during a Run All does not let the
    // machine sleep, nor does a Run All that ends while a card is still running.
    const bool hold = isRunning() || runningCardCount_ > 0;
    collaborators_.setActivityReason(hold, kKeepAwakeReason);
    // A cloud merge must not change the settings under a running backtest.
    collaborators_.setMergesDeferred(hold);
}

// Takes +1 or -1 from the card notices. The keep-awake state is refreshed even if the count did
// not change, and with a start pending each notice also posts a check whether it can go ahead.
void BacktestRunAllCoordinator::changeRunningCardCount(int delta) {
    // Clamped at zero: a finish without a matching start leaves 0 instead of -1, which would
    // swallow the next start.
    const int next = std::max(0, runningCardCount_ + delta);
    if (next != runningCardCount_) {
        runningCardCount_ = next;
        Q_EMIT runningCardCountChanged();
    }
    refreshKeepAwake();
    if (!pendingStart_) return;
    // Posted: a card is still ending its run when it says so, and the card that waited for
    // its turn starts its download after that.
    onMainLater([this] {
        // Tested again because several checks may be queued: if two cards end in a row, the first
        // check can start the run and the second finds nothing pending.
        if (!pendingStart_) return;
        // Cards are still running: their downloads are cancelled and the start stays pending, to
        // be tried again at the next change of the count.
        if (runningCardCount_ > 0) {
            cancelCardDownloads();
            return;
        }
        // Emptied before start is called, so the request is used once and start does not meet its
        // own pending entry.
        PendingStart asked = std::move(*std::exchange(pendingStart_, std::nullopt));
        start(asked.symbols, asked.months);
    });
}

void BacktestRunAllCoordinator::cancelCardDownloads() {
    // The engine list can contain null entries, which are skipped.
    for (engine::BotStarter* card : runServices().engines->engines())
        if (card != nullptr) card->cancelCardDownload();
}

void BacktestRunAllCoordinator::cardBacktestDidStart() {
    // The count changes on the main thread whichever thread the card reports from, so it needs no
    // lock.
    onMain([this] { changeRunningCardCount(+1); });
}

void BacktestRunAllCoordinator::cardBacktestDidFinish() {
    onMain([this] { changeRunningCardCount(-1); });
}

void BacktestRunAllCoordinator::publishCompoundingSnapshot(CompoundingSnapshot snapshot) {
    // The lambda is mutable so that the captured snapshot can be moved on instead of copied again.
    onMain([this, snapshot = std::move(snapshot)]() mutable {
        setLastCompoundingSnapshot(std::move(snapshot));
    });
}

// ---- Derived values ----------------------------------------------------------------------

ReturnRuleInputs BacktestRunAllCoordinator::returnRuleInputs() const {
    // Read afresh at each call, so the labels and returns below follow a changed setting at once.
    return runall::returnRuleInputs(*collaborators_.settings, collaborators_.compounding());
}

std::optional<double> BacktestRunAllCoordinator::returnPercent() const {
    // No return is given while the totals are still moving or before a first run, when the zeros
    // would look like a result.
    if (isRunning() || !hasStarted()) return std::nullopt;
    return returnOnBasis(returnRuleInputs(), totalNetPnL(), portfolioPeakDeployed());
}

std::optional<double> BacktestRunAllCoordinator::compoundedReturnPercent() const {
    if (isRunning() || !hasStarted()) return std::nullopt;
    return returnOnCompoundedCap(returnRuleInputs(), totalNetPnL());
}

std::string BacktestRunAllCoordinator::returnBasisLabel() const {
    return runall::returnBasisLabel(returnRuleInputs());
}

std::optional<std::string> BacktestRunAllCoordinator::compoundedCapLabel() const {
    return runall::compoundedCapLabel(returnRuleInputs());
}

// Gives nothing without a basic return, even if a compounded one exists. With 4.0% on "on $25k
// starting cap" and 3.3% on "compounded to $30k cap" the text is "Return on $25k starting cap:
// 4.0% · 3.3% compounded to $30k cap".
std::optional<std::string> BacktestRunAllCoordinator::returnSummaryText() const {
    const auto percent = returnPercent();
    if (!percent) return std::nullopt;
    std::string text =
        "Return " + returnBasisLabel() + ": " + platform::fixedText(*percent, 1) + "%";
    const auto compounded = compoundedReturnPercent();
    const auto label = compoundedCapLabel();
    if (compounded && label) text += " · " + platform::fixedText(*compounded, 1) + "% " + *label;
    return text;
}

// Pass 1 and pass 2 exclude each other through capitalEnforcementPass, and a run without
// usingCapitalCapPass is in neither; code below treats that as the plain third case.
bool BacktestRunAllCoordinator::inPass1() const {
    return isRunning() && usingCapitalCapPass && !capitalEnforcementPass;
}

bool BacktestRunAllCoordinator::inPass2() const {
    return isRunning() && usingCapitalCapPass && capitalEnforcementPass;
}

double BacktestRunAllCoordinator::progressFraction() const {
    // Pass 2 has its own fraction, since the card count no longer describes its progress.
    if (inPass2()) return pass2ProgressFraction();
    // Avoids dividing by zero before the cards are counted. After that, 3 of 12 cards gives 0.25.
    if (totalCount() < 1) return 0;
    return static_cast<double>(completedCount()) / static_cast<double>(totalCount());
}

// Picks the line by priority: cancelling, split check, pass 1, pass 2, then a plain run. An
// earlier state hides the later ones, so the order of the tests matters.
std::optional<std::string> BacktestRunAllCoordinator::progressLine(DownloadPart part) const {
    if (!isRunning()) return std::nullopt;
    // Bookings go on while the cards in flight stop; the cancel stays what the line says.
    if (cancelRequested) return kCancellingText;
    // checkingSplits has confirmed that run_ is set, which makes the dereference below valid.
    if (checkingSplits())
        return "Checking splits for " + platform::integerText(run_->symbolCount) + " symbols…";
    const std::string counts =
        platform::integerText(completedCount()) + "/" + platform::integerText(totalCount());
    // The card count stays; while windows download, how far they are follows it.
    const std::string shown =
        part == DownloadPart::included ? shownDownloadProgress() : std::string();
    const std::string downloads = shown.empty() ? std::string() : " · " + shown;
    if (inPass1()) {
        // Both variants map cards in pass 1; with the limit off there is no "1/2", as in "Mapping
        // 3/12 · uncapped preview".
        if (collaborators_.settings->capitalLimitEnabled())
            return "Pass 1/2 · " + counts + " cards mapped" + downloads;
        return "Mapping " + counts + " · uncapped preview" + downloads;
    }
    if (inPass2()) return pass2DetailLine().empty() ? "Pass 2/2 · starting…" : pass2DetailLine();
    // In a plain run "0/12 cards" is not shown: until the first card completes there is the
    // download text or no line.
    if (completedCount() < 1) return shown.empty() ? std::nullopt : std::optional(shown);
    return counts + " cards" + downloads;
}

std::string BacktestRunAllCoordinator::shownDownloadProgress() const {
    // Hides the download text in states whose line has no place for it, without clearing the
    // stored field.
    if (!isRunning() || cancelRequested || checkingSplits() || inPass2()) return {};
    return downloadProgressText();
}

bool BacktestRunAllCoordinator::checkingSplits() const {
    // run_ is tested before it is read, as the running flag alone does not prove that the run
    // object exists.
    return isRunning() && run_ && run_->awaitingSplits;
}

// Must use the same test as netPnLCaption, so that the preview figure appears under the preview
// caption and the total under a total caption.
double BacktestRunAllCoordinator::displayedNetPnL() const {
    return inPass1() ? discoveryPassPnL() : totalNetPnL();
}

std::string BacktestRunAllCoordinator::netPnLCaption() const {
    if (!isRunning()) return "Total backtest P/L";
    if (inPass1()) return "Preview P/L (mapping · uncapped)";
    if (inPass2()) {
        const auto& s = *collaborators_.settings;
        // Compounding off means the cap alone shapes the total. With compounding on, the caption
        // names the cap only if the limit is enabled too.
        if (s.backtestCompoundingPeriod() == settings::BacktestCompoundingPeriod::off)
            return "Total backtest P/L (capped)";
        return s.capitalLimitEnabled() ? "Total backtest P/L (capped + compounded)"
                                       : "Total backtest P/L (compounding…)";
    }
    return "Running total P/L";
}

}  // namespace quillex::runall
