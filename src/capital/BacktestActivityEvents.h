#pragma once
// The backtest activity list of a two-pass Run All, rebuilt from the pass-2 result: an opening
// (and, once settled, a closing) per admitted trade and a refused opening per refusal, in time
// order. A pure function, safe on any thread; every event gets a new id.
#include <span>
#include <vector>

#include "capital/BacktestCapitalTradeRecord.h"
#include "capital/TimedEvent.h"
#include "session/TradeActivityEvent.h"

namespace quillex::capital {

// Trades are taken by open time, then bracket id (character-code order), then list order;
// events of one instant keep that order, each opening before its own closing, refusals after
// the trades. Records and refusals whose pattern raw value names no pattern give no event. A
// NaN time sorts after every other time.
std::vector<session::TradeActivityEvent> makeBacktestEvents(
    std::span<const BacktestCapitalTradeRecord> trades, std::span<const ForgoneOpenEvent> forgone);

}  // namespace quillex::capital
