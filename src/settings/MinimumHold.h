#pragma once
// How long a new position is protected from exits. Times are Unix seconds as 64-bit floats,
// like candle timestamps; the one-month hold counts a calendar month in the process's own
// time zone.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::settings {

enum class MinimumHold { off, oneDay, twoDays, oneWeek, twoWeeks, oneMonth };

inline constexpr std::array<MinimumHold, 6> allMinimumHolds{
    MinimumHold::off,     MinimumHold::oneDay,   MinimumHold::twoDays,
    MinimumHold::oneWeek, MinimumHold::twoWeeks, MinimumHold::oneMonth};

std::string_view rawValue(MinimumHold hold);
// Exact match against the raw texts ("off", "oneDay", …); anything else has no case.
std::optional<MinimumHold> minimumHoldFromRawValue(std::string_view text);

// "1 day", "2 days", "1 week", "2 weeks", "1 month"; empty for off.
std::string_view durationText(MinimumHold hold);
// The settings sheet's explanation of the choice.
std::string explanation(MinimumHold hold);
// "no SL for 2 weeks" when take-profit still closes during the hold, else "no exits for …";
// absent for off.
std::optional<std::string> shortLabel(MinimumHold hold, bool takeProfitAllowed);
// When the hold of a position entered at `entry` ends; absent for off, and when the calendar
// cannot form the date.
std::optional<double> holdEndDate(MinimumHold hold, double entry);

}  // namespace quillex::settings
