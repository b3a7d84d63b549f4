#pragma once
// Making a saved run's settings the current ones again: the log's settings block is read
// afresh from disk (its head only), turned into a settings snapshot and applied in one go.
// Main thread.
#include <optional>
#include <string>

#include "runall/BacktestRunHistoryEntry.h"
#include "settings/TradingSettingsSnapshot.h"

namespace quillex::settings {
class TradingSettingsStore;
}

namespace quillex::runall {

// The run's settings; the broker-cash restriction keeps the store's current value, and the
// backtest window is the run's months when at least 1, else the store's. Nothing when the log
// cannot be read or its settings block does not decode.
std::optional<settings::TradingSettingsSnapshot> loadRunSettingsSnapshot(
    const BacktestRunHistoryEntry& entry, const settings::TradingSettingsStore& store);

struct RunSettingsApplyOutcome {
    enum class Result { applied, locked, unreadable };
    Result result = Result::locked;
    std::string errorText;  // for unreadable: "The settings in <name> couldn't be read."
};

// Does nothing while locked (a backtest is running); otherwise loads the run's settings and,
// when they were read, applies them to the store and saves every setting.
RunSettingsApplyOutcome applyRunSettings(const BacktestRunHistoryEntry& entry, bool locked,
                                         settings::TradingSettingsStore& store);

}  // namespace quillex::runall
