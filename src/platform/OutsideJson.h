#pragma once
// The one way to parse JSON that comes from outside the process (files, synced folders,
// caches, server answers). The parser itself copes with any nesting, but copying, comparing
// or dumping a value recurses once per level, so a file of 100,000 "[" would overflow the
// stack long after it loaded. Text nested deeper than kMaxOutsideJsonDepth is refused like
// text that does not parse.
#include <nlohmann/json.hpp>
#include <string_view>

namespace quillex::platform {

// Arrays and objects inside one another; the files Quillex reads need a handful.
inline constexpr int kMaxOutsideJsonDepth = 64;

// The parsed value, or a discarded value (is_discarded()) when the text is not JSON or is
// nested deeper than maxDepth.
nlohmann::json parseOutsideJson(std::string_view text, int maxDepth = kMaxOutsideJsonDepth);

}  // namespace quillex::platform
