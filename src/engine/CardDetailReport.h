#pragma once
// The snapshot the card detail sheet shows: the card's figures over all its pattern engines,
// one block per pattern and one row per open position. Plain values, made on the main thread
// by BotStarter::makeDetailReport.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capital/BacktestSummary.h"
#include "platform/Uuid.h"
#include "signals/IndicatorSnapshot.h"

namespace quillex::engine {

struct OpenPositionDetail {
    platform::Uuid id;
    std::string side;  // "LONG" or "SHORT"
    double entry = 0;
    std::optional<double> takeProfit;
    std::optional<double> stopLoss;
    double quantity = 0;
    double notional = 0;  // the premium paid in option-hold mode
    std::optional<double> unrealizedPnL;
    std::optional<double> progressToTP;
    std::optional<std::string> exitDistanceLabel;

    bool operator==(const OpenPositionDetail&) const = default;
};

struct PatternDetailSection {
    int id = 0;
    std::string symbol;
    std::string granularity;
    int patternNumber = 0;
    std::int64_t totalTrades = 0;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    double winRate = 0;  // percent
    double totalProfit = 0;
    double totalFees = 0;
    double maxProfit = 0;
    double maxLoss = 0;
    double averageDelta = 0;
    std::int64_t bullishEntries = 0;
    std::int64_t bearishEntries = 0;
    std::optional<double> lastTradeTime;  // Unix seconds
    std::vector<OpenPositionDetail> openPositions;
    std::vector<std::string> recentOutcomes;
    std::string liveDetailText;

    // The block's title: symbol · timeframe · the family name of a traditional pattern, else
    // "Pattern <number>" (the sequences, the test pattern and numbers that are no pattern).
    std::string title() const;

    bool operator==(const PatternDetailSection&) const = default;
};

// Which run the managers' figures (the overview totals and the pattern blocks) describe,
// when that is not the run of the card's summary: after a capped or compounding Run All the
// summary is pass 2's result while the managers hold the uncapped pass-1 replay; after a
// cancel that restored the previous run the managers hold the cancelled replay.
enum class DetailFiguresRun { lastBacktest, uncappedFirstPass, cancelledRun };

struct BotCardDetailReport {
    std::string symbol;
    std::string granularity;
    std::optional<double> currentPrice;
    std::string tradingMode;
    double sessionPL = 0;
    signals::IndicatorSnapshot indicators;
    std::string holdSummary;
    std::string deployedSummary;
    std::string tpTargetSummary;
    std::string exitDistanceSummary;
    std::int64_t totalTrades = 0;
    std::int64_t totalWins = 0;
    std::int64_t totalLosses = 0;
    double combinedProfit = 0;
    std::int64_t openPositionCount = 0;
    double deployedNotional = 0;
    std::shared_ptr<const capital::BacktestSummary> backtestSummary;  // null: none
    std::vector<PatternDetailSection> patternSections;
    DetailFiguresRun figuresRun = DetailFiguresRun::lastBacktest;

    bool operator==(const BotCardDetailReport&) const = default;
};

}  // namespace quillex::engine
