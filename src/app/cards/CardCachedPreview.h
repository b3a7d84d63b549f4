#pragma once
// What a card shows of its cached history before any run of its own: the newest candles, the
// last close and the indicators over them, as a finished backtest leaves them on the card.
// Read from the end of the cached window on a pool thread, with or without keys.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/BotStarter.h"
#include "signals/Candlestick.h"
#include "signals/IndicatorSnapshot.h"

namespace quillex::app {

struct CardCachedPreview {
    engine::CandleList candles;  // the newest ones, oldest first, never empty
    std::string price;           // the last close as the card writes it ("40.73")
    signals::IndicatorSnapshot indicators;
};
using CardCachedPreviewRef = std::shared_ptr<const CardCachedPreview>;

// How many of the newest cached candles a preview reads: a finished backtest's window.
std::size_t cardPreviewCandleCount();
// The preview of the newest candles (oldest first); none when there are none.
CardCachedPreviewRef makeCardCachedPreview(std::vector<signals::Candlestick> candles);

}  // namespace quillex::app
