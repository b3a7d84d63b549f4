#pragma once
// The two lists of the trade-activity log: the saved live history and the backtest results.
#include <array>
#include <optional>
#include <string_view>

namespace quillex::session {

enum class ActivityMode { live, backtest };

inline constexpr std::array<ActivityMode, 2> kAllActivityModes{ActivityMode::live,
                                                               ActivityMode::backtest};

constexpr std::string_view rawValue(ActivityMode mode) {
    return mode == ActivityMode::live ? "live" : "backtest";
}

constexpr std::optional<ActivityMode> activityModeFromRawValue(std::string_view raw) {
    if (raw == "live") return ActivityMode::live;
    if (raw == "backtest") return ActivityMode::backtest;
    return std::nullopt;
}

}  // namespace quillex::session
