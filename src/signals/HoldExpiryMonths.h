#pragma once
// The option-hold tenor: how many calendar months the simulated at-the-money option runs.
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace quillex::signals {

enum class HoldExpiryMonths : int {
    off = 0,
    three = 3,
    six = 6,
    twelve = 12,
};

// Every case in declaration order.
inline constexpr std::array<HoldExpiryMonths, 4> allHoldExpiryMonths{
    HoldExpiryMonths::off, HoldExpiryMonths::three, HoldExpiryMonths::six,
    HoldExpiryMonths::twelve};

// The raw value doubles as the case's identity and its stored form.
constexpr int rawValue(HoldExpiryMonths months) {
    return static_cast<int>(months);
}

// 0, 3, 6 and 12 only; any other value gives none.
std::optional<HoldExpiryMonths> holdExpiryMonthsFromRaw(std::int64_t raw);

// The tenor's own leverage factor Ω: 5.0, 3.5, 2.5; 1.0 for `off`.
double tenorSizingFactor(HoldExpiryMonths months);

// The explanation the trading settings show beside the tenor choice (UTF-8). The factor is
// the case's own and is written with one decimal and a "." whatever the locale.
std::string helpText(HoldExpiryMonths months);

// Encoded as the bare raw value; decoding any other value throws nlohmann::json::other_error.
void to_json(nlohmann::json& json, HoldExpiryMonths months);
void from_json(const nlohmann::json& json, HoldExpiryMonths& months);

}  // namespace quillex::signals
