/*
 * Builds the guide's wording and preset choices from the pattern enum and the settings' shared
 * sets. Card titles and candle counts depend on one pattern alone; the active line depends on the
 * whole enabled set.
 */
#include "editors/PatternGuideTexts.h"

#include "platform/NumberText.h"
#include "settings/SettingsSummary.h"
#include "settings/TradingSettingsConstants.h"

namespace quillex::editors {

using signals::Pattern;

std::string patternCardTitle(Pattern pattern) {
    if (const auto family = signals::familyName(pattern)) return std::string(*family);
    return "." + std::string(signals::description(pattern));
}

std::int64_t patternCandleCount(Pattern pattern) {
    switch (pattern) {
        case Pattern::hammer:
            return 1;
        case Pattern::engulfing:
        case Pattern::harami:
        case Pattern::piercingLine:
            return 2;
        case Pattern::morningStar:
        case Pattern::threeSoldiers:
            return 3;
        // Pro patterns carry their length as the raw value, so .twentyOne gives 21. A new
        // traditional pattern needs its own case, or its raw value would be shown as a candle
        // count.
        default:
            return signals::rawValue(pattern);
    }
}

std::string candleCountText(Pattern pattern) {
    const std::int64_t n = patternCandleCount(pattern);
    return "\u00b7 " + platform::integerText(n) + (n == 1 ? " candle" : " candles");
}

// Built on the first call and kept, so callers may hold references to the entries;
// PatternGuideView pairs them with its buttons by index.
const std::array<PatternPresetButton, 3>& patternPresetButtons() {
    static const std::array<PatternPresetButton, 3> buttons{{
        {"Pro live (5\u201321)", &settings::proPatternRawValues(), widgets::kPaletteBlue},
        {"Traditional", &settings::traditionalPatternRawValues(), widgets::kPaletteTeal},
        {"Pro + Traditional", &settings::selectablePatternRawValues(), widgets::kPalettePurple},
    }};
    return buttons;
}

std::string activePatternsLine(const std::set<std::int64_t>& enabledPatterns) {
    return "Active: " + settings::patternPresetName(enabledPatterns) + " \u00b7 " +
           platform::integerText(static_cast<std::int64_t>(enabledPatterns.size())) + "/" +
           platform::integerText(static_cast<std::int64_t>(signals::selectablePatterns().size()));
}

}  // namespace quillex::editors
