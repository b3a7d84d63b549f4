#pragma once
// The ledger row that a pattern engine appends for each opening and each closing of a
// simulated position. The engine keeps the card's list of them during a replay; the activity
// store turns each row into a trade activity event.
#include <optional>
#include <string>

#include "platform/Uuid.h"
#include "signals/Pattern.h"

namespace quillex::session {

struct TradeDates {
    platform::Uuid id;            // a new one per row
    bool isOpeningTrade = false;  // true for an opening, false for a closing
    double time = 0;              // candle time of the opening or closing, Unix seconds
    signals::Pattern pattern = signals::Pattern::testerSmoke;
    std::string asset;                // the card's symbol
    bool isWin = false;               // set on closings
    std::optional<double> entryTime;  // closings: the opening time, Unix seconds
    std::optional<std::string> side;  // "long" or "short"

    bool operator==(const TradeDates&) const = default;
};

}  // namespace quillex::session
