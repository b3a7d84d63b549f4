#pragma once
// The trade log's content as plain data: the closed events of the list in one of the seven
// orders, capped at 80 rows, with the texts of the rows shown. Pure: any thread.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "activity/LogSortMode.h"
#include "session/TradeActivityEvent.h"

namespace quillex::activity {

inline constexpr std::size_t kLogRowLimit = 80;

struct SortedClosedEvents {
    std::vector<std::size_t> rows;  // indices into the event list, at most `limit`, in order
    std::size_t closedCount = 0;    // closed events in the list
};

// The closed events sorted by `mode` with a stable sort (ties keep the list's order); the
// first `limit` of them and how many there were. Each event's sort key is computed once: a
// missing or NaN profit counts as the lowest in the best orders and the highest in the worst,
// and adds nothing to its card's total; within a symbol, finer timeframes come first and
// equal minutes fall back to the newest close, so every order is a strict weak ordering.
SortedClosedEvents sortedClosedEvents(std::span<const session::TradeActivityEvent> events,
                                      LogSortMode mode, std::size_t limit = kLogRowLimit);

struct TradeLogRow {
    std::size_t eventIndex = 0;
    QString cardLabel;             // "AAPL · 15m"
    QString detail;                // pattern family, " · ", the close time
    std::optional<double> profit;  // absent without a profit, or with a NaN one
    QString profitText;            // "+$12.35"; empty without a profit
    bool isWin = false;
};

struct TradeLogModel {
    LogSortMode mode = LogSortMode::bestByCard;
    std::uint64_t generation = 0;
    std::vector<TradeLogRow> rows;
    std::size_t closedCount = 0;
};

// The sorted rows with their texts; close times in the computer's zone and the default locale.
TradeLogModel prepareTradeLogModel(std::span<const session::TradeActivityEvent> events,
                                   LogSortMode mode, std::uint64_t generation);

// "Win"; otherwise "Expired" while the option-hold simulation is active, else "Loss".
QString outcomeLabel(bool isWin, bool optionHoldActive);
// "Showing top 80 of 1,234 closes" when more closes than rows were counted; nothing otherwise.
std::optional<QString> showingTopNote(std::size_t shownRows, std::int64_t closedTrades);
// "+ 1,154 more closes omitted for speed" when the count passes the cap; nothing otherwise.
std::optional<QString> omittedNote(std::int64_t closedTrades);

}  // namespace quillex::activity
