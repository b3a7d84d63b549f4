#pragma once
// The open positions of the run the pane shows. The deployed-capital book holds a line for
// every card with positions open at the end of its last backtest, whichever run that was (a
// card run leaves the other cards' Run All lines in place); the pane counts only the lines of
// the cards that have events in the list it shows, so its unrealized figure, open count and
// equity describe that run alone.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "session/ExposureLine.h"
#include "session/TradeActivityEvent.h"

namespace quillex::activity {

// Card keys (symbol, "_", granularity), sorted, without repeats.
using RunCardList = std::shared_ptr<const std::vector<std::string>>;

// The cards with at least one event in the list. Any thread; O(n) with one hash look-up per
// change of card between neighbouring events.
RunCardList runCards(std::span<const session::TradeActivityEvent> events);

struct RunExposure {
    double unrealizedPnL = 0;
    std::int64_t openPositions = 0;
    bool operator==(const RunExposure&) const = default;
};

// The book's lines of the listed cards only; null lines or cards: nothing open.
RunExposure runExposure(const session::ExposureLineList& lines, const RunCardList& cards);

}  // namespace quillex::activity
