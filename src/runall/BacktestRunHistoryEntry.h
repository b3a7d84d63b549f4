#pragma once
// One saved run as the saved-runs list shows it: the head figures of one run-log JSON file.
// A key that is missing, of another type, non-finite or out of its field's range takes the
// field's fallback (0, false, empty, the minimum date or absent).
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillex::runall {

struct BacktestRunHistoryEntry {
    // A savedAt that is missing or unreadable: before every real date.
    static constexpr double kDistantPast = -62135596800.0;  // 0001-01-01T00:00:00Z

    std::string id;  // the JSON file's name
    std::filesystem::path jsonURL;
    std::filesystem::path textURL;  // the same path ending ".txt"
    double savedAt = kDistantPast;
    std::string kind;
    bool cancelled = false;
    std::int64_t months = 0;
    std::int64_t symbolCount = 0;
    std::int64_t cardCount = 0;
    std::optional<double> returnPercent;
    double netPnL = 0;
    std::optional<double> drawdownPercent;  // at or below 0
    bool drawdownIsMarkToMarket = false;
    std::optional<double> closedTradeDrawdownPercent;
    std::optional<double> worstOpenLoss;
    std::int64_t closedTrades = 0;
    double winRate = 0;
    std::int64_t forgone = 0;
    std::optional<std::int64_t> pass1Trades;
    std::optional<double> pass1WinRate;
    std::string modeSummary;
    std::vector<std::string> timeframes;
    std::optional<std::string> minimumHold;
    bool hasUsableSettings = false;

    bool operator==(const BacktestRunHistoryEntry&) const = default;
};

}  // namespace quillex::runall
