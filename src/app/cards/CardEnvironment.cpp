/*
 * Holds the values that all cards follow and announces their changes. The setters drop unchanged
 * values and emit a signal otherwise, so their sources may report as often as they like. shared()
 * connects those setters to the application's stores and calls the followers once for the starting
 * state. Separately, enlistForTick collects card refreshes and tick() runs them in one batch.
 */
#include "app/cards/CardEnvironment.h"

#include "app/StartupState.h"
#include "app/cards/CardStatsSource.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/CandleProvider.h"
#include "marketdata/HistoricalCandleCache.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "session/SessionActivityStore.h"
#include "settings/TradingSettingsStore.h"

namespace quillex::app {

// Fills in a missing clock and settings store before services_ is initialised; activity has no
// fallback and must be set, since it is dereferenced for indexer_. services_ must stay declared
// before indexer_, because members are initialised in declaration order.
CardEnvironment::CardEnvironment(Services services, QObject* parent)
    : QObject(parent),
      services_([&] {
          if (!services.clock) services.clock = &platform::Clock::shared();
          if (!services.settings) services.settings = &settings::TradingSettingsStore::shared();
          return std::move(services);
      }()),
      indexer_(*services_.activity) {
    backtestMonths_ = services_.settings->backtestMonths();
}

CardEnvironment::~CardEnvironment() {
    tickTimer_.cancel();
}

// Built once on first use and never deleted, so the source outlives the environment as Services
// requires. env is the context object of the connections, so their slots run on the thread that
// made this first call.
CardEnvironment& CardEnvironment::shared() {
    static CardEnvironment* environment = [] {
        auto* source = new StoreCardStatsSource(session::SessionActivityStore::shared());
        Services services;
        services.activity = source;
        services.coverageLabel = [](const std::string& symbol,
                                    const std::string& granularity) -> std::optional<std::string> {
            auto coverage =
                marketdata::HistoricalCandleCache::shared().cacheCoverage(symbol, granularity);
            if (!coverage) return std::nullopt;
            return coverage->label();
        };
        services.cachedPreview = [](const std::string& symbol, const std::string& granularity) {
            // Both a failed read and an empty candle list end as a null preview.
            auto candles = marketdata::HistoricalCandleCache::shared().readNewestCachedCandles(
                symbol, granularity, cardPreviewCandleCount());
            return candles ? makeCardCachedPreview(std::move(*candles)) : nullptr;
        };
        services.displayName = [](const std::string& symbol) {
            return marketdata::tickerDisplayNameLookup()(symbol);
        };
        auto* env = new CardEnvironment(std::move(services));
        auto& coordinator = runall::BacktestRunAllCoordinator::shared();
        // Either signal rereads both values, and setRunAll ignores the call if nothing differs, so
        // the order in which the two signals arrive does not matter.
        auto follow = [env, &coordinator] {
            env->setRunAll(coordinator.isRunning(), coordinator.currentLabel());
        };
        QObject::connect(&coordinator, &runall::BacktestRunAllCoordinator::isRunningChanged, env,
                         follow);
        QObject::connect(&coordinator, &runall::BacktestRunAllCoordinator::currentLabelChanged, env,
                         follow);
        // Signals report only later changes; this call picks up a Run All that is already running.
        follow();
        auto& settings = settings::TradingSettingsStore::shared();
        QObject::connect(&settings, &settings::TradingSettingsStore::backtestMonthsChanged, env,
                         [env, &settings] { env->setBacktestMonths(settings.backtestMonths()); });
        auto& startup = StartupState::shared();
        QObject::connect(&startup, &StartupState::changed, env,
                         [env, &startup] { env->setBacktestsHeld(startup.backtestsHeld()); });
        env->setBacktestsHeld(startup.backtestsHeld());
        // The store never asks the keyring on the main thread; until it has read it, no key
        // is claimed missing.
        auto& credentials = marketdata::AlpacaCredentialsStore::shared();
        auto followKey = [env, &credentials] {
            env->setMarketDataKeyMissing(credentials.vaultReadable() &&
                                         !credentials.hasCredentials());
        };
        QObject::connect(&credentials, &marketdata::AlpacaCredentialsStore::hasCredentialsChanged,
                         env, followKey);
        QObject::connect(&credentials, &marketdata::AlpacaCredentialsStore::vaultReadableChanged,
                         env, followKey);
        followKey();
        // Both cache signals are passed on without a comparison, so a change that raises both is
        // announced twice.
        auto& cache = marketdata::HistoricalCandleCache::shared();
        QObject::connect(&cache, &marketdata::HistoricalCandleCache::entryCountChanged, env,
                         &CardEnvironment::notifyCacheStatsChanged);
        QObject::connect(&cache, &marketdata::HistoricalCandleCache::formattedSizeChanged, env,
                         &CardEnvironment::notifyCacheStatsChanged);
        return env;
    }();
    return *environment;
}

void CardEnvironment::setRunAll(bool running, std::string currentLabel) {
    if (running == runAllRunning_ && currentLabel == runAllLabel_) return;
    runAllRunning_ = running;
    runAllLabel_ = std::move(currentLabel);
    // The index learns the new state before the signal goes out, so a slot that consults it does
    // not meet the old one.
    indexer_.setRunAllRunning(running);
    Q_EMIT runAllChanged();
}

void CardEnvironment::setBacktestMonths(std::int64_t months) {
    if (months == backtestMonths_) return;
    backtestMonths_ = months;
    Q_EMIT backtestMonthsChanged();
}

void CardEnvironment::setMarketDataKeyMissing(bool missing) {
    if (missing == marketDataKeyMissing_) return;
    marketDataKeyMissing_ = missing;
    Q_EMIT marketDataKeyChanged();
}

void CardEnvironment::setBacktestsHeld(bool held) {
    if (held == backtestsHeld_) return;
    backtestsHeld_ = held;
    Q_EMIT backtestsHeldChanged();
}

std::optional<std::string> CardEnvironment::displayName(const std::string& symbol) const {
    if (!services_.displayName) return std::nullopt;
    return services_.displayName(symbol);
}

CardCachedPreviewRef CardEnvironment::rememberedPreview(const std::string& cardKey) const {
    const auto found = previews_.find(cardKey);
    return found == previews_.end() ? nullptr : found->second;
}

// A null preview removes the card's entry, so rememberedPreview then answers as for a card never
// read.
void CardEnvironment::rememberPreview(const std::string& cardKey, CardCachedPreviewRef preview) {
    if (preview)
        previews_[cardKey] = std::move(preview);
    else
        previews_.erase(cardKey);
}

// The first entry arms a single timer and later ones join it: a refresh enlisted 60 ms after the
// first waits only about 40 ms.
void CardEnvironment::enlistForTick(QObject* owner, std::function<void()> refresh) {
    waiting_.push_back({owner, std::move(refresh)});
    if (tickTimer_.isActive()) return;
    // The callback may outlive the environment, so it holds a guarded pointer instead of a bare
    // this.
    QPointer<CardEnvironment> self(this);
    tickTimer_ = clock().scheduleOnMain(kRunAllTick, [self] {
        if (self) self->tick();
    });
}

void CardEnvironment::tick() {
    // The handle is dropped before the refreshes run, so one that enlists again can arm the next
    // tick.
    tickTimer_ = {};
    ++ticks_;
    // Swapping leaves waiting_ empty for entries added during the loop. They run at the next tick,
    // and running_ is not changed while it is being iterated.
    running_.swap(waiting_);
    for (Waiting& w : running_) {
        // The owner is checked just before its call, which also covers one destroyed by an earlier
        // refresh in this batch.
        if (w.owner) w.refresh();
    }
    running_.clear();
}

}  // namespace quillex::app
