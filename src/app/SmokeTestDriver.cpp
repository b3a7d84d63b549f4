/*
 * Runs the scripted session as a state machine on the main thread. A repeating timer calls step,
 * which hands over to the check for the current phase; a check whose condition is not met yet just
 * returns, so the event loop keeps running and the next poll tries again. Checks move the phase
 * forward, and flags set from change signals catch runs too short for a poll to see. finish, fail
 * and the deadline all set the phase to done before asking the application to exit, which turns
 * later polls into no-ops.
 */
#include "app/SmokeTestDriver.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "activity/TradingActivityView.h"
#include "app/DashboardHeader.h"
#include "app/QuillexApp.h"
#include "app/StartupState.h"
#include "app/cards/BotCardDetailView.h"
#include "app/cards/BotCardView.h"
#include "app/cards/CardGridFollow.h"
#include "app/cards/CardModel.h"
#include "app/cards/CardStatsPanel.h"
#include "app/cards/WatchlistCardGrid.h"
#include "engine/CardEngineRegistry.h"
#include "marketdata/AlpacaError.h"
#include "marketdata/ShippedCandleSeeding.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/BacktestRunLogWriter.h"
#include "runall/RunLogFiles.h"
#include "session/SessionActivityStore.h"
#include "session/SymbolListStore.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/Buttons.h"

namespace quillex::app {

namespace {
constexpr const char* kSymbol = "TQQQ";
constexpr const char* kGranularity = "5m";

// Built on first use and then shared, since the key is looked up again on many polls.
const std::string& smokeCardKey() {
    static const std::string key = cardKey(kSymbol, kGranularity);
    return key;
}
}  // namespace

SmokeTestDriver::SmokeTestDriver(QuillexApp& app, QString pngPath)
    : app_(app), pngPath_(std::move(pngPath)) {
    poll_.setInterval(50);
    connect(&poll_, &QTimer::timeout, this, &SmokeTestDriver::step);
    poll_.start();
    deadline_.setSingleShot(true);
    // One deadline covers the whole session, not each phase: time spent on start-up is no longer
    // there for Run All.
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (phase_ == Phase::done) return;
        // The reason has to be read before the phase changes, because waitingFor answers just
        // "done" afterwards.
        const std::string reason = waitingFor();
        phase_ = Phase::done;
        std::fputs(("smoke test: no result within " + std::to_string(kTimeout.count()) + " s (" +
                    reason + ")\n")
                       .c_str(),
                   stderr);
        QCoreApplication::exit(kTimedOut);
    });
    deadline_.start(kTimeout);
}

std::string SmokeTestDriver::waitingFor() const {
    switch (phase_) {
        case Phase::startingUp:
            return "waiting for the dashboard and the shipped candles";
        case Phase::scrolled: {
            std::string state = "waiting for the TQQQ 5m card's Run button: ";
            // These tests follow the order in which clickRun examines the card, so the text names
            // the first one that still holds the click back. The last line is reached by
            // elimination.
            BotCardView* view = grid_ ? grid_->cardView(smokeCardKey()) : nullptr;
            if (!view) return state + "the card is not bound";
            if (view->isDirty()) return state + "the card has not refreshed";
            if (!view->isRunButtonShown()) return state + "the button is hidden";
            return state + "the button is disabled";
        }
        case Phase::running:
            return "waiting for the TQQQ 5m card's backtest";
        case Phase::settling:
            return "waiting for the card's statistics and the activity pane to show the trades";
        case Phase::runningAll: {
            const auto& coordinator = runall::BacktestRunAllCoordinator::shared();
            return "waiting for Run All (" + std::to_string(coordinator.completedCount()) + " of " +
                   std::to_string(coordinator.totalCount()) + " cards)";
        }
        case Phase::settlingAll:
            return "waiting for the activity pane to show Run All's trades";
        case Phase::done:
            break;
    }
    return "done";
}

void SmokeTestDriver::step() {
    switch (phase_) {
        case Phase::startingUp: {
            const auto content = app_.content();
            // Accepting leaves the phase at startingUp. A later poll finds the content changed and
            // goes on from there.
            if (content == QuillexApp::Content::gate) return acceptDisclosure();
            const StartupState& state = app_.state();
            // The dashboard alone is not enough: start-up must also have finished and backtests
            // must no longer be held, or the Run click would come too early.
            if (content == QuillexApp::Content::dashboard && state.finished() &&
                !state.backtestsHeld())
                scrollToCard();
            return;
        }
        case Phase::scrolled:
            return clickRun();
        case Phase::running:
            return checkRun();
        case Phase::settling:
            return checkSettled();
        case Phase::runningAll:
            return checkRunAll();
        case Phase::settlingAll:
            return checkSettledAll();
        case Phase::done:
            return;
    }
}

void SmokeTestDriver::acceptDisclosure() {
    QWidget* gate = app_.window().centralWidget();
    if (!gate) return;
    for (QCheckBox* box : gate->findChildren<QCheckBox*>())
        if (!box->isChecked()) box->click();
    auto* accept = gate->findChild<QPushButton*>(QStringLiteral("acceptButton"));
    if (!accept) return fail("the disclosure gate has no Accept & Continue button");
    // Clicking a disabled button does nothing, so without this test the session would sit here
    // until the deadline and report a less exact reason.
    if (!accept->isEnabled())
        return fail("Accept & Continue stays disabled with both boxes ticked");
    accept->click();
}

void SmokeTestDriver::scrollToCard() {
    // A profile that has dropped TQQQ gets it back, as a user adds a ticker.
    auto& watchlist = session::SymbolListStore::shared();
    const auto& listed = watchlist.symbols();
    if (std::find(listed.begin(), listed.end(), kSymbol) == listed.end()) {
        if (const auto error = watchlist.add(kSymbol))
            return fail("adding TQQQ to the watchlist failed: " + *error);
    }

    grid_ = app_.window().findChild<WatchlistCardGrid*>();
    if (!grid_) return fail("the dashboard shows no card grid");
    phase_ = Phase::scrolled;
    // Tried at once; if the card is not ready, the scrolled phase repeats the call on later polls.
    clickRun();
}

bool SmokeTestDriver::cardScrolledIntoView() {
    const QRect card = grid_->cardRect(smokeCardKey());
    // A null rectangle means the grid has no such card, which waiting would not change. The
    // message lists the timeframes and symbols the grid does show.
    if (card.isNull()) {
        std::string shown;
        for (const auto& granularity : grid_->granularities()) shown += " " + granularity;
        shown += " ×";
        for (const auto& symbol : grid_->shownSymbols()) shown += " " + symbol;
        fail("the card grid has no TQQQ 5m card (it shows" + shown + ")");
        return false;
    }
    // Scrolled again while the window settles (a relayout moves the cards).
    QScrollBar* bar = grid_->verticalScrollBar();
    // The target is limited to what the bar can reach. With a card top of 1800 and a bar range of
    // 0 to 1500 the target is 1500; compared with 1800, the bar's value would never match and the
    // scrolling would not end.
    const int target = std::clamp(card.top(), bar->minimum(), bar->maximum());
    if (bar->value() == target) return true;
    bar->setValue(target);
    // Even after a successful scroll the answer is "not yet", so the grid gets a turn of the event
    // loop before the card is used.
    return false;
}

void SmokeTestDriver::clickRun() {
    if (!grid_) return fail("the card grid went away");
    if (!cardScrolledIntoView()) return;
    // Bound while scrolled into view; the button is ready once the card has refreshed.
    BotCardView* view = grid_->cardView(smokeCardKey());
    // These states pass with time, so they lead to another poll. A shown button with no visible
    // area on a scrolled-in card is treated as a failure instead.
    if (!view || view->isDirty() || !view->isRunButtonShown()) return;
    QAbstractButton* run = view->runButton();
    if (run->visibleRegion().isEmpty())
        return fail("the TQQQ 5m card's Run button is not on screen");
    if (!run->isEnabled()) return;
    model_ = view->model();
    if (!model_) return fail("the TQQQ 5m card has no model");
    // The old summary is kept so that checkRun can tell a new result from one the card already
    // had. It and the connection below must be in place before the click.
    summaryBefore_ = model_->backtestSummary();
    // The run starts on the next turn; a quick one may start and end between two polls.
    connect(model_, &CardModel::changed, this, [this] {
        if (model_ && model_->isBacktestRunning()) seenRunning_ = true;
    });
    run->click();
    phase_ = Phase::running;
}

void SmokeTestDriver::checkRun() {
    if (!model_ || !grid_) return fail("the TQQQ 5m card went away during its backtest");
    if (model_->isBacktestRunning()) {
        seenRunning_ = true;
        return;
    }
    // Either sign proves that the run began: it was seen running, or the summary is no longer the
    // one from before the click. With neither, the click has not taken effect yet.
    if (!seenRunning_ && model_->backtestSummary() == summaryBefore_) return;  // not begun
    // Finished: the card shows its outcome once it has refreshed.
    BotCardView* view = grid_->cardView(smokeCardKey());
    if (view && view->model() == model_ && view->isDirty()) return;
    if (const auto& error = model_->backtestLastError(); error && !error->empty())
        return fail("the TQQQ 5m backtest reported: " + *error);
    const engine::SummaryRef& summary = model_->backtestSummary();
    // A run that was seen but left the old summary in place produced no result, so it fails here
    // rather than passing on stale figures.
    if (!summary || summary == summaryBefore_)
        return fail("the TQQQ 5m backtest ended without a summary: " + model_->backtestProgress());
    // The card's run log is queued before its completion: let it reach the disk.
    runall::BacktestRunLogWriter::shared().waitUntilIdle();
    phase_ = Phase::settling;
    checkSettled();
}

// The statistics and the pane summarise the published list off the main thread: the next
// step waits until both show it.
void SmokeTestDriver::checkSettled() {
    if (!activityPaneSettled() || !cardStatsShown()) return;
    // The card's job leaves the coordinator's count, and the header follows, a little after the
    // card shows its outcome: Run All is pressed once it is offered, and a button that stays
    // disabled is the fault reported.
    auto* header = app_.window().findChild<DashboardHeader*>();
    if (!header) return fail("the dashboard has no header");
    const auto now = std::chrono::steady_clock::now();
    // Set once, on the first settled poll, so the grace period is not restarted by later ones. A
    // button still disabled after 12 s means another poll; after 31 s pressRunAll is called anyway
    // and fails with its own message.
    if (!settledAt_) settledAt_ = now;
    if (!header->runAllButton().isEnabled() && now - *settledAt_ < kRunAllOfferedWithin) return;
    pressRunAll();
}

bool SmokeTestDriver::cardStatsShown() const {
    BotCardView* view = grid_ ? grid_->cardView(smokeCardKey()) : nullptr;
    if (!view || view->isDirty()) return false;
    const CardStatsPanel* stats = view->statsPanel();
    if (!stats || !stats->content()) return false;
    const CardQuickStats& quick = stats->content()->stats;
    // Break-even trades alone do not count: 3 wins and 0 losses pass, while 0 and 0 keep waiting.
    return quick.wins + quick.losses > 0;
}

bool SmokeTestDriver::activityPaneSettled() const {
    const session::ActivityEventList& published =
        session::SessionActivityStore::shared().backtestEvents();
    if (!published || published->empty()) return false;
    if (auto* pane = app_.window().findChild<activity::TradingActivityView*>()) {
        const activity::ActivitySnapshotController& snapshot = pane->snapshot();
        // The pane must show the list published now, not an earlier one, and must have no refresh
        // under way. Without a pane, a non-empty published list is enough.
        if (snapshot.displayEvents() != published || snapshot.isRefreshingSnapshot()) return false;
    }
    return true;
}

// After Run All the picture waits for the pane's final state (its preview banner gone, its
// footer on Run All's log) and shows the grid from the shipped cards at its top again.
void SmokeTestDriver::checkSettledAll() {
    if (!activityPaneSettled()) return;
    if (auto* pane = app_.window().findChild<activity::TradingActivityView*>()) {
        // isHidden asks about the banner's own state, so a hidden parent does not make it count as
        // gone.
        if (!pane->previewBanner()->isHidden() ||
            !pane->footerText().contains(QLatin1String("log: run_all_")))
            return;
    }
    if (!grid_) return fail("the card grid went away during Run All");
    // The first call usually only scrolls and returns false, leaving the statistics to a later
    // poll. If the card has gone from the grid it has already called fail, and returning here
    // keeps finish from running.
    if (!cardScrolledIntoView() || !cardStatsShown()) return;
    finish();
}

void SmokeTestDriver::pressRunAll() {
    auto* header = app_.window().findChild<DashboardHeader*>();
    if (!header) return fail("the dashboard has no header");
    QAbstractButton& runAll = header->runAllButton();
    if (!runAll.isEnabled()) return fail("Run All is disabled after the card's backtest");
    runAllStart_ = std::chrono::steady_clock::now();
    phase_ = Phase::runningAll;
    const auto& coordinator = runall::BacktestRunAllCoordinator::shared();
    connect(&coordinator, &runall::BacktestRunAllCoordinator::isRunningChanged, this,
            [this, &coordinator] { seenRunAllRunning_ |= coordinator.isRunning(); });
    runAll.click();
}

void SmokeTestDriver::checkRunAll() {
    const auto& coordinator = runall::BacktestRunAllCoordinator::shared();
    if (coordinator.isRunning()) {
        seenRunAllRunning_ = true;
        return;
    }
    if (!seenRunAllRunning_) return;  // not begun
    // The run's log is queued before the run ends: let it reach the disk.
    runall::BacktestRunLogWriter::shared().waitUntilIdle();
    // Measured from just before the click to the poll that saw the end, with the wait for the log
    // included. It is printed before the log is checked, so a failing log still leaves the time on
    // record.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - runAllStart_).count();
    char line[96];
    std::snprintf(line, sizeof line, "smoke test: Run All took %.1f s over %d cards\n", seconds,
                  coordinator.totalCount());
    std::fputs(line, stdout);
    if (const std::string problem = runAllLogProblem(); !problem.empty()) return fail(problem);
    phase_ = Phase::settlingAll;
}

// The newest Run All log: every card with shipped history has candles, some card has a trade,
// and the watchlist's other cards ended with the missing-key message.
std::string SmokeTestDriver::runAllLogProblem() const {
    std::set<std::pair<std::string, std::string>> shipped;
    // With an error code passed in, a folder that cannot be opened gives no entries instead of an
    // exception, and the emptiness checks below report it.
    std::error_code error;
    if (const auto folder = marketdata::shippedCandlesFolder())
        for (const auto& entry : std::filesystem::directory_iterator(*folder, error))
            if (const auto name =
                    marketdata::parseShippedCandleFileName(entry.path().filename().string()))
                shipped.emplace(name->symbol, name->granularity);
    if (shipped.empty()) return "no shipped candle files found";

    const auto folder = runall::runLogsFolder();
    std::optional<std::filesystem::path> newest;
    if (folder)
        for (const auto& entry : std::filesystem::directory_iterator(*folder, error)) {
            const std::string name = entry.path().filename().string();
            // The newest log is the one whose file name sorts last, not the one with the latest
            // file time, so this depends on names that sort in the order of the runs.
            if (name.starts_with("run_all_") && name.ends_with(".json") &&
                (!newest || entry.path().filename() > newest->filename()))
                newest = entry.path();
        }
    if (!newest) return "Run All wrote no run log";
    std::ifstream in(*newest);
    // With exceptions turned off, text that does not parse gives a discarded value. That is not an
    // object, so it ends in the "cannot be read" message.
    const auto log = nlohmann::json::parse(in, nullptr, false);
    if (!log.is_object() || !log["cards"].is_array())
        return "Run All's log cannot be read: " + newest->string();

    std::map<std::pair<std::string, std::string>, std::int64_t> trades;
    std::string counts;
    for (const auto& card : log["cards"]) {
        const auto key = std::make_pair(card.value("symbol", std::string()),
                                        card.value("granularity", std::string()));
        // Cards without shipped history are passed over here; the loop over the watchlist judges
        // them by their last error.
        if (!shipped.count(key)) continue;
        // A missing count reads as 0 and so fails like an empty card.
        if (card.value("candleCount", std::int64_t{0}) <= 0)
            return "the " + key.first + " " + key.second + " card has no candles in the log";
        trades[key] = card.value("totalTrades", std::int64_t{0});
    }
    std::int64_t total = 0;
    const auto& symbols = session::SymbolListStore::shared().symbols();
    const auto& timeframes = settings::TradingSettingsStore::shared().orderedEnabledGranularities();
    const std::string missingKey = marketdata::AlpacaError::missingCredentials().description();
    // Pairs each listed symbol with each enabled timeframe, so 3 symbols and 2 timeframes give 6
    // cards to account for. Starting from the settings rather than the log is what reveals a
    // shipped card the log leaves out.
    for (const auto& symbol : symbols)
        for (const auto& granularity : timeframes) {
            const auto key = std::make_pair(symbol, granularity);
            if (shipped.count(key)) {
                if (!trades.count(key))
                    return "Run All's log has no " + symbol + " " + granularity + " card";
                counts += " " + symbol + " " + granularity + " " + std::to_string(trades[key]);
                total += trades[key];
                continue;
            }
            const auto& lastError = engine::botStarterFor(symbol, granularity).backtestLastError();
            // Both no error and a different error are faults here: a card without shipped candles
            // is expected to stop for want of a key.
            if (!lastError || *lastError != missingKey)
                return "the " + symbol + " " + granularity +
                       " card did not end with the missing-key message: " +
                       lastError.value_or("no error");
        }
    std::fputs(("smoke test: trades per shipped card:" + counts + "\n").c_str(), stdout);
    // A single card with no trades is acceptable; only a total of zero fails. The counts are
    // printed first so the output shows them either way.
    if (total == 0) return "Run All gave no trade on any shipped card";
    return {};
}

void SmokeTestDriver::finish() {
    const QPixmap picture = app_.window().grab();
    // The phase is still open at this point, so a picture that cannot be saved goes through fail
    // and ends with its exit code.
    if (picture.isNull() || !picture.save(pngPath_, "PNG"))
        return fail("could not save the window picture to " + pngPath_.toStdString());
    phase_ = Phase::done;
    std::fputs("smoke test: passed\n", stdout);
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

void SmokeTestDriver::fail(const std::string& reason) {
    // Only the first failure is reported. The exit call merely asks the event loop to end and then
    // returns, so callers must return right after this.
    if (phase_ == Phase::done) return;
    phase_ = Phase::done;
    std::fputs(("smoke test: " + reason + "\n").c_str(), stderr);
    QCoreApplication::exit(kFailed);
}

}  // namespace quillex::app
