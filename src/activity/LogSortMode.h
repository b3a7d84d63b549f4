#pragma once
// The seven orders of the trade log, in the order of its Sort menu, with the texts each one
// shows: the log's heading, the menu item and the caption that explains the order.
#include <array>
#include <optional>
#include <string_view>

namespace quillex::activity {

enum class LogSortMode { bestByCard, bestTrade, worstTrade, newest, oldest, symbol, timeframe };

inline constexpr std::array<LogSortMode, 7> kLogSortModes{
    LogSortMode::bestByCard, LogSortMode::bestTrade, LogSortMode::worstTrade, LogSortMode::newest,
    LogSortMode::oldest,     LogSortMode::symbol,    LogSortMode::timeframe};

// The case name ("bestByCard").
std::string_view rawValue(LogSortMode mode);
// Exactly one of the seven case names, letter case included; nothing for any other text.
std::optional<LogSortMode> logSortModeFromRawValue(std::string_view raw);

// UTF-8 texts: the log's title ("Best by card"), the menu item ("Best card") and the caption
// under the title ("Ranked by card P/L (symbol · TF), then trade P/L").
std::string_view heading(LogSortMode mode);
std::string_view menuTitle(LogSortMode mode);
std::string_view detail(LogSortMode mode);

}  // namespace quillex::activity
