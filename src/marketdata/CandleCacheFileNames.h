#pragma once
// The names of the candle cache's window files: "SYMBOL_granularity_monthsM.json". A symbol or
// timeframe that could leave the cache folder never becomes part of a name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::marketdata {

// Why (symbol, granularity) cannot name a cache file, or nothing when it can.
std::optional<std::string> cacheFileNameProblem(std::string_view symbol,
                                                std::string_view granularity);
// "AAPL_5m_24M.json": the symbol upper-cased, the granularity as given. Check the texts with
// cacheFileNameProblem first.
std::string cacheFileName(std::string_view symbol, std::string_view granularity,
                          std::int64_t months);

}  // namespace quillex::marketdata
