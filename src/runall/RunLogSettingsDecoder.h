#pragma once
// Reading a run log's settings block back: key by key from the parsed document, required
// keys must be present, every present key must have its type (integers only as finite whole
// numbers within 64 bits, enumerations only as their listed texts, timeframes only the known
// ones, patterns only existing raw values), and keys added in later versions take their
// defaults when missing. Any failure makes the whole block unreadable. Any thread.
#include <nlohmann/json.hpp>
#include <optional>

#include "runall/BacktestRunLogPayload.h"

namespace quillex::runall {

// From the parsed top-level object of a run log (or its head); nothing when it has no
// "settings" object or the block does not decode.
std::optional<BacktestRunLogSettings> decodeRunLogSettings(const nlohmann::json& document);

}  // namespace quillex::runall
