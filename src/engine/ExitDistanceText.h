#pragma once
// How far an open position is from its exits, as the card status and the detail rows write
// it, and the card's take-profit target text.
#include <optional>
#include <span>
#include <string>

namespace quillex::engine {

struct ExitDistance {
    double progress = 0;     // share of the way from entry to take profit
    double dollarsToTP = 0;  // quantity × distance still to the take profit (negative past it)
    std::optional<double> dollarsToSL;  // with a stop-loss level above 0 only
    std::string label;
};

// For a position whose take profit lies beyond its entry (long: tp > entry; short: tp < entry),
// at a price above 0. sl: the recorded stop-loss level (none or 0 = no stop).
ExitDistance exitDistance(bool isLong, double price, double entry, double tp, double quantity,
                          std::optional<double> sl);

// "" for none; "TP target ~$110.00" for one price; lowest "–" highest for several.
std::string tpTargetText(std::span<const double> takeProfitPrices);

}  // namespace quillex::engine
