/*
 * Keeps one table of pattern cases and derives the pattern sets from it by raw-value range. Sets
 * and lists are built inside their accessors on first call, so they do not depend on start-up
 * order between source files, and callers share them by constant reference.
 */
#include "settings/TradingSettingsConstants.h"

#include <algorithm>
#include <array>

namespace quillex::settings {
namespace {

// The order matters, since summaries list names in it. The size is fixed: too many entries fail to
// compile, but too few leave a trailing case with value 0 and an empty name.
constexpr std::array<PatternCaseName, 24> kPatternCases{{
    {1, "testerSmoke"}, {5, "five"},           {6, "six"},
    {7, "seven"},       {8, "eight"},          {9, "nine"},
    {10, "ten"},        {11, "eleven"},        {12, "twelve"},
    {13, "thirteen"},   {14, "fourteen"},      {15, "fifteen"},
    {16, "sixteen"},    {17, "seventeen"},     {18, "eighteen"},
    {19, "nineteen"},   {20, "twenty"},        {21, "twentyOne"},
    {101, "hammer"},    {102, "engulfing"},    {103, "morningStar"},
    {104, "harami"},    {105, "piercingLine"}, {106, "threeSoldiers"},
}};

// Both ends are included, and only values present in the table are taken.
std::set<std::int64_t> rawValuesBetween(std::int64_t first, std::int64_t last) {
    std::set<std::int64_t> out;
    for (const auto& c : kPatternCases)
        if (c.rawValue >= first && c.rawValue <= last) out.insert(c.rawValue);
    return out;
}

}  // namespace

const std::vector<std::string>& supportedGranularities() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> finestFirst{"1m", "3m", "5m", "10m", "15m", "20m", "30m", "1h"};
        std::reverse(finestFirst.begin(), finestFirst.end());
        return finestFirst;
    }();
    return list;
}

const std::set<std::string>& defaultEnabledGranularities() {
    static const std::set<std::string> set{"15m", "10m", "5m", "3m"};
    return set;
}

const std::set<std::int64_t>& proPatternRawValues() {
    static const std::set<std::int64_t> set = rawValuesBetween(5, 21);
    return set;
}

const std::set<std::int64_t>& traditionalPatternRawValues() {
    static const std::set<std::int64_t> set = rawValuesBetween(101, 106);
    return set;
}

const std::set<std::int64_t>& selectablePatternRawValues() {
    // The range spans the gap between 21 and 101 harmlessly, and starting at 5 leaves out the test
    // pattern.
    static const std::set<std::int64_t> set = rawValuesBetween(5, 106);
    return set;
}

std::span<const PatternCaseName> patternCaseNames() {
    return kPatternCases;
}

bool isPatternRawValue(std::int64_t rawValue) {
    return std::any_of(kPatternCases.begin(), kPatternCases.end(),
                       [rawValue](const PatternCaseName& c) { return c.rawValue == rawValue; });
}

}  // namespace quillex::settings
