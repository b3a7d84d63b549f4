#include "settings/EntrySpacing.h"

#include <cmath>
#include <cstdint>

#include "platform/LocalCalendar.h"

namespace quillex::settings {

using platform::LocalCalendar;

namespace {
// Times the calendar can place (years 1 to 9999); anything else, NaN included, cannot.
inline bool calendarRange(double t) {
    return t > -6.2e10 && t < 2.5e11;
}
}  // namespace

std::string_view rawValue(EntrySpacing spacing) {
    switch (spacing) {
        case EntrySpacing::week:
            return "week";
        case EntrySpacing::twoWeeks:
            return "twoWeeks";
        case EntrySpacing::month:
            return "month";
        case EntrySpacing::quarter:
            return "quarter";
    }
    return "week";
}

std::optional<EntrySpacing> entrySpacingFromRawValue(std::string_view text) {
    for (EntrySpacing s : allEntrySpacings)
        if (rawValue(s) == text) return s;
    return std::nullopt;
}

std::string_view durationText(EntrySpacing spacing) {
    switch (spacing) {
        case EntrySpacing::week:
            return "1 week";
        case EntrySpacing::twoWeeks:
            return "2 weeks";
        case EntrySpacing::month:
            return "1 month";
        case EntrySpacing::quarter:
            return "1 quarter";
    }
    return "1 week";
}

std::optional<std::string_view> summaryText(EntrySpacing spacing) {
    if (spacing == EntrySpacing::week) return std::nullopt;
    return durationText(spacing);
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
            // A calendar month is 28 to 31 days and a quarter 89 to 92; clock changes move
            // the end by at most a day (a zone that skipped a whole date). Far from the end
            // the answer needs no calendar, which keeps the common replay step cheap.
            const bool quarter = spacing == EntrySpacing::quarter;
            if (!calendarRange(previous)) return candidate < previous;  // no date: no spacing
            const double apart = candidate - previous;
            if (apart < (quarter ? 87.0 : 26.0) * 86'400.0) return true;
            if (apart >= (quarter ? 94.0 : 33.0) * 86'400.0) return false;
            double end = previous;  // the calendar cannot form the end: the entry itself
            {
                const double whole = std::floor(previous);
                const auto e =
                    LocalCalendar::addingMonths(static_cast<std::int64_t>(whole), quarter ? 3 : 1);
                if (e) end = static_cast<double>(*e) + (previous - whole);
            }
            return candidate < end;
        }
    }
    return false;
}

}  // namespace quillex::settings
