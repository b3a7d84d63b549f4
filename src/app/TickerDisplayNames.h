#pragma once
// The built-in display names of the tickers a user is likely to put on the watchlist: a
// fixed table of 238 (ticker, name) rows in a fixed order. A row whose public name is not
// known for sure has an empty name and looks up as nothing.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::app {

struct TickerDisplayName {
    std::string_view ticker;  // upper case, 1 to 5 letters
    std::string_view name;    // empty: no name is shown
};

inline constexpr std::size_t kTickerDisplayNameCount = 238;
extern const std::array<TickerDisplayName, kTickerDisplayNameCount> kTickerDisplayNames;

// The name under the ticker upper-cased (full Unicode upper-casing, no trimming), or nothing.
// The table's index is built once, on first use, from any thread.
std::optional<std::string> lookUpTickerDisplayName(const std::string& ticker);

}  // namespace quillex::app
