/*
 * Filters and orders the saved runs and writes the texts of a run's card. Sorting first reduces
 * each run to one number where greater is better, then moves the entries into that order. The
 * figure texts and the sign functions share the same thresholds, so a figure written as zero is
 * also classed as zero.
 */
#include "activity/RunHistoryPresentation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/NumberText.h"
#include "settings/Formatters.h"

namespace quillex::activity {
namespace {

// Lower than every finite key, so a run without the figure ends up last in the greatest-first
// sort.
constexpr double kMissing = -std::numeric_limits<double>::infinity();

double sortKey(const runall::BacktestRunHistoryEntry& run, RunHistorySortOrder order) {
    switch (order) {
        case RunHistorySortOrder::bestReturn:
            return run.returnPercent.value_or(kMissing);
        // Drawdowns are negative, so greatest first already means smallest loss first: -3 comes
        // before -7.
        case RunHistorySortOrder::lowestDrawdown:
            return run.drawdownPercent.value_or(kMissing);
        case RunHistorySortOrder::returnPerDrawdown:
            return returnPerDrawdownScore(run).value_or(kMissing);
        case RunHistorySortOrder::newest:
            break;
    }
    // The caller does not sort for newest, as the input already has that order.
    return 0;
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string rawValue(RunHistorySortOrder order) {
    switch (order) {
        case RunHistorySortOrder::newest:
            return "Newest";
        case RunHistorySortOrder::bestReturn:
            return "Best return";
        case RunHistorySortOrder::lowestDrawdown:
            return "Lowest drawdown";
        case RunHistorySortOrder::returnPerDrawdown:
            return "Return \u00f7 drawdown";
    }
    return "Newest";
}

std::optional<double> returnPerDrawdownScore(const runall::BacktestRunHistoryEntry& run) {
    // Leaves out drawdowns of -0.01 and nearer to zero, where the division would blow the score
    // up; the negated comparison rejects NaN too. A return of 12 with a drawdown of -8 scores 1.5.
    if (!run.returnPercent || !run.drawdownPercent || !(*run.drawdownPercent < -0.01))
        return std::nullopt;
    return *run.returnPercent / std::abs(*run.drawdownPercent);
}

std::vector<runall::BacktestRunHistoryEntry> visibleRunHistoryEntries(
    const std::vector<runall::BacktestRunHistoryEntry>& entries, const RunHistoryFilter& filter) {
    std::vector<runall::BacktestRunHistoryEntry> out;
    out.reserve(entries.size());
    for (const auto& e : entries) {
        if (!filter.showCancelled && e.cancelled) continue;
        // With both boxes off, a cancelled single-card run is dropped by the first test; to be
        // seen it needs both options on.
        if (!filter.showSingleCard && e.kind == "single_card") continue;
        out.push_back(e);
    }
    if (filter.order != RunHistorySortOrder::newest) {
        // Keys computed once; a stable sort keeps newest first among equals.
        std::vector<std::pair<double, std::size_t>> keys;
        keys.reserve(out.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            keys.emplace_back(sortKey(out[i], filter.order), i);
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<runall::BacktestRunHistoryEntry> sorted;
        sorted.reserve(out.size());
        // Each index occurs once in the keys, so no entry is moved from twice.
        for (const auto& k : keys) sorted.push_back(std::move(out[k.second]));
        out = std::move(sorted);
    }
    return out;
}

namespace {

// One decimal, as the Equity tab, the capital timeline and the run log write it; zero has
// no sign.
std::string percentText(double percent) {
    // Catches small negative values such as -0.04, which could otherwise be written with a minus
    // sign before a zero.
    if (percentSign(percent) == RunFigureSign::zero) return "0.0%";
    return platform::fixedText(percent, 1) + "%";
}

// The threshold itself counts as non-zero. The negated comparison makes NaN read as zero.
RunFigureSign signAbove(double value, double shownAsZero) {
    if (!(std::abs(value) >= shownAsZero)) return RunFigureSign::zero;
    return value < 0 ? RunFigureSign::negative : RunFigureSign::positive;
}

}  // namespace

// Half of the last digit shown: 0.04 percent is zero, 0.06 is positive.
RunFigureSign percentSign(double percent) {
    return signAbove(percent, 0.05);
}

// Half a cent, by the same reasoning: -0.004 dollars is zero, -0.006 is negative.
RunFigureSign moneySign(double dollars) {
    return signAbove(dollars, 0.005);
}

std::string runReturnText(const runall::BacktestRunHistoryEntry& run) {
    if (!run.returnPercent) return "\u2014";
    return percentText(*run.returnPercent);
}

std::string runDrawdownText(const runall::BacktestRunHistoryEntry& run) {
    if (!run.drawdownPercent) return "\u2014";
    return percentText(*run.drawdownPercent);
}

std::string runHoldBadgeText(const runall::BacktestRunHistoryEntry& run) {
    if (!run.minimumHold || *run.minimumHold == "off") return {};
    const std::string& raw = *run.minimumHold;
    // A value that none of the cases below knows is shown as stored, after "Hold ".
    std::string label = raw;
    if (raw == "oneDay")
        label = "1 day";
    else if (raw == "twoDays")
        label = "2 days";
    else if (raw == "oneWeek")
        label = "1 week";
    else if (raw == "twoWeeks")
        label = "2 weeks";
    else if (raw == "oneMonth")
        label = "1 month";
    return "Hold " + label;
}

std::string runScopeText(const runall::BacktestRunHistoryEntry& run) {
    return platform::integerText(run.symbolCount) + " symbols \u00b7 " +
           joined(run.timeframes, "/") + " \u00b7 " + settings::holdMonthsLabel(run.months);
}

}  // namespace quillex::activity
