/*
 * Converts the three compounding enums to and from the texts kept in the settings. The rawValue
 * switches are the only place the spellings occur; parsing walks the header's case arrays and
 * compares each rawValue, so both directions agree. Changing a spelling makes values already
 * stored under the old one unreadable.
 */
#include "settings/CompoundingOptions.h"

namespace quillex::settings {

std::string_view rawValue(BacktestCompoundingPeriod period) {
    switch (period) {
        case BacktestCompoundingPeriod::off:
            return "off";
        case BacktestCompoundingPeriod::monthly:
            return "monthly";
        case BacktestCompoundingPeriod::quarterly:
            return "quarterly";
    }
    // Reached only for a value outside the enumerators, such as a cast integer.
    return "off";
}

std::string_view rawValue(BacktestCompoundingAllocation allocation) {
    switch (allocation) {
        case BacktestCompoundingAllocation::sharedEqual:
            return "sharedEqual";
        case BacktestCompoundingAllocation::perCard:
            return "perCard";
    }
    return "sharedEqual";
}

std::string_view rawValue(BacktestCompoundTaxMode mode) {
    switch (mode) {
        case BacktestCompoundTaxMode::off:
            return "off";
        case BacktestCompoundTaxMode::capitalGains:
            return "capitalGains";
        case BacktestCompoundTaxMode::businessIncome:
            return "businessIncome";
    }
    return "off";
}

namespace {
// Enum selects the rawValue overload. A case left out of its array could still be written but
// would never be parsed back.
template <typename Enum, std::size_t N>
std::optional<Enum> matchRaw(const std::array<Enum, N>& cases, std::string_view text) {
    for (Enum c : cases)
        if (rawValue(c) == text) return c;
    return std::nullopt;
}
}  // namespace

std::optional<BacktestCompoundingPeriod> backtestCompoundingPeriodFromRawValue(
    std::string_view text) {
    return matchRaw(allBacktestCompoundingPeriods, text);
}

std::optional<BacktestCompoundingAllocation> backtestCompoundingAllocationFromRawValue(
    std::string_view text) {
    return matchRaw(allBacktestCompoundingAllocations, text);
}

std::optional<BacktestCompoundTaxMode> backtestCompoundTaxModeFromRawValue(std::string_view text) {
    return matchRaw(allBacktestCompoundTaxModes, text);
}

}  // namespace quillex::settings
