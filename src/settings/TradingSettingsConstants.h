#pragma once
// Constant lists of the trading settings: the timeframes a setting may hold and the pattern
// raw values of the preset sets. Built once on first use, read-only afterwards.
//
// The pattern raw values and case names repeat those of the signal engine's Pattern
// enumeration, which sits above this library and cannot be included here: change both together.
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::settings {

// "1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m": coarsest first.
const std::vector<std::string>& supportedGranularities();
// {"15m", "10m", "5m", "3m"}
const std::set<std::string>& defaultEnabledGranularities();

const std::set<std::int64_t>& proPatternRawValues();          // 5 … 21
const std::set<std::int64_t>& traditionalPatternRawValues();  // 101 … 106
const std::set<std::int64_t>& selectablePatternRawValues();   // every case but the test pattern

inline constexpr std::int64_t testerSmokeRawValue = 1;

// One pattern case as the settings know it: its stored raw value and its case name.
struct PatternCaseName {
    std::int64_t rawValue;
    std::string_view name;
};
// All 24 cases in declaration order (the test pattern, the 17 pro, the 6 traditional).
std::span<const PatternCaseName> patternCaseNames();
bool isPatternRawValue(std::int64_t rawValue);

}  // namespace quillex::settings
