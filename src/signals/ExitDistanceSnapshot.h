#pragma once
// How far one open position is from its take-profit and stop-loss, and the card's one-line
// summary of the position nearest to its target.
#include <optional>
#include <span>
#include <string>

namespace quillex::signals {

struct ExitDistanceSnapshot {
    // Fraction of the way from entry to take-profit at the current price: 1 or more at or past
    // the target, negative on the losing side of the entry.
    std::optional<double> progressToTP;
    std::optional<double> dollarsToTP;  // quantity × remaining distance to the take-profit
    std::optional<double> dollarsToSL;  // absent when the position has no stop-loss level
    std::string label;                  // the line shown for this position

    bool operator==(const ExitDistanceSnapshot&) const = default;

    // Empty text for no rows; one row gives its label; several give the nearest row's label,
    // " · nearest of " and the row count. Nearest = largest progressToTP (absent counts as −1),
    // the earlier row winning a tie.
    static std::string nearestSummary(std::span<const ExitDistanceSnapshot> rows);
};

}  // namespace quillex::signals
