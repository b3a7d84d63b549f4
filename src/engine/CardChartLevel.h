#pragma once
// One price level drawn on a card's chart: an open position's entry, take profit or stop.
#include <optional>
#include <string>

namespace quillex::engine {

struct CardChartLevel {
    enum class Kind { entry, takeProfit, stopLoss };

    std::string positionKey;
    Kind kind = Kind::entry;
    double price = 0;
    bool isLong = true;
    std::optional<double> entryTime;  // Unix seconds

    bool operator==(const CardChartLevel&) const = default;
};

}  // namespace quillex::engine
