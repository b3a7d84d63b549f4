#include "signals/OptionHoldModel.h"

#include <algorithm>
#include <cstddef>
#include <unordered_set>

#include "platform/SymbolGuard.h"
#include "signals/HoldExpiryMonths.h"

namespace quillex::signals {
namespace {

// Volatility floors by leverage class: realized volatility of a short window understates what
// leveraged funds' options are priced at.
const std::unordered_set<std::string_view>& tripleLeverageSymbols() {
    static const std::unordered_set<std::string_view> symbols{
        "TQQQ", "SPXL", "UDOW", "MIDU", "TECL", "SOXL", "FAS",  "CURE", "DUSL", "UTSL", "DRN",
        "LABU", "DFEN", "EDC",  "DPST", "PILL", "TPOR", "RETL", "WANT", "YINN", "KORU", "EURL",
        "UPRO", "SQQQ", "SPXS", "SOXS", "TNA",  "TZA",  "FNGU", "BULZ", "NAIL", "HIBL"};
    return symbols;
}

const std::unordered_set<std::string_view>& doubleLeverageSymbols() {
    static const std::unordered_set<std::string_view> symbols{
        "NUGT", "ERX",  "UCO", "GUSH", "CSCL", "AAPU", "NVDU", "NFXL", "XOMX",
        "FNGG", "BRZU", "QLD", "SSO",  "NVDL", "TSLL", "CONL", "MSTU"};
    return symbols;
}

double volatilityFloor(std::string_view symbol) {
    // Pricing can ask on every close, so the upper-cased copy lives on the stack; no listed
    // symbol is longer than the buffer.
    char buffer[8];
    if (symbol.size() > sizeof buffer) return 0.15;
    for (std::size_t i = 0; i < symbol.size(); ++i)
        buffer[i] = platform::upperCasedSymbolChar(symbol[i]);
    const std::string_view upper(buffer, symbol.size());
    if (tripleLeverageSymbols().contains(upper)) return 0.45;
    if (doubleLeverageSymbols().contains(upper)) return 0.30;
    return 0.15;
}

}  // namespace

double optionSizingFactor(bool optionHoldActive, std::int64_t holdExpiryMonths) {
    if (!optionHoldActive) return 1.0;
    const auto tenor = holdExpiryMonthsFromRaw(holdExpiryMonths);
    return tenor ? tenorSizingFactor(*tenor) : 1.0;
}

double optionSizedAmount(double dollars, bool optionHoldActive, std::int64_t holdExpiryMonths) {
    return dollars * optionSizingFactor(optionHoldActive, holdExpiryMonths);
}

double effectiveOptionVolatility(std::optional<double> sigma, std::string_view symbol) {
    const double floor = volatilityFloor(symbol);
    const double base = sigma ? *sigma * 1.2 : 0.72;
    return std::min(std::max(base, floor), 2.0);
}

}  // namespace quillex::signals
