/*
 * Works out the portfolio cap, the per-trade notional, the scale-in multiplier and the related
 * switches in two layers. The process-wide forms copy the installed sources, call them for the
 * current settings, compounding figures and broker cash, and hand these to the forms over explicit
 * inputs, where the rules sit. The sources are the shared mutable state here, guarded by one
 * mutex.
 */
#include "settings/CapitalFigures.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/ConsoleLog.h"
#include "platform/NumberText.h"
#include "settings/BacktestCompoundingState.h"
#include "settings/ProductIdentity.h"

namespace quillex::settings {
namespace {
std::mutex gSourcesMutex;
CapitalSources gSources;

// Returns a copy so that the callbacks run after the mutex is released; a source that takes its
// own lock, or installs new sources, cannot deadlock on this one.
CapitalSources sources() {
    std::lock_guard lock(gSourcesMutex);
    return gSources;
}

// Calling an empty std::function would throw, hence the test before the call.
CapitalSettings settingsNow(const CapitalSources& s) {
    return s.settings ? s.settings() : CapitalSettings{};
}

bool replayActive() {
    return platform::cardReplayActive.load(std::memory_order_relaxed);
}

// An installed source replaces the shared state entirely. The relaxed loads promise no ordering
// among the three figures, so they need not stem from one update.
CompoundingFigures compoundingNow(const CapitalSources& s) {
    if (s.compounding) return s.compounding();
    const auto& state = BacktestCompoundingState::shared();
    return {state.runActive.load(std::memory_order_relaxed),
            state.capitalLimitUSD.load(std::memory_order_relaxed),
            state.tradeNotionalUSD.load(std::memory_order_relaxed)};
}

// Empty when the restriction is off, there is no snapshot, or the snapshot has no usable cash. The
// stale flag is not consulted: only an absent usableCash takes the broker out of the cap.
std::optional<double> brokerTerm(const CapitalSettings& settings,
                                 const std::optional<BrokerCash>& broker) {
    if (!settings.restrictToBrokerCashEnabled || !broker || !broker->usableCash)
        return std::nullopt;
    return broker->usableCash;
}
}  // namespace

// An expiry of zero or fewer months turns the simulation off even with holdUntilProfit set.
bool isOptionHoldSimulationActive(const CapitalSettings& settings, bool quillexApp) {
    return settings.holdUntilProfit && quillexApp && settings.holdExpiryMonths > 0;
}

bool isCapitalCapEnabled(const CapitalSettings& settings) {
    return settings.capitalLimitEnabled || settings.restrictToBrokerCashEnabled;
}

// With a step of 10 and n = 2 the result is 1.1 squared, 1.21. A step of 250 is clamped to 100, so
// n = 3 gives 8.
double scaleInMultiplier(const CapitalSettings& settings, std::int64_t n) {
    const double p =
        static_cast<double>(std::clamp<std::int64_t>(settings.scaleInStepPercent, 0, 100)) / 100.0;
    if (p > 0 && n > 0) return std::pow(1.0 + p, static_cast<double>(n));
    return 1.0;
}

// An empty result means no cap applies, which differs from a cap of 0. With a settings cap of
// 50000, 12000.4 deployed and 30000.2 in cash, the broker term rounds to 42001 and wins as the
// smaller.
std::optional<std::int64_t> effectiveLiveCapitalCap(const CapitalSettings& settings,
                                                    double deployed,
                                                    const std::optional<BrokerCash>& broker) {
    std::optional<std::int64_t> cap;
    if (settings.capitalLimitEnabled) cap = settings.capitalLimitUSD;
    if (auto cash = brokerTerm(settings, broker)) {
        // Usable cash covers only further buying, so the deployed dollars are added to make it
        // comparable with a cap on the whole portfolio.
        const double total = std::round(deployed + *cash);  // halves away from zero
        // Below 1, and anything that is not a representable dollar amount, counts as 0.
        const std::int64_t dollars =
            (total >= 1 && total < 9.2e18) ? static_cast<std::int64_t>(total) : 0;
        cap = cap ? std::min(*cap, dollars) : dollars;
    }
    return cap;
}

// Names the cap and each enabled limit behind it. With only the broker restriction on and no
// usable cash there is no cap, so the text is "none"; the reasons for ignoring the broker
// therefore appear only beside a settings limit.
std::string liveCapitalCapDescription(const CapitalSettings& settings, double deployed,
                                      const std::optional<BrokerCash>& broker) {
    auto cap = effectiveLiveCapitalCap(settings, deployed, broker);
    if (!cap) return "none";
    std::string parts;
    if (settings.capitalLimitEnabled)
        parts = "settings $" + platform::integerText(settings.capitalLimitUSD);
    if (settings.restrictToBrokerCashEnabled) {
        std::string brokerPart;
        if (auto cash = brokerTerm(settings, broker))
            brokerPart = "IBKR cash $" + platform::fixedText(*cash, 0);
        else if (!broker)
            brokerPart = "IBKR cash (no snapshot)";
        else if (broker->stale)
            brokerPart = "IBKR cash (stale — ignored)";
        else
            brokerPart = "IBKR cash (unusable — ignored)";
        if (!parts.empty()) parts += " / ";
        parts += brokerPart;
    }
    return "cap $" + platform::integerText(*cap) + " · " + parts;
}

// A replay never looks at deployed dollars or broker cash. Outside one, the settings limit is
// returned even when no cap is enabled, so a caller must ask isCapitalCapEnabled whether the
// figure binds.
std::int64_t currentCapitalLimitUSD(const CapitalSettings& settings, bool replay,
                                    const CompoundingFigures& compounding,
                                    const std::function<double()>& totalDeployed,
                                    const std::optional<BrokerCash>& broker) {
    if (replay) {
        if (compounding.runActive && settings.compoundingPeriodSet)
            return compounding.capitalLimitUSD;
        return settings.capitalLimitUSD;
    }
    const double deployed = totalDeployed ? totalDeployed() : 0.0;
    return effectiveLiveCapitalCap(settings, deployed, broker).value_or(settings.capitalLimitUSD);
}

// Uses the same three conditions as the replay branch of the cap, so cap and notional switch to
// compounded figures together.
TradeNotional currentTradeNotionalUSD(const CapitalSettings& settings, bool replay,
                                      const CompoundingFigures& compounding) {
    const std::int64_t dollars = (replay && compounding.runActive && settings.compoundingPeriodSet)
                                     ? compounding.tradeNotionalUSD
                                     : settings.tradeNotionalUSD;
    return {dollars, static_cast<double>(dollars)};
}

// Replaces the whole set: a member left empty in the new one does not keep its earlier source.
void installCapitalSources(CapitalSources s) {
    std::lock_guard lock(gSourcesMutex);
    gSources = std::move(s);
}

bool isOptionHoldSimulationActive() {
    const auto settings = settingsNow(sources());
    // The flavour check is skipped once a setting already says no.
    return settings.holdUntilProfit && isOptionHoldSimulationActive(settings, isQuillexApp());
}

// Without a settings source this is true, because a default CapitalSettings has its limit enabled.
bool isCapitalCapEnabled() {
    return isCapitalCapEnabled(settingsNow(sources()));
}

double scaleInMultiplier(std::int64_t n) {
    return scaleInMultiplier(settingsNow(sources()), n);
}

// The broker is asked only outside a replay, and totalDeployed is passed on uncalled so that only
// the live branch invokes it.
std::int64_t currentCapitalLimitUSD() {
    const auto s = sources();
    const bool replay = replayActive();
    const auto compounding = compoundingNow(s);
    const auto broker = (!replay && s.brokerCash) ? s.brokerCash() : std::nullopt;
    return currentCapitalLimitUSD(settingsNow(s), replay, compounding, s.totalDeployed, broker);
}

TradeNotional currentTradeNotionalUSD() {
    const auto s = sources();
    const auto compounding = compoundingNow(s);
    return currentTradeNotionalUSD(settingsNow(s), replayActive(), compounding);
}

}  // namespace quillex::settings
