#pragma once
// The card's ledger of openings and closings during one replay: every manager of the card
// appends to the same ledger, and a row at a candle's time keeps the later managers from
// opening on that candle.
#include <vector>

#include "session/TradeDates.h"

namespace quillex::engine {

struct TradeDateLedger {
    std::vector<session::TradeDates> dates;
};

}  // namespace quillex::engine
