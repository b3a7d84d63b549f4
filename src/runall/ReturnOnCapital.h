#pragma once
// The return-on-capital rule every report of a run shares: a run's P/L as a percentage of the
// capital-limit setting when that setting is on (the starting cap), else of the portfolio's
// peak deployed capital; with compounding, a second figure relates the same P/L to the
// compounded cap.
//
// Each function is pure over a ReturnRuleInputs record; beside it is a process-wide form over
// the shared settings store and compounding state (main thread).
#include <cstdint>
#include <optional>
#include <string>

namespace quillex::settings {
class TradingSettingsStore;
}
namespace quillex::capital {
class BacktestCompoundingState;
}

namespace quillex::runall {

// What the rule reads of the compounding state. The pass-2 walk writes these figures on a
// worker, so they are taken from the state's atomics only.
struct CompoundingReading {
    std::int64_t compoundStepCount = 0;
    std::int64_t capitalLimitUSD = 0;         // the compounded cap
    std::int64_t initialCapitalLimitUSD = 0;  // the cap the run started with
};

struct ReturnRuleInputs {
    bool capitalLimitEnabled = false;
    double capitalLimitUSD = 0;        // the setting
    bool compoundingPeriodOn = false;  // backtestCompoundingPeriod is not "off"
    CompoundingReading compounding;
};

CompoundingReading readCompounding(const capital::BacktestCompoundingState& state);
ReturnRuleInputs returnRuleInputs(const settings::TradingSettingsStore& settings,
                                  const CompoundingReading& compounding);
// Over the shared settings store and compounding state.
ReturnRuleInputs currentReturnRuleInputs();

std::optional<double> returnOnCapitalLimit(const ReturnRuleInputs& in, double pnl);
std::optional<double> returnOnBasis(const ReturnRuleInputs& in, double pnl, double peak);
// "on $25k starting cap" or "on peak capital".
std::string returnBasisLabel(const ReturnRuleInputs& in);
std::optional<double> returnOnCompoundedCap(const ReturnRuleInputs& in, double pnl);
// "compounded to $30k cap" once compounding moved the cap away from where it started.
std::optional<std::string> compoundedCapLabel(const ReturnRuleInputs& in);

// Process-wide forms over currentReturnRuleInputs().
std::optional<double> returnOnCapitalLimit(double pnl);
std::optional<double> returnOnBasis(double pnl, double peak);
std::string returnBasisLabel();
std::optional<double> returnOnCompoundedCap(double pnl);
std::optional<std::string> compoundedCapLabel();

}  // namespace quillex::runall
