#pragma once
// A broker account as a live session would see it. This application is linked to no broker, so
// no value of either record is ever made; they are the types the broker store publishes.
#include <map>
#include <optional>
#include <string>

namespace quillex::session {

struct BrokerSymbolExposure {
    std::string symbol;
    std::string side;
    double quantity = 0;
    double avgCost = 0;
    double marketValue = 0;
    double unrealizedPnL = 0;
    std::optional<double> returnPct;
    int workingOrderCount = 0;

    bool operator==(const BrokerSymbolExposure&) const = default;
};

struct BrokerAccountSnapshot {
    double fetchedAt = 0;  // Unix seconds
    std::string accountId;
    std::string currency;
    bool isPaper = false;
    std::optional<double> netLiquidation;
    std::optional<double> dayPnL;
    std::optional<double> dayReturnPct;
    std::optional<double> moneyUsed;
    std::optional<double> moneyLeft;
    int openPositionCount = 0;
    int openOrderCount = 0;
    std::map<std::string, BrokerSymbolExposure> bySymbol;  // by ticker

    bool operator==(const BrokerAccountSnapshot&) const = default;
};

}  // namespace quillex::session
