#pragma once
// Everything the Summary tab shows, as plain texts, colour roles and visibilities, computed
// from plain values read on the main thread. Only the forgone list depends on the event count:
// `forgoneEntries` is meant for a worker; the rest is O(timeframes).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "activity/ActivityPaneState.h"
#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/CompoundCapStep.h"
#include "platform/Uuid.h"
#include "session/SessionActivitySummary.h"
#include "session/TradeActivityEvent.h"

namespace quillex::activity {

inline constexpr std::size_t kForgoneRowLimit = 50;

// The newest forgone entries of an event list (at most kForgoneRowLimit, newest first, equal
// times in list order) and how many there are in all.
struct ForgoneEntries {
    std::vector<session::TradeActivityEvent> newest;
    std::int64_t count = 0;
    bool operator==(const ForgoneEntries&) const = default;
};

// One pass over the list; a time-ordered list is read backwards run by run of equal times,
// any other list through a sort of the forgone entries' times.
ForgoneEntries forgoneEntries(std::span<const session::TradeActivityEvent> events,
                              std::size_t limit = kForgoneRowLimit);

// Pass-1 statistics for the tiles' captions: none while pass 2 of a two-pass run is under
// way, and none without a closed pass-1 trade.
std::optional<capital::BacktestPass1Stats> summaryPass1Stats(
    const std::optional<capital::BacktestPass1Stats>& stats, bool isRunning,
    bool usingCapitalCapPass, bool capitalEnforcementPass);

// The colours the tab draws texts and fills in; the view maps them onto the theme.
enum class SummaryTint { primary, secondary, green, red, blue, orange, purple };

struct SummaryMetricRow {
    bool shown = false;
    std::string label;
    std::string value;
    SummaryTint tint = SummaryTint::secondary;
    bool operator==(const SummaryMetricRow&) const = default;
};

struct SummaryStatTile {
    std::string title;
    std::string value;
    SummaryTint tint = SummaryTint::secondary;
    std::optional<std::string> caption;
    bool operator==(const SummaryStatTile&) const = default;
};

struct SummarySideRow {
    std::string side;   // as grouped: "long" or "short"
    std::string title;  // capitalized
    SummaryTint titleTint = SummaryTint::green;
    std::string net;
    SummaryTint netTint = SummaryTint::secondary;
    std::string statsLine;
    bool operator==(const SummarySideRow&) const = default;
};

struct SummaryTimeframeRow {
    std::string granularity;
    std::string pnl;
    SummaryTint pnlTint = SummaryTint::secondary;
    std::string trades;
    std::string winPercent;
    std::string winsLosses;
    bool dividerBelow = false;
    bool operator==(const SummaryTimeframeRow&) const = default;
};

struct SummaryForgoneRow {
    platform::Uuid id;
    std::string title;   // symbol · timeframe
    std::string detail;  // family · side · date and time
    std::string reason;
    bool operator==(const SummaryForgoneRow&) const = default;
};

enum PerformanceRowIndex : std::size_t { realizedRow, unrealizedRow, cashRow, taxRow };
enum BreakdownRowIndex : std::size_t {
    grossProfitRow,
    grossLossRow,
    medianHoldRow,
    longestHoldRow,
    mostActiveRow,
    forgoneCapRow
};
enum StatTileIndex : std::size_t { winRateTile, winsLossesTile, averageHoldTile };

struct SummaryTabModel {
    std::string total;
    SummaryTint totalTint = SummaryTint::secondary;
    std::string countsLine;
    std::array<SummaryMetricRow, 4> performanceRows;  // by PerformanceRowIndex
    std::array<SummaryStatTile, 3> tiles;             // by StatTileIndex
    std::array<SummaryMetricRow, 6> breakdownRows;    // by BreakdownRowIndex

    std::vector<SummarySideRow> sides;  // the "Long vs Short" box shows when not empty

    // The "Timeframes" box shows when rows is not empty. The chart has one category per row;
    // each category's P/L sits in gains (at or above 0) or in losses (below 0), the other is 0.
    std::vector<std::string> timeframeCategories;
    std::vector<double> timeframeGains;
    std::vector<double> timeframeLosses;
    std::string winLossHeader;
    std::vector<SummaryTimeframeRow> timeframeRows;

    bool forgoneShown = false;
    bool forgoneLoading = false;  // shown, but no list prepared yet
    std::vector<SummaryForgoneRow> forgoneRows;
    std::optional<std::string> forgoneMoreLine;

    bool operator==(const SummaryTabModel&) const = default;
};

struct SummaryTabInputs {
    session::SessionActivitySummary summary;  // with the live unrealized figure
    TimeframeSummaryList timeframes;          // null reads as none
    SideSummaryList sides;                    // null reads as none
    std::int64_t totalOpenPositions = 0;
    std::optional<double> breakEvenWinRate;
    bool optionHold = false;
    std::optional<capital::BacktestCompoundingSnapshot> compounding;
    std::optional<capital::BacktestPass1Stats> pass1;  // summaryPass1Stats
    // The last forgone list prepared (null: none yet) and whether it belongs to the events the
    // summary describes; a stale list keeps its rows until the new one comes.
    std::shared_ptr<const ForgoneEntries> forgone;
    bool forgoneCurrent = false;
};

SummaryTabModel summaryTabModel(const SummaryTabInputs& inputs);

// The texts the model is made of, for the other views that show the same figures.
std::string summaryCountsLine(const session::SessionActivitySummary& summary,
                              std::int64_t totalOpenPositions);
std::string pass1WinLossCaption(const capital::BacktestPass1Stats& stats,
                                std::int64_t forgoneEvents);
std::string profitFactorText(const session::SessionActivitySummary& summary);
std::string sideStatsLine(const session::SessionActivitySummary& summary);
std::string forgoneReasonLabel(const session::TradeActivityEvent& event);

}  // namespace quillex::activity
