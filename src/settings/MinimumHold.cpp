/*
 * Maps each hold choice to its raw text, its display texts and the moment the protection ends. The
 * longer display texts are built around durationText, so its wording has to read well inside both.
 * Parsing runs rawValue backwards over the list of choices, so a new choice needs an entry in that
 * list as well as a case in each switch.
 */
#include "settings/MinimumHold.h"

#include <cmath>
#include <cstdint>

#include "platform/LocalCalendar.h"

namespace quillex::settings {

using platform::LocalCalendar;

std::string_view rawValue(MinimumHold hold) {
    switch (hold) {
        case MinimumHold::off:
            return "off";
        case MinimumHold::oneDay:
            return "oneDay";
        case MinimumHold::twoDays:
            return "twoDays";
        case MinimumHold::oneWeek:
            return "oneWeek";
        case MinimumHold::twoWeeks:
            return "twoWeeks";
        case MinimumHold::oneMonth:
            return "oneMonth";
    }
    // Reached only by a value outside the enumerators, which then reads as off.
    return "off";
}

std::optional<MinimumHold> minimumHoldFromRawValue(std::string_view text) {
    for (MinimumHold h : allMinimumHolds)
        if (rawValue(h) == text) return h;
    return std::nullopt;
}

std::string_view durationText(MinimumHold hold) {
    switch (hold) {
        case MinimumHold::off:
            return "";
        case MinimumHold::oneDay:
            return "1 day";
        case MinimumHold::twoDays:
            return "2 days";
        case MinimumHold::oneWeek:
            return "1 week";
        case MinimumHold::twoWeeks:
            return "2 weeks";
        case MinimumHold::oneMonth:
            return "1 month";
    }
    return "";
}

std::string explanation(MinimumHold hold) {
    if (hold == MinimumHold::off) return "Exits as soon as stop-loss or take-profit is hit.";
    std::string text = "Nothing is sold for the first ";
    text += durationText(hold);
    text +=
        " after entry — not even at the stop-loss. Afterwards normal exits resume; if price is "
        "already past a level, the trade exits at that bar's open.";
    return text;
}

std::optional<std::string> shortLabel(MinimumHold hold, bool takeProfitAllowed) {
    if (hold == MinimumHold::off) return std::nullopt;
    std::string text = takeProfitAllowed ? "no SL for " : "no exits for ";
    text += durationText(hold);
    return text;
}

std::optional<double> holdEndDate(MinimumHold hold, double entry) {
    switch (hold) {
        case MinimumHold::off:
            return std::nullopt;
        case MinimumHold::oneDay:
            // Fixed holds are elapsed seconds, 86,400 to a day, so when a clock change falls in
            // between they end at a different local time of day.
            return entry + 86'400.0;
        case MinimumHold::twoDays:
            return entry + 172'800.0;
        case MinimumHold::oneWeek:
            return entry + 604'800.0;
        case MinimumHold::twoWeeks:
            return entry + 1'209'600.0;
        case MinimumHold::oneMonth:
            break;
    }
    // Guard the conversion: a non-finite or far-off time has no calendar date.
    if (!(entry > -7e10 && entry < 3e11)) return std::nullopt;
    // The calendar takes whole seconds, so the fraction is set aside and added back at the end:
    // 1000.75 splits into 1000 and 0.75. Flooring keeps the fraction non-negative before 1970 too:
    // -0.5 splits into -1 and 0.5.
    const double whole = std::floor(entry);
    const auto end = LocalCalendar::addingMonths(static_cast<std::int64_t>(whole), 1);
    if (!end) return std::nullopt;
    return static_cast<double>(*end) + (entry - whole);
}

}  // namespace quillex::settings
