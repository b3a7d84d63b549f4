/*
 * Hands out one TradingStats object per symbol and timeframe, filled on creation with the profit
 * and fee totals found in the defaults. TradingStats::stats asks the shared registry, which makes
 * the object on the first request and keeps it in a map, so later callers get the same instance
 * without another read.
 */
#include "session/TradingStats.h"

#include <cmath>
#include <utility>

#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"

namespace quillex::session {
namespace {

// A stored total, 0 unless it reads as a finite number.
double storedTotal(const platform::DefaultsStore& defaults, const std::string& key) {
    // A NaN or infinity let in here would carry through every sum later made with the total.
    const double value = defaults.doubleValue(key);
    return std::isfinite(value) ? value : 0;
}

// For "AAPL" and "1h" the part after the prefix is "AAPL_1h", to which profitKey adds "_profit".
// Totals are found by this exact text, so changing its form leaves those already stored unread.
std::string cardKeyPart(std::string_view symbol, std::string_view gran) {
    std::string key(TradingStats::kKeyPrefix);
    key += symbol;
    key += '_';
    key += gran;
    return key;
}

}  // namespace

TradingStats::TradingStats(std::string symbol, std::string gran,
                           const platform::DefaultsStore& defaults, QObject* parent)
    : QObject(parent), symbol_(std::move(symbol)), gran_(std::move(gran)) {
    // The keys are built from the members because the parameters were moved from in the
    // initialiser list.
    totalRealProfit_ = storedTotal(defaults, profitKey(symbol_, gran_));
    totalFeesCharged_ = storedTotal(defaults, feesKey(symbol_, gran_));
}

std::string TradingStats::profitKey(std::string_view symbol, std::string_view gran) {
    return cardKeyPart(symbol, gran) + "_profit";
}

std::string TradingStats::feesKey(std::string_view symbol, std::string_view gran) {
    return cardKeyPart(symbol, gran) + "_fees";
}

TradingStats& TradingStats::stats(std::string_view symbol, std::string_view gran) {
    return TradingStatsRegistry::shared().stats(symbol, gran);
}

TradingStatsRegistry::TradingStatsRegistry(const platform::DefaultsStore* defaults)
    : defaults_(defaults) {}

TradingStatsRegistry::~TradingStatsRegistry() = default;

TradingStatsRegistry& TradingStatsRegistry::shared() {
    static auto* registry = new TradingStatsRegistry();  // lives until the process ends
    return *registry;
}

TradingStats& TradingStatsRegistry::stats(std::string_view symbol, std::string_view gran) {
    // The lookup and the insertion below take no lock, so they depend on staying on one thread.
    Q_ASSERT_X(platform::isMainThread(), "TradingStatsRegistry", "main thread only");
    std::string key(symbol);
    key += '_';
    key += gran;
    auto it = stats_.find(key);
    if (it == stats_.end()) {
        const auto& defaults =
            defaults_ != nullptr ? *defaults_ : platform::DefaultsStore::standard();
        auto made =
            std::make_unique<TradingStats>(std::string(symbol), std::string(gran), defaults);
        // The map holds a pointer to the object, so references handed out earlier stay valid as
        // more entries are added.
        it = stats_.emplace(std::move(key), std::move(made)).first;
    }
    return *it->second;
}

}  // namespace quillex::session
