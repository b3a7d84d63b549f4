/*
 * Turns a profit or loss into a percentage of the capital it is measured against, and words that
 * basis for the reader. The settings and the compounding state are first gathered into one
 * ReturnRuleInputs record, and the rules then read only that. Figures are empty when there is no
 * positive basis to divide by.
 */
#include "runall/ReturnOnCapital.h"

#include "capital/BacktestCompoundingState.h"
#include "platform/NumberText.h"
#include "settings/TradingSettingsStore.h"

namespace quillex::runall {
namespace {
// Whole thousands only: 25,400 dollars reads as 25.
std::string thousandsText(double dollars) {
    return platform::fixedText(dollars / 1000.0, 0);
}
}  // namespace

// The fields are filled by position and share one type, so swapping the two caps would still
// compile.
CompoundingReading readCompounding(const capital::BacktestCompoundingState& state) {
    return {state.compoundStepCount(), state.capitalLimitUSD(), state.initialCapitalLimitUSD()};
}

ReturnRuleInputs returnRuleInputs(const settings::TradingSettingsStore& settings,
                                  const CompoundingReading& compounding) {
    return {settings.capitalLimitEnabled(), static_cast<double>(settings.capitalLimitUSD()),
            settings.backtestCompoundingPeriod() != settings::BacktestCompoundingPeriod::off,
            compounding};
}

ReturnRuleInputs currentReturnRuleInputs() {
    return returnRuleInputs(settings::TradingSettingsStore::shared(),
                            readCompounding(capital::BacktestCompoundingState::shared()));
}

// A profit of 5,000 on a limit of 25,000 gives 20.
std::optional<double> returnOnCapitalLimit(const ReturnRuleInputs& in, double pnl) {
    if (!in.capitalLimitEnabled || in.capitalLimitUSD <= 0) return std::nullopt;
    return pnl / in.capitalLimitUSD * 100.0;
}

// An enabled limit decides alone: if it is zero the result is empty, with no fall back to the
// peak. Otherwise 3,000 on a peak of 12,000 gives 25; the negated test also rejects a NaN peak.
std::optional<double> returnOnBasis(const ReturnRuleInputs& in, double pnl, double peak) {
    if (in.capitalLimitEnabled) return returnOnCapitalLimit(in, pnl);
    if (!(peak > 0)) return std::nullopt;
    return pnl / peak * 100.0;
}

// Switches on the same flag as returnOnBasis, so label and figure name the same basis; change both
// together.
std::string returnBasisLabel(const ReturnRuleInputs& in) {
    if (in.capitalLimitEnabled)
        return "on $" + thousandsText(in.capitalLimitUSD) + "k starting cap";
    return "on peak capital";
}

// Needs at least one compounding step. A profit of 6,000 on a compounded cap of 30,000 gives 20.
std::optional<double> returnOnCompoundedCap(const ReturnRuleInputs& in, double pnl) {
    const auto& c = in.compounding;
    if (!in.capitalLimitEnabled || !in.compoundingPeriodOn || c.compoundStepCount <= 0 ||
        c.capitalLimitUSD <= 0)
        return std::nullopt;
    return pnl / static_cast<double>(c.capitalLimitUSD) * 100.0;
}

// Steps that leave the cap equal to its starting value give no label.
std::optional<std::string> compoundedCapLabel(const ReturnRuleInputs& in) {
    const auto& c = in.compounding;
    if (!in.compoundingPeriodOn || c.compoundStepCount <= 0 ||
        c.capitalLimitUSD == c.initialCapitalLimitUSD)
        return std::nullopt;
    return "compounded to $" + thousandsText(static_cast<double>(c.capitalLimitUSD)) + "k cap";
}

// This form and those below read the shared state afresh at each call; take one record from
// currentReturnRuleInputs when several figures must agree.
std::optional<double> returnOnCapitalLimit(double pnl) {
    return returnOnCapitalLimit(currentReturnRuleInputs(), pnl);
}
std::optional<double> returnOnBasis(double pnl, double peak) {
    return returnOnBasis(currentReturnRuleInputs(), pnl, peak);
}
std::string returnBasisLabel() {
    return returnBasisLabel(currentReturnRuleInputs());
}
std::optional<double> returnOnCompoundedCap(double pnl) {
    return returnOnCompoundedCap(currentReturnRuleInputs(), pnl);
}
std::optional<std::string> compoundedCapLabel() {
    return compoundedCapLabel(currentReturnRuleInputs());
}

}  // namespace quillex::runall
