/*
 * Wraps a card's status callback in a lambda that owns `apply` and watches the card weakly.
 */
#include "marketdata/CardFetchStatusHandler.h"

#include <algorithm>
#include <cmath>

namespace quillex::marketdata {

CandleFetchStatusHandler cardFetchStatusHandler(
    QPointer<QObject> card, std::function<void(const std::string&, double)> apply) {
    return [card = std::move(card), apply = std::move(apply)](const std::string& text,
                                                              double fraction) {
        if (card.isNull() || !apply) return;
        // std::clamp would pass NaN through, so it becomes 0.04 first; 0.5 becomes 0.1.
        const double shown = std::isnan(fraction) ? 0.04 : std::clamp(fraction, 0.04, 0.1);
        apply(text, shown);
    };
}

}  // namespace quillex::marketdata
