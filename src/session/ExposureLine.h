#pragma once
// The capital one card has in open positions right now: one line of the deployed-capital book.
#include <memory>
#include <string>
#include <vector>

namespace quillex::session {

struct ExposureLine {
    std::string id;  // the card key: symbol, "_", granularity
    std::string symbol;
    std::string granularity;
    double deployed = 0;  // notional of the open positions
    int openCount = 0;
    double unrealizedPnL = 0;

    bool operator==(const ExposureLine&) const = default;
};

using ExposureLineList = std::shared_ptr<const std::vector<ExposureLine>>;

}  // namespace quillex::session
