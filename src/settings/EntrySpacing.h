#pragma once
// How far apart two entries of one card must be. Weeks and months are counted on the
// calendar of the process's own time zone, weeks running Monday to Sunday. Times are Unix
// seconds as 64-bit floats, like candle timestamps.
#include <array>
#include <optional>
#include <string_view>

namespace quillex::settings {

enum class EntrySpacing { week, twoWeeks, month, quarter };

inline constexpr std::array<EntrySpacing, 4> allEntrySpacings{
    EntrySpacing::week, EntrySpacing::twoWeeks, EntrySpacing::month, EntrySpacing::quarter};

std::string_view rawValue(EntrySpacing spacing);
// Exact match against the raw texts ("week", "twoWeeks", "month", "quarter").
std::optional<EntrySpacing> entrySpacingFromRawValue(std::string_view text);

// "1 week", "2 weeks", "1 month", "1 quarter".
std::string_view durationText(EntrySpacing spacing);

// "2 weeks", "1 month", "1 quarter"; absent for week.
std::optional<std::string_view> summaryText(EntrySpacing spacing);

// True while an entry at `candidate` is still blocked by the previous entry at `previous`.
// Runs on every replay step that could enter: no allocation, table look-ups only.
bool isWithinSpacing(EntrySpacing spacing, double previous, double candidate);

}  // namespace quillex::settings
