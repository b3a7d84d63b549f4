/*
 * Packs a card's newest cached candles into one read-only preview: the last close as text, the
 * indicators and the candle list itself.
 */
#include "app/cards/CardCachedPreview.h"

#include "engine/CardReplay.h"
#include "platform/NumberText.h"

namespace quillex::app {

std::size_t cardPreviewCandleCount() {
    return static_cast<std::size_t>(engine::kReplayWindowCandles);
}

CardCachedPreviewRef makeCardCachedPreview(std::vector<signals::Candlestick> candles) {
    if (candles.empty()) return nullptr;
    auto preview = std::make_shared<CardCachedPreview>();
    preview->price = platform::fixedText(candles.back().close, 2);
    preview->indicators = signals::makeIndicatorSnapshot(candles, engine::kCardIndicatorRsiPeriod);
    // Moved last, because the price and indicators above still read the vector.
    preview->candles =
        std::make_shared<const std::vector<signals::Candlestick>>(std::move(candles));
    return preview;
}

}  // namespace quillex::app
