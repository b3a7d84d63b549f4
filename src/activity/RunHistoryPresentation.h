#pragma once
// What the saved-runs view shows of the history, as plain functions: the filters and sort
// orders, and the texts of one run's card.
#include <array>
#include <string>
#include <vector>

#include "runall/BacktestRunHistoryEntry.h"

namespace quillex::activity {

enum class RunHistorySortOrder { newest, bestReturn, lowestDrawdown, returnPerDrawdown };
inline constexpr std::array<RunHistorySortOrder, 4> kRunHistorySortOrders{
    RunHistorySortOrder::newest, RunHistorySortOrder::bestReturn,
    RunHistorySortOrder::lowestDrawdown, RunHistorySortOrder::returnPerDrawdown};
// "Newest", "Best return", "Lowest drawdown", "Return ÷ drawdown".
std::string rawValue(RunHistorySortOrder order);

struct RunHistoryFilter {
    bool showCancelled = false;
    bool showSingleCard = false;
    RunHistorySortOrder order = RunHistorySortOrder::newest;
};

// Return over the drawdown's size, when both are known and the drawdown is below −0.01.
std::optional<double> returnPerDrawdownScore(const runall::BacktestRunHistoryEntry& run);

// The entries the filter keeps, stably sorted by its order (greatest first, a missing key
// last); the input is newest first.
std::vector<runall::BacktestRunHistoryEntry> visibleRunHistoryEntries(
    const std::vector<runall::BacktestRunHistoryEntry>& entries, const RunHistoryFilter& filter);

// "12.5%" or "—"; a return that rounds to zero is "0.0%", without a sign.
std::string runReturnText(const runall::BacktestRunHistoryEntry& run);
// "-7.3%" or "—"; likewise "0.0%".
std::string runDrawdownText(const runall::BacktestRunHistoryEntry& run);
// How a run's figure reads as shown: a percent to one decimal, money to the cent. Zero as
// written is neither gain nor loss.
enum class RunFigureSign { negative, zero, positive };
RunFigureSign percentSign(double percent);
RunFigureSign moneySign(double dollars);
// "Hold 2 weeks"; empty without a hold or for "off".
std::string runHoldBadgeText(const runall::BacktestRunHistoryEntry& run);
// "12 symbols · 15m/5m · 10Y".
std::string runScopeText(const runall::BacktestRunHistoryEntry& run);

}  // namespace quillex::activity
