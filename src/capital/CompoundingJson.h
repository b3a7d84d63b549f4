#pragma once
// The JSON forms of the compounding step and snapshot, as the run log embeds them in its
// "compounding" block: dates as ISO 8601 UTC texts with whole seconds ("2024-01-02T14:30:00Z"),
// integer fields as JSON integers (a fraction is refused), enumerations as their raw texts.
// Encoding writes every key; decoding takes older files without the later keys.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "capital/CompoundCapStep.h"
#include "platform/Result.h"

namespace quillex::capital {

// "2024-01-02T14:30:00Z": the run log's date form; the fraction of a second is dropped.
std::string runLogDateText(double time);
// The time of a text in that form (fractions of a second are refused); nothing otherwise.
std::optional<double> parseRunLogDate(std::string_view text);

nlohmann::json toJson(const CompoundCapStep& step);
nlohmann::json toJson(const BacktestCompoundingSnapshot& snapshot);
// The error names the key that is missing or malformed.
platform::Result<CompoundCapStep, std::string> compoundCapStepFromJson(const nlohmann::json& json);
platform::Result<BacktestCompoundingSnapshot, std::string> compoundingSnapshotFromJson(
    const nlohmann::json& json);

}  // namespace quillex::capital
