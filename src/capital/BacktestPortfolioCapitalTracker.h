#pragma once
// The positions card replays take while the capital limit is on and no pass-1 capture runs;
// the capital check of a card adds up the other cards' positions open at a time. Open
// positions are kept apart from closed ones (closed ones ordered by close time), so neither a
// closing nor the sum walks every position ever taken.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillex::capital {

class BacktestPortfolioCapitalTracker {
public:
    struct Position {
        std::string id;  // bracket id
        std::string cardId;
        double notional = 0;
        double openTime = 0;
        std::optional<double> closeTime;  // absent while open

        bool operator==(const Position&) const = default;
    };

    // The process-wide tracker the engine binds to its replays; tests make their own.
    static BacktestPortfolioCapitalTracker& shared();

    void append(Position position);
    // Closes the newest open position of the id; nothing when none is open.
    void closePosition(std::string_view id, double closeTime);
    void clear();

    // The notional of the positions of other cards than cardId open at time t: opened at or
    // before t and not closed at or before t.
    double otherCardsOpenNotional(double t, std::string_view cardId) const;

private:
    mutable std::mutex mutex_;
    std::vector<Position> open_;
    // id → indices into open_ of its open positions, oldest first.
    std::unordered_map<std::string, std::vector<std::uint32_t>> openById_;
    std::vector<Position> closed_;  // by close time, ties in closing order
};

}  // namespace quillex::capital
