#pragma once
// The activity pane's texts and its choice of tab area, as plain functions of plain inputs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "activity/RunAllPaneInputs.h"
#include "session/SessionActivitySummary.h"

namespace quillex::activity {

// Tab numbers (the bar shows them in another order, kTabBarOrder).
enum ActivityTab : int {
    summaryTab = 0,
    equityTab = 1,
    outcomesTab = 2,
    timelineTab = 3,
    compoundTab = 4,
    logTab = 5,
    symbolsTab = 6,
    taxTab = 7,
    durationTab = 8,
    runsTab = 9,
};

struct ActivityTabLabel {
    int tab;
    const char* label;
};
inline constexpr ActivityTabLabel kTabBarOrder[] = {
    {summaryTab, "Summary"},   {equityTab, "Equity"},     {outcomesTab, "Outcomes"},
    {durationTab, "Duration"}, {timelineTab, "Timeline"}, {compoundTab, "Compound"},
    {taxTab, "Tax"},           {symbolsTab, "Symbols"},   {logTab, "Log"},
    {runsTab, "Runs"},
};

// Compound, Tax and Runs: they show whatever the events.
inline bool isRunLevelTab(int tab) {
    return tab == compoundTab || tab == taxTab || tab == runsTab;
}

enum class TabAreaContent { runLevel, preparing, eventTab, capitalTimeline, empty };

// In the backtest source the events are the applied snapshot's.
TabAreaContent tabAreaContent(int selectedTab, bool isRefreshingSnapshot, bool eventsEmpty,
                              bool isRunAllBusy);

// "10Y backtest".
std::string headerBadgeText(std::int64_t backtestMonths);
// shownRunLogSaved: the log of the run on show was written in this session. runLogError: why
// the last single-card log was not saved (empty: nothing failed).
std::string headerSubtitleText(bool shownRunLogSaved, const std::string& runLogError);
// The finished run on show replayed at least one card: a card's own run, or a Run All with a
// card that neither lacked history nor failed.
bool shownRunReplayedACard(const RunAllPaneInputs& in);
// With no event to show. The shown run's summary, when it has entries (a run whose positions
// all stayed open, or whose openings were all forgone), makes them say so instead of asking for
// a backtest; a run that replayed cards without a single entry says that no entry met the
// filters.
std::string emptyStateTitle(const session::SessionActivitySummary* summary = nullptr,
                            bool replayedACard = false);
std::string emptyStateMessage(std::int64_t backtestMonths,
                              const session::SessionActivitySummary* summary = nullptr,
                              bool replayedACard = false);

// The banner's detail from the cancel until the run ends (its title is the coordinator's
// cancelling text).
inline constexpr const char* kRunAllCancellingDetail =
    "No further card starts — the run ends once the cards in progress have stopped.";
// The banner's two lines; n counts the events waiting or published.
std::string runAllPhaseTitle(const RunAllPaneInputs& in);
std::string runAllPhaseDetail(const RunAllPaneInputs& in, std::size_t n);

// "1,234 events mapped so far"; empty for none.
std::string preparingCountText(std::size_t n);

// What the footer says of the shown run's log: its JSON file's name, "saving…" while the
// writer works, nothing without one.
inline constexpr const char* kRunLogSavingText = "saving\u2026";
// The footer's line; logMention names the shown run's log (see above), if any.
std::string footerSummaryText(const session::SessionActivitySummary& summary,
                              const std::optional<std::string>& logMention);

}  // namespace quillex::activity
