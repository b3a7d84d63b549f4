/*
 * Maps each trade-log order to its four texts, and a case name back to its order. One table holds
 * a row per order, so the text getters are plain look-ups by the order's numeric value, while the
 * reverse look-up walks the list of orders and compares names. The returned views point into
 * string literals, so they stay valid however long a caller keeps them.
 */
#include "activity/LogSortMode.h"

#include <cstddef>

namespace quillex::activity {

namespace {

struct ModeTexts {
    std::string_view raw;
    std::string_view heading;
    std::string_view menuTitle;
    std::string_view detail;
};

// Indexed by the enumeration's value.
constexpr std::array<ModeTexts, 7> kTexts{{
    {"bestByCard", "Best by card", "Best card",
     "Ranked by card P/L (symbol \u00B7 TF), then trade P/L"},
    {"bestTrade", "Best trades", "Best trade", "Highest trade P/L first"},
    {"worstTrade", "Worst trades", "Worst trade", "Lowest trade P/L first"},
    {"newest", "Newest closes", "Newest", "Most recent closes first"},
    {"oldest", "Oldest closes", "Oldest", "Earliest closes first"},
    {"symbol", "By symbol", "Symbol", "A\u2013Z by symbol, then newest"},
    {"timeframe", "By timeframe", "Timeframe", "Coarser TF first, then symbol, then newest"},
}};

// The index is unchecked, so the rows must keep the enumeration's order: symbol has the value 5
// and reads the sixth row, "By symbol".
const ModeTexts& textsOf(LogSortMode mode) {
    return kTexts[static_cast<std::size_t>(mode)];
}

}  // namespace

std::string_view rawValue(LogSortMode mode) {
    return textsOf(mode).raw;
}

std::optional<LogSortMode> logSortModeFromRawValue(std::string_view raw) {
    for (LogSortMode mode : kLogSortModes) {
        if (textsOf(mode).raw == raw) return mode;
    }
    return std::nullopt;
}

std::string_view heading(LogSortMode mode) {
    return textsOf(mode).heading;
}

std::string_view menuTitle(LogSortMode mode) {
    return textsOf(mode).menuTitle;
}

std::string_view detail(LogSortMode mode) {
    return textsOf(mode).detail;
}

}  // namespace quillex::activity
