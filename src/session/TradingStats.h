#pragma once
// A card's accumulated realized profit and fees, as user defaults held them when the card's
// object was first requested ("rarudEdi_<symbol>_<gran>_profit" and "_fees"; 0 when absent or
// not a number). Nothing in this application changes them afterwards: backtest trades do not.
//
// One object per card key, from a registry that keeps them until the process ends.
// Main thread only.
#include <QObject>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace quillex::platform {
class DefaultsStore;
}

namespace quillex::session {

class TradingStats final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double totalRealProfit READ totalRealProfit CONSTANT)
    Q_PROPERTY(double totalFeesCharged READ totalFeesCharged CONSTANT)

public:
    static constexpr const char* kKeyPrefix = "rarudEdi_";

    // Reads the card's two totals from the defaults.
    TradingStats(std::string symbol, std::string gran, const platform::DefaultsStore& defaults,
                 QObject* parent = nullptr);

    // The object of a card from the process-wide registry, made on first request.
    static TradingStats& stats(std::string_view symbol, std::string_view gran);

    static std::string profitKey(std::string_view symbol, std::string_view gran);
    static std::string feesKey(std::string_view symbol, std::string_view gran);

    double totalRealProfit() const { return totalRealProfit_; }
    double totalFeesCharged() const { return totalFeesCharged_; }
    const std::string& symbol() const { return symbol_; }
    const std::string& gran() const { return gran_; }

private:
    double totalRealProfit_ = 0;
    double totalFeesCharged_ = 0;
    const std::string symbol_;
    const std::string gran_;
};

// Card key → TradingStats; entries are never removed.
class TradingStatsRegistry {
public:
    // defaults null: DefaultsStore::standard() when an object is made.
    explicit TradingStatsRegistry(const platform::DefaultsStore* defaults = nullptr);
    ~TradingStatsRegistry();

    static TradingStatsRegistry& shared();

    TradingStats& stats(std::string_view symbol, std::string_view gran);

private:
    const platform::DefaultsStore* defaults_;
    std::map<std::string, std::unique_ptr<TradingStats>> stats_;
};

}  // namespace quillex::session
