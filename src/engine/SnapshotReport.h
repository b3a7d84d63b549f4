#pragma once
// The plain-text report of a pattern engine's running results after its latest closing. A
// closing copies the figures into a small fixed record (no text, no allocation); the text is
// rendered once when the replay's data ends and stored with the card's other reports in one
// write of the defaults.
#include <QTimeZone>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "signals/Pattern.h"

namespace quillex::engine {

struct SnapshotReportFigures {
    signals::Pattern pattern = signals::Pattern::testerSmoke;
    std::int64_t totalTrades = 0;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    double totalProfit = 0;
    double capital = 0;
    double capitalPerTrade = 0;
    std::int64_t openCount = 0;  // open long and short keys
    double totalFees = 0;
    std::int64_t withdrawalCount = 0;
    double withdrawalTotal = 0;
    double averageDelta = 0;
    std::optional<double> lastTradedTime;  // Unix seconds
    double maxLoss = 0;
    double maxProfit = 0;
    std::int64_t bullishTrades = 0;
    std::int64_t bearishTrades = 0;

    bool operator==(const SnapshotReportFigures&) const = default;
};

// "%.2f" with "," before each group of three digits of the integer part: "-1,234.50".
std::string groupedMoneyText(double value);
// 1.0 below 20,000 (the capital rounded half away from zero), else that value ÷ 20,000 in
// whole units, in shortest decimal form ("2.0").
std::string excessCapitalUnitsText(double capital);

// The eighteen lines of the report, joined by "\n". Numbers are locale-independent; the
// "~Date: " line follows QLocale's default (full date, short time) in the given zone.
std::string snapshotReportText(const SnapshotReportFigures& figures,
                               const std::vector<std::string>& actualSLTPs,
                               const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace quillex::engine
