#pragma once
// One trade event drawn on a card's candle chart: an opening, or a closing with or without a
// profit.
#include "platform/Uuid.h"

namespace quillex::app {

struct CardChartMarker {
    enum class Kind { opened, closedWin, closedLoss };

    platform::Uuid id;
    double time = 0;  // Unix seconds
    Kind kind = Kind::opened;

    bool operator==(const CardChartMarker&) const = default;
};

}  // namespace quillex::app
