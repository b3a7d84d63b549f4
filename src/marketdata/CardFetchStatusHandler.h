#pragma once
// The candle-fetch status handler a card installs around its history request.
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "marketdata/CandleProvider.h"

namespace quillex::marketdata {

// On the main thread, while `card` still exists, hands each status to `apply` with the
// fraction clamped to 0.04 … 0.1 (the part of the card's progress bar that the fetch owns);
// once the card is gone it does nothing.
CandleFetchStatusHandler cardFetchStatusHandler(
    QPointer<QObject> card, std::function<void(const std::string& text, double fraction)> apply);

}  // namespace quillex::marketdata
