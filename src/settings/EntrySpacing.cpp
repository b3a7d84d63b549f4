#include "settings/EntrySpacing.h"

#include <cmath>
#include <cstdint>

#include "settings/LocalCalendar.h"

namespace quillex::settings {
namespace {
// Times the calendar can place (years 1 to 9999); anything else, NaN included, cannot.
inline bool calendarRange(double t) { return t > -6.2e10 && t < 2.5e11; }
}  // namespace

std::string_view rawValue(EntrySpacing spacing) {
    switch (spacing) {
        case EntrySpacing::week: return "week";
        case EntrySpacing::twoWeeks: return "twoWeeks";
        case EntrySpacing::month: return "month";
        case EntrySpacing::quarter: return "quarter";
    }
    return "week";
}

std::optional<EntrySpacing> entrySpacingFromRawValue(std::string_view text) {
    for (EntrySpacing s : allEntrySpacings)
        if (rawValue(s) == text) return s;
    return std::nullopt;
}

std::optional<std::string_view> summaryText(EntrySpacing spacing) {
    switch (spacing) {
        case EntrySpacing::week: return std::nullopt;
        case EntrySpacing::twoWeeks: return "2 weeks";
        case EntrySpacing::month: return "1 month";
        case EntrySpacing::quarter: return "1 quarter";
    }
    return std::nullopt;
}

bool isWithinSpacing(EntrySpacing spacing, double previous, double candidate) {
    switch (spacing) {
        case EntrySpacing::week: {
            if (!calendarRange(previous) || !calendarRange(candidate)) return false;
            const auto p = static_cast<std::int64_t>(std::floor(previous));
            const auto c = static_cast<std::int64_t>(std::floor(candidate));
            return LocalCalendar::mondayWeekIndex(p) == LocalCalendar::mondayWeekIndex(c);
        }
        case EntrySpacing::twoWeeks:
            return candidate < previous + 1'209'600.0;
        case EntrySpacing::month:
        case EntrySpacing::quarter: {
            double end = previous;  // no calendar date: the previous entry itself
            if (calendarRange(previous)) {
                const double whole = std::floor(previous);
                const auto e = LocalCalendar::addingMonths(static_cast<std::int64_t>(whole),
                                                           spacing == EntrySpacing::month ? 1 : 3);
                if (e) end = static_cast<double>(*e) + (previous - whole);
            }
            return candidate < end;
        }
    }
    return false;
}

}  // namespace quillex::settings
