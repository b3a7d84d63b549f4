#pragma once
// What the Trading Activity pane hands its visible tab body once per event-loop turn: the
// events of the applied snapshot (the store's shared list, never copied), the summaries derived
// from them, the pane's flags and the snapshot generation. Tab bodies key their off-main
// preparations by `generation`: a new generation means new events, nothing else does.
#include <cstdint>
#include <memory>
#include <vector>

#include "capital/CompoundCapStep.h"
#include "session/SessionActivityStore.h"
#include "session/SessionActivitySummary.h"

namespace quillex::activity {

using TimeframeSummaryList = std::shared_ptr<const std::vector<session::TimeframeActivitySummary>>;
using SideSummaryList = std::shared_ptr<const std::vector<session::SideActivitySummary>>;

struct ActivityPaneState {
    // The applied snapshot's events, in the log's order; never null (empty before the first).
    session::ActivityEventList events =
        std::make_shared<const std::vector<session::TradeActivityEvent>>();
    // Bumped each time a snapshot is applied.
    std::uint64_t generation = 0;

    // The snapshot's summary with the live unrealized figure of the shown run's cards (the
    // pane's activitySummary), and their positions still open.
    session::SessionActivitySummary activitySummary;
    std::int64_t openPositions = 0;
    // Per timeframe and per side, from the snapshot; never null.
    TimeframeSummaryList timeframeSummaries =
        std::make_shared<const std::vector<session::TimeframeActivitySummary>>();
    SideSummaryList sideSummaries =
        std::make_shared<const std::vector<session::SideActivitySummary>>();

    bool isRunAllBusy = false;          // Run All runs, or its capital batch is still settling
    bool isRefreshingSnapshot = false;  // a snapshot is being computed
    bool timelineShowAllSymbols = false;

    // summaryCompoundingSnapshot (see SummaryCompoundingSnapshot.h); null when there is none.
    std::shared_ptr<const capital::BacktestCompoundingSnapshot> compoundingSnapshot;
};

}  // namespace quillex::activity
