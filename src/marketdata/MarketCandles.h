#pragma once
// The candle record as the market-data layer names it.
#include "signals/Candlestick.h"

namespace quillex::marketdata {
using Candlestick = ::quillex::signals::Candlestick;
using ::quillex::signals::makeCandleId;
}  // namespace quillex::marketdata
