#pragma once
// One pass-1 trade: made at its opening, completed at its closing or stamped with its
// unrealized profit when the data ends with it open. Times are Unix seconds.
#include <cstdint>
#include <optional>
#include <string>

namespace quillex::capital {

struct BacktestCapitalTradeRecord {
    std::string bracketId;  // the id of the trade's timed events
    std::string cardId;
    std::string symbol;
    std::string granularity;
    std::int64_t pattern = 0;  // raw value of the opening pattern
    std::string side;          // "long" or "short"
    double openTime = 0;
    std::optional<double> closeTime;          // absent while open
    double notional = 0;                      // of the opening in pass 1
    std::optional<double> netProfit;          // absent while open
    std::optional<double> unrealizedPnL;      // of a trade still open when the data ended
    std::optional<bool> isWin;                // as the closing gave it
    std::optional<double> effectiveNotional;  // set by the compounding walk only

    bool operator==(const BacktestCapitalTradeRecord&) const = default;

    bool isOpen() const { return !closeTime; }
    // Closed with a known result: both a close time and a net profit.
    bool isSettled() const { return closeTime && netProfit; }
    // A settled trade without a win flag counts as a win when it lost nothing.
    bool countsAsWin() const { return isWin ? *isWin : *netProfit >= 0; }
};

}  // namespace quillex::capital
