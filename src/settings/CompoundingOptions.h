#pragma once
// The compounding choices of a backtest: how often the portfolio cap is re-based, how the
// compounded capital is shared among cards, and how year-end tax is withheld. Stored in the
// settings as their raw texts; the compounding walk of the capital library reads them too.
#include <array>
#include <optional>
#include <string_view>

namespace quillex::settings {

enum class BacktestCompoundingPeriod { off, monthly, quarterly };
enum class BacktestCompoundingAllocation { sharedEqual, perCard };
enum class BacktestCompoundTaxMode { off, capitalGains, businessIncome };

inline constexpr std::array<BacktestCompoundingPeriod, 3> allBacktestCompoundingPeriods{
    BacktestCompoundingPeriod::off, BacktestCompoundingPeriod::monthly,
    BacktestCompoundingPeriod::quarterly};
inline constexpr std::array<BacktestCompoundingAllocation, 2> allBacktestCompoundingAllocations{
    BacktestCompoundingAllocation::sharedEqual, BacktestCompoundingAllocation::perCard};
inline constexpr std::array<BacktestCompoundTaxMode, 3> allBacktestCompoundTaxModes{
    BacktestCompoundTaxMode::off, BacktestCompoundTaxMode::capitalGains,
    BacktestCompoundTaxMode::businessIncome};

std::string_view rawValue(BacktestCompoundingPeriod period);
std::string_view rawValue(BacktestCompoundingAllocation allocation);
std::string_view rawValue(BacktestCompoundTaxMode mode);

// Exact, case-sensitive match against the raw texts; anything else has no case.
std::optional<BacktestCompoundingPeriod> backtestCompoundingPeriodFromRawValue(
    std::string_view text);
std::optional<BacktestCompoundingAllocation> backtestCompoundingAllocationFromRawValue(
    std::string_view text);
std::optional<BacktestCompoundTaxMode> backtestCompoundTaxModeFromRawValue(std::string_view text);

}  // namespace quillex::settings
