/*
 * Turns prices into the exit texts of a card. exitDistance works out the figures first, then picks
 * one of three labels by progress: target reached, wrong side of entry, or on the way.
 * tpTargetText condenses the targets of several positions.
 */
#include "engine/ExitDistanceText.h"

#include <algorithm>
#include <cmath>

#include "platform/NumberText.h"
#include "settings/Formatters.h"

namespace quillex::engine {

ExitDistance exitDistance(bool isLong, double price, double entry, double tp, double quantity,
                          std::optional<double> sl) {
    ExitDistance d;
    // Both sides give a positive share when moving towards the target: a long from 100 to 110 at
    // 104 and a short from 100 to 90 at 96 are both at 0.4.
    d.progress = isLong ? (price - entry) / (tp - entry) : (entry - price) / (entry - tp);
    d.dollarsToTP = isLong ? quantity * (tp - price) : quantity * (price - tp);
    if (sl && *sl > 0) d.dollarsToSL = isLong ? (price - *sl) * quantity : (*sl - price) * quantity;

    if (d.progress >= 1) {
        d.label = "At TP · fill pending";
        return d;
    }
    const std::string money = settings::formatDollarsCents(std::max(d.dollarsToTP, 0.0));
    if (d.progress < 0) {
        // A long from 100 at 98 reads "2.0% below entry"; the stop distance is not mentioned in
        // this label.
        d.label = platform::fixedText(std::fabs(price - entry) / entry * 100, 1) + "% " +
                  (isLong ? "below" : "above") + " entry · " + money + " to TP";
        return d;
    }
    // Half away from zero; never 100 % before the target is reached.
    const auto percent = static_cast<long long>(std::round(std::min(d.progress, 0.999) * 100));
    d.label = std::to_string(percent) + "% to TP · " + money + " left";
    if (d.dollarsToSL) {
        d.label += " · ";
        d.label += *d.dollarsToSL > 0 ? settings::formatDollarsCents(*d.dollarsToSL) + " to SL"
                                      : std::string("at/past SL");
    }
    return d;
}

std::string tpTargetText(std::span<const double> takeProfitPrices) {
    // Must come first: the iterators dereferenced below would be the end iterator for an empty
    // span.
    if (takeProfitPrices.empty()) return {};
    const auto [lowest, highest] =
        std::minmax_element(takeProfitPrices.begin(), takeProfitPrices.end());
    if (takeProfitPrices.size() == 1) return "TP target ~" + settings::formatDollarsCents(*lowest);
    return "TP target ~" + settings::formatDollarsCents(*lowest) + "–" +
           settings::formatDollarsCents(*highest);
}

}  // namespace quillex::engine
