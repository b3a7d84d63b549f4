/*
 * Builds a card's pattern managers from one settings value and keeps the figures derived from them
 * in step. Construction and rebuildEngine follow the same order: settle the settings, adopt new
 * managers, raise the generation, reload the last entry, reset the bankroll. A replay then gets
 * its activity lane and bound stores before it runs, and its snapshot reports are stored at the
 * end. Views follow the card through setters that signal only when a value changes.
 */
#include "engine/BotStarter.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"

namespace quillex::engine {
namespace {
// The base bankroll of a card: stop-loss and take-profit base 13.
constexpr double kManagerBase = 13.0;

// A NaN never equals itself, so storing one again still counts as a change.
template <typename T>
bool assignChanged(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}
}  // namespace

TradeManagerList makeTradeManagers(const SettingsRef& settings, const std::string& symbol,
                                   const std::string& granularity) {
    const auto& enabled = settings->enabledPatterns;
    std::vector<signals::Pattern> kept;
    // Walking allPatterns rather than the enabled set fixes the managers' order, and enabled names
    // that match no pattern drop out.
    for (signals::Pattern p : signals::allPatterns())
        if (enabled.count(signals::rawValue(p))) kept.push_back(p);
    if (kept.empty()) {
        const auto pro = signals::proPatterns();
        kept.assign(pro.begin(), pro.end());
    }
    TradeManagerList managers;
    managers.reserve(kept.size());
    for (signals::Pattern p : kept)
        managers.push_back(std::make_shared<TradeManager>(symbol, granularity, p, kManagerBase,
                                                          kManagerBase, settings));
    return managers;
}

// A null settings value becomes a default snapshot, so settings_ can be dereferenced from here on.
// The fallback services pointer has an empty deleter because the card doesn't own the
// application's instance.
BotStarter::BotStarter(std::string assetSymbol, std::string granularity, SettingsRef settings,
                       std::shared_ptr<const EngineServices> services, QObject* parent)
    : QObject(parent),
      assetSymbol_(std::move(assetSymbol)),
      granularity_(std::move(granularity)),
      settings_(settings ? std::move(settings)
                         : std::make_shared<const settings::TradingSettingsSnapshot>()),
      services_(services ? std::move(services)
                         : std::shared_ptr<const EngineServices>(&EngineServices::application(),
                                                                 [](const EngineServices*) {})) {
    bankrollActive_ = bankrollActiveFor(*settings_);
    adoptManagers(makeTradeManagers(settings_, assetSymbol_, granularity_));
    ++managersGeneration_;
    setLastCardEntryAt(loadLastCardEntry());
    resetCardBankroll();
    // Runs where the premium settled (the replay's thread, inside its step): computed there,
    // published on the main thread.
    statusRefreshAfterSettlement = [this] {
        // Seconds since the clock's epoch, fractions kept, as the valuation time for open options.
        const double now =
            std::chrono::duration<double>(this->services().clockNow().now().time_since_epoch())
                .count();
        postCardStatus(computeCardStatus(cachedLatestPrice, now));
    };
}

BotStarter::~BotStarter() = default;

// The open count is summed afresh because the outgoing managers' positions no longer belong to the
// card; keeping the old total would count them on.
void BotStarter::adoptManagers(TradeManagerList managers) {
    for (const auto& m : managers) m->attachToCard(this);
    tradeManagers_ = std::move(managers);
    std::int64_t count = 0;
    for (const auto& m : tradeManagers_) count += m->bookOpenCount();
    openCount_.store(count);
}

// The lock covers both the check and the creation, so threads asking at the same time share one
// provider.
std::shared_ptr<marketdata::CandleProvider> BotStarter::candleProvider() {
    std::lock_guard lock(providerMutex_);
    if (!candleProvider_)
        candleProvider_ = marketdata::makeCandleProvider(assetSymbol_, granularity_);
    return candleProvider_;
}

void BotStarter::setLastCardEntryAt(std::optional<double> time) {
    std::lock_guard lock(entryClaimLock_);
    // NaN stands for an absent time, which lets one atomic double hold the optional;
    // lastCardEntryAt() turns it back. The release store pairs with the acquire load there.
    lastCardEntryAt_.store(time.value_or(std::numeric_limits<double>::quiet_NaN()),
                           std::memory_order_release);
}

double BotStarter::deployedTotal() const {
    double total = 0;
    for (const auto& m : tradeManagers_) total += m->bookDeployed();
    return total;
}

void BotStarter::setActivityLane(std::shared_ptr<session::SessionActivityStore::IngestLane> lane) {
    activityLane_ = std::move(lane);
}

// Passes the lane as a plain pointer while the card keeps ownership, so setActivityLane has to
// come first.
void BotStarter::bindReplayStores() {
    for (const auto& m : tradeManagers_) m->bindReplayStores(activityLane_.get());
}

void BotStarter::storeSnapshotReports(const QTimeZone& zone) {
    std::map<std::string, platform::DefaultsValue> texts;
    // Managers whose render returns false add no text, so what is stored under their keys stays
    // untouched.
    for (const auto& m : tradeManagers_)
        if (m->renderSnapshotReport(zone)) texts[m->snapshotKey()] = m->lastSnapshot;
    if (!texts.empty()) services().defaultsStore().setValues(texts);
}

void BotStarter::rebuildEngine(SettingsRef settings) {
    // Capturing by reference works because the call returns only after the rebuild has run.
    platform::runOnMainSync([&] { rebuildOnMain(std::move(settings)); });
}

void BotStarter::rebuildOnMain(SettingsRef settings) {
    // Null keeps the current settings and still rebuilds the managers.
    if (settings) settings_ = std::move(settings);
    bankrollActive_ = bankrollActiveFor(*settings_);
    adoptManagers(makeTradeManagers(settings_, assetSymbol_, granularity_));
    // A backtest snapshot carries this number, so a later restore can tell that the managers were
    // replaced since.
    ++managersGeneration_;
    setLastCardEntryAt(loadLastCardEntry());
    resetCardBankroll();
}

// ---- Published setters ---------------------------------------------------------------------

#define QUILLEX_BOT_SETTER(Type, name, setter)                 \
    void BotStarter::setter(Type v) {                          \
        if (assignChanged(name##_, v)) Q_EMIT name##Changed(); \
    }

// The field is assigned before the signal goes out, so a slot reading the property sees the new
// value. Summaries, chart levels and candle lists are shared pointers compared by address: a new
// object with equal contents still notifies, while changing nothing but the pointed-to data would
// not.
QUILLEX_BOT_SETTER(const std::string&, currentPrice, setCurrentPrice)
QUILLEX_BOT_SETTER(const signals::IndicatorSnapshot&, indicators, setIndicators)
QUILLEX_BOT_SETTER(const std::string&, holdSummary, setHoldSummary)
QUILLEX_BOT_SETTER(const std::string&, tpTargetSummary, setTpTargetSummary)
QUILLEX_BOT_SETTER(const std::string&, exitDistanceSummary, setExitDistanceSummary)
QUILLEX_BOT_SETTER(const std::string&, deployedSummary, setDeployedSummary)
QUILLEX_BOT_SETTER(const SummaryRef&, backtestSummary, setBacktestSummary)
QUILLEX_BOT_SETTER(const std::string&, backtestProgress, setBacktestProgress)
QUILLEX_BOT_SETTER(double, backtestProgressFraction, setBacktestProgressFraction)
QUILLEX_BOT_SETTER(const OptionalText&, backtestLastError, setBacktestLastError)
QUILLEX_BOT_SETTER(const OptionalText&, liveCandleFetchError, setLiveCandleFetchError)
QUILLEX_BOT_SETTER(bool, isBacktestRunning, setIsBacktestRunning)
QUILLEX_BOT_SETTER(OpenPositionSide, openPositionSide, setOpenPositionSide)
QUILLEX_BOT_SETTER(const ChartLevelList&, chartLevels, setChartLevels)
QUILLEX_BOT_SETTER(bool, isCardFolded, setIsCardFolded)
QUILLEX_BOT_SETTER(const CandleList&, latestCandleSticks, setLatestCandleSticks)
QUILLEX_BOT_SETTER(const session::BacktestRunRef&, activityRun, setActivityRun)

#undef QUILLEX_BOT_SETTER

}  // namespace quillex::engine
