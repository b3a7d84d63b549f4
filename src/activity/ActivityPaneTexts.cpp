/*
 * Turns the pane's inputs into its wording and its choice of tab area, keeping no state between
 * calls. Where several conditions can hold at once, they are tested in a fixed order and the first
 * match wins, so reordering the tests changes what the user sees. The empty-state title and
 * message run the same tests in the same order, which keeps the two in agreement. The Run All
 * banner's title and detail likewise both switch on runAllPhase.
 */
#include "activity/ActivityPaneTexts.h"

#include "platform/NumberText.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "settings/Formatters.h"

namespace quillex::activity {

namespace {

// Counts with US grouping, as money is written; the plain digits when that gives nothing.
std::string grouped(std::int64_t n) {
    std::string text = settings::formatWholeNumber(n);
    return text.empty() ? platform::integerText(n) : text;
}

}  // namespace

// Run-level tabs win over everything, so they stay up while a snapshot is computed. With no
// events, a running computation gives preparing even if Run All is busy; capitalTimeline needs the
// computation to be over. Once events exist, a refresh leaves the event tab in place.
TabAreaContent tabAreaContent(int selectedTab, bool isRefreshingSnapshot, bool eventsEmpty,
                              bool isRunAllBusy) {
    if (isRunLevelTab(selectedTab)) return TabAreaContent::runLevel;
    if (isRefreshingSnapshot && eventsEmpty) return TabAreaContent::preparing;
    if (!eventsEmpty) return TabAreaContent::eventTab;
    if (isRunAllBusy) return TabAreaContent::capitalTimeline;
    return TabAreaContent::empty;
}

std::string headerBadgeText(std::int64_t backtestMonths) {
    return settings::holdMonthsLabel(backtestMonths) + " backtest";
}

// A save error wins even when shownRunLogSaved is true.
std::string headerSubtitleText(bool shownRunLogSaved, const std::string& runLogError) {
    if (!runLogError.empty()) return "Run log not saved — " + runLogError;
    return shownRunLogSaved ? "Run log saved — open Logs in the footer to reveal or copy"
                            : "This run only — log saves when backtest finishes";
}

namespace {

// A null summary counts as having no entries, so callers may dereference the summary once this
// returns true.
bool hasEntries(const session::SessionActivitySummary* s) {
    return s != nullptr && (s->openEvents > 0 || s->forgoneEvents > 0);
}

}  // namespace

bool shownRunReplayedACard(const RunAllPaneInputs& in) {
    switch (in.shownRun) {
        case ShownRun::card:
            return true;
        case ShownRun::runAll:
            // Cards without history and failed cards are taken off the completed ones: 10
            // completed, 4 without history and 6 failed leave 0, so nothing was replayed. The cast
            // keeps the unsigned size from turning a result below zero into a large positive one.
            return in.completedCount - in.noHistoryCount -
                       static_cast<std::int64_t>(in.failedCards.size()) >
                   0;
        case ShownRun::none:
            break;
    }
    return false;
}

// Open or forgone entries are tested first, since a run that has them did find entries. A null
// summary gives the last text even when replayedACard is true.
std::string emptyStateTitle(const session::SessionActivitySummary* summary, bool replayedACard) {
    if (hasEntries(summary)) return "No closed trades in this run.";
    if (summary != nullptr && replayedACard)
        return "This run made no trades \u2014 no entry met the filters";
    return "No backtest trades recorded yet.";
}

std::string emptyStateMessage(std::int64_t backtestMonths,
                              const session::SessionActivitySummary* summary, bool replayedACard) {
    if (hasEntries(summary))
        return grouped(summary->openEvents) + " open entries, " + grouped(summary->forgoneEvents) +
               " forgone \u2014 a position still open at the end of the backtest counts as "
               "unrealized P/L, not as a closed trade.";
    // The title says what the run found; asking for a backtest would read as if none ran.
    if (summary != nullptr && replayedACard) return {};
    return "Run a " + settings::holdMonthsLabel(backtestMonths) +
           " backtest or Run All to populate simulated trade history.";
}

std::string runAllPhaseTitle(const RunAllPaneInputs& in) {
    // While windows download, how far they are and the time left follow the card count.
    const std::string downloads =
        in.downloadProgressText.empty() ? std::string() : " · " + in.downloadProgressText;
    // The cases that return leave the download progress out, except pass1, which appends it
    // itself. Only singlePass breaks out to the last line, where the progress follows the status
    // message; idle uses the same message without it.
    switch (runAllPhase(in)) {
        case RunAllPhase::cancelling:
            return runall::BacktestRunAllCoordinator::kCancellingText;
        case RunAllPhase::pass2:
            return in.pass2DetailLine.empty() ? "Applying cap / compounding…" : in.pass2DetailLine;
        case RunAllPhase::pass1:
            return "Mapping " + platform::integerText(in.completedCount) + "/" +
                   platform::integerText(in.totalCount) + " · uncapped preview" + downloads;
        case RunAllPhase::settling:
            return "Updating portfolio timeline…";
        case RunAllPhase::singlePass:
            break;
        case RunAllPhase::idle:
            return in.statusMessage.empty() ? "Run All in progress…" : in.statusMessage;
    }
    return (in.statusMessage.empty() ? "Run All in progress…" : in.statusMessage) + downloads;
}

// Only pass1 looks at n; in the other phases the event count does not change the text.
std::string runAllPhaseDetail(const RunAllPaneInputs& in, std::size_t n) {
    switch (runAllPhase(in)) {
        case RunAllPhase::cancelling:
            return kRunAllCancellingDetail;
        case RunAllPhase::pass1:
            if (n == 0) return "Waiting for the first card’s trades…";
            return platform::integerText(static_cast<std::int64_t>(n)) +
                   " trade events so far — Activity refreshes every few seconds so the UI stays "
                   "responsive. Final numbers apply after the filter.";
        case RunAllPhase::pass2:
            return "Replacing the uncapped preview with capped / compounded results.";
        default:
            return "Backtest activity updates as each card finishes.";
    }
}

std::string preparingCountText(std::size_t n) {
    if (n == 0) return {};
    return grouped(static_cast<std::int64_t>(n)) + " events mapped so far";
}

// With closed trades, the net figure is realized plus unrealized P/L, so positions still open move
// it too. Forgone entries are named only above zero, and the log mention comes last in either
// form. The win rate is printed as it stands, without decimals.
std::string footerSummaryText(const session::SessionActivitySummary& s,
                              const std::optional<std::string>& logMention) {
    if (s.closedTrades != 0) {
        std::string text = "Net " + settings::formatSignedDollars(s.netPnL + s.unrealizedPnL) +
                           " · " + grouped(s.closedTrades) + " trades · " +
                           platform::fixedText(s.winRate, 0) + "% win rate · this run only";
        if (s.forgoneEvents > 0) text += " · " + grouped(s.forgoneEvents) + " forgone";
        if (logMention) text += " · log: " + *logMention;
        return text;
    }
    // A run without closed trades still has its log, which the Logs button offers.
    std::string text = s.forgoneEvents > 0
                           ? grouped(s.openEvents) + " opens · " + grouped(s.forgoneEvents) +
                                 " forgone · backtest session only"
                           : grouped(s.openEvents) + " open entries · backtest session only";
    if (logMention) text += " · log: " + *logMention;
    return text;
}

}  // namespace quillex::activity
