// The settings library sits below the signal engine, so it keeps its own copy of the pattern
// raw values and case names (stored enabled sets, preset names, the load filter). This checks
// that the copy and the Pattern enumeration say the same thing, so one cannot change alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "settings/TradingSettingsConstants.h"
#include "signals/Pattern.h"

namespace {

using quillex::signals::Pattern;

std::set<std::int64_t> rawValues(std::span<const Pattern> patterns) {
    std::set<std::int64_t> out;
    for (Pattern p : patterns) out.insert(quillex::signals::rawValue(p));
    return out;
}

TEST(PatternSettingsConsistency, CaseNamesAndRawValuesInDeclarationOrder) {
    const auto settingsCases = quillex::settings::patternCaseNames();
    const auto patterns = quillex::signals::allPatterns();
    ASSERT_EQ(settingsCases.size(), patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(settingsCases[i].rawValue, quillex::signals::rawValue(patterns[i]));
        EXPECT_EQ(settingsCases[i].name, quillex::signals::description(patterns[i]));
    }
    EXPECT_EQ(quillex::settings::testerSmokeRawValue,
              quillex::signals::rawValue(Pattern::testerSmoke));
}

TEST(PatternSettingsConsistency, RawValueSetsMatchTheCaseLists) {
    EXPECT_EQ(quillex::settings::proPatternRawValues(), rawValues(quillex::signals::proPatterns()));
    EXPECT_EQ(quillex::settings::traditionalPatternRawValues(),
              rawValues(quillex::signals::traditionalPatterns()));
    EXPECT_EQ(quillex::settings::selectablePatternRawValues(),
              rawValues(quillex::signals::selectablePatterns()));
}

TEST(PatternSettingsConsistency, TheLoadFilterKnowsExactlyTheCases) {
    // Every gap and both ends of every run, and well past them.
    for (std::int64_t raw = -10; raw <= 250; ++raw)
        EXPECT_EQ(quillex::settings::isPatternRawValue(raw),
                  quillex::signals::patternFromRawValue(raw).has_value())
            << raw;
}

}  // namespace
