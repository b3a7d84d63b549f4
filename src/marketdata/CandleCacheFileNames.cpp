/*
 * Checks whether a symbol and timeframe may form a cache file name, and builds the name in a
 * separate step that repeats none of those checks.
 */
#include "marketdata/CandleCacheFileNames.h"

#include "platform/NumberText.h"
#include "platform/SymbolGuard.h"

namespace quillex::marketdata {

std::optional<std::string> cacheFileNameProblem(std::string_view symbol,
                                                std::string_view granularity) {
    // The symbol is checked first, so when both texts are bad only its problem is reported.
    if (auto problem = platform::symbolProblem(symbol)) return problem;
    if (auto problem = platform::timeframeProblem(granularity)) return problem;
    return std::nullopt;
}

std::string cacheFileName(std::string_view symbol, std::string_view granularity,
                          std::int64_t months) {
    std::string name = platform::upperCasedSymbol(symbol);
    name += '_';
    name += granularity;
    name += '_';
    platform::appendInteger(name, months);
    name += "M.json";
    return name;
}

}  // namespace quillex::marketdata
