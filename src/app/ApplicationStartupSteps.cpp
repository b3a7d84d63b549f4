/*
 * Carries out start-up piece by piece: the caller names a step, and run() turns it into calls on
 * the process-wide stores and services. Several steps only create a shared object or install a
 * callback, so that later code finds it in place. The vault load and the expiry of its wait can
 * both learn of a keyring failure, and one atomic flag keeps that to a single warning on the
 * console. wireStores() and wireRunAll() join the stores through hooks that read current values
 * when called, not copies taken at start-up.
 */
#include "app/ApplicationStartupSteps.h"

#include <QObject>

#include "alerts/DeviceNotifier.h"
#include "alerts/MixpanelAnalytics.h"
#include "app/TickerDisplayNames.h"
#include "capital/ActivityStoreClearHooks.h"
#include "engine/RunAllServices.h"
#include "marketdata/AlpacaCandleProvider.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/LiveCandleMemoryCache.h"
#include "marketdata/ShippedCandleSeeding.h"
#include "marketdata/SplitWatch.h"
#include "platform/AppFolder.h"
#include "platform/AtomicFile.h"
#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "platform/NumberText.h"
#include "platform/SerialQueue.h"
#include "runall/BacktestReplaySpeedStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/EngineRunAllServices.h"
#include "runall/RunAllRunLogWriterSink.h"
#include "runall/RunAllRunServices.h"
#include "session/DeployedCapitalStore.h"
#include "session/SessionActivityStore.h"
#include "session/SymbolListStore.h"
#include "session/TestModeStore.h"
#include "settings/CapitalFigures.h"
#include "settings/ProductIdentity.h"
#include "settings/SecretsVault.h"
#include "settings/SettingsSaveStatus.h"
#include "settings/TradingSettingsStore.h"
#include "settings/UserDefaultsManager.h"

namespace quillex::app {

// An empty reason reads as "no answer", so the brackets always hold some text. The line break is
// left to the caller.
std::string keyringUnavailableLine(const std::string& reason) {
    return "⚠️ Desktop keyring unavailable (" +
           (reason.empty() ? std::string("no answer") : reason) +
           ") — starting without stored keys";
}

// Copies both texts out as UTF-8 standard strings, so the result holds no reference into the
// store.
std::optional<marketdata::AlpacaKeyPair> currentAlpacaCredentials(
    const marketdata::AlpacaCredentialsStore& store) {
    auto pair = store.credentials();
    if (!pair) return std::nullopt;
    return marketdata::AlpacaKeyPair{pair->first.toStdString(), pair->second.toStdString()};
}

void removeStaleTemporaryFilesAtStartup() {
    std::vector<std::filesystem::path> folders;
    if (const auto defaults = platform::DefaultsStore::standardPath(); !defaults.empty())
        folders.push_back(defaults.parent_path());
    // The application folder and each folder in it: the candle cache, the run logs and the
    // other stores' folders.
    if (auto data = platform::applicationFolder()) {
        folders.push_back(*data);
        // The error_code overloads keep an unreadable folder from throwing: an error ends the
        // loop, and the folders gathered so far are still cleaned. Only direct children are
        // listed; deeper folders are not visited.
        std::error_code ec;
        for (std::filesystem::directory_iterator it(*data, ec), end; !ec && it != end;
             it.increment(ec))
            if (std::error_code kind; it->is_directory(kind)) folders.push_back(it->path());
    }
    for (const auto& folder : folders)
        if (const std::size_t removed = platform::removeStaleTemporaryFiles(folder))
            platform::writeConsoleLine("🧹 Removed " +
                                       platform::integerText(static_cast<std::int64_t>(removed)) +
                                       " stale temporary file(s) from " + folder.string() + "\n");
}

void ApplicationStartupSteps::loadSecretsVault() {
    // A keyring that refuses or cannot be reached does not hold start-up: it goes on without
    // stored keys, and the vault remembers the failure for the session.
    const auto contents = settings::SecretsVault::shared().contents();
    // exchange() returns the previous value, so when this thread and the wait limit both see a
    // failure, only the one that finds false prints the line.
    if (!contents.entries) {
        if (!keyringReported_.exchange(true))
            platform::writeConsoleLine(keyringUnavailableLine(contents.error) + "\n");
    } else if (keyringReported_.load()) {
        // Reached when a failure was already reported but the entries are here after all; without
        // this line the console would leave the reader believing that no keys were loaded.
        platform::writeConsoleLine("✅ Desktop keyring answered late — stored keys loaded\n");
    }
}

void ApplicationStartupSteps::vaultWaitExpired(std::chrono::milliseconds waited) {
    // The cast to whole seconds drops the fraction: a wait of 2500 ms is told as 2 s.
    const std::string reason =
        "The desktop keyring did not answer within " +
        platform::integerText(std::chrono::duration_cast<std::chrono::seconds>(waited).count()) +
        " s";
    // giveUpWaiting() has to come first: when it returns false the flag stays untouched, so
    // loadSecretsVault() can still report a failure of its own.
    if (settings::SecretsVault::shared().giveUpWaiting(reason) && !keyringReported_.exchange(true))
        platform::writeConsoleLine(keyringUnavailableLine(reason) + "\n");
}

// There is no default branch, so a compiler that warns about unhandled enumerators points here
// when a step is added.
void ApplicationStartupSteps::run(StartupStep step) {
    switch (step) {
        case StartupStep::loadSecretsVault:
            loadSecretsVault();
            break;
        case StartupStep::installCandleProviderFactory:
            marketdata::setCandleProviderFactory(
                [](const std::string&,
                   const std::string&) -> std::shared_ptr<marketdata::CandleProvider> {
                    // The factory's two text arguments are unnamed because the same kind of
                    // provider is made whatever they hold.
                    return marketdata::makeAlpacaCandleProvider();
                });
            break;
        case StartupStep::pinProductName:
            // The folder name is pinned with it; step 4 repeats that on its own.
            settings::pinProductNames(kProductName);
            break;
        case StartupStep::pinAppFolderName:
            settings::pinProductNames(kProductName);
            break;
        case StartupStep::setAccountMode:
            settings::setAccountMode(kStartupAccountMode);
            break;
        case StartupStep::installTickerDisplayNames:
            marketdata::setTickerDisplayNameLookup(lookUpTickerDisplayName);
            break;
        case StartupStep::createReplaySpeedStore:
            (void)runall::BacktestReplaySpeedStore::shared();
            break;
        case StartupStep::seedCandleCache:
            // Created here, on the main thread; the copy itself runs on a worker.
            (void)marketdata::HistoricalCandleCache::shared();
            // Walking folders and deleting files could hold up the main thread, so it goes to the
            // utility queue. The lambda captures nothing and does not depend on this object's
            // lifetime.
            platform::GlobalQueue::utility().async([] { removeStaleTemporaryFilesAtStartup(); });
            break;
        case StartupStep::createDeviceNotifier:
            (void)alerts::DeviceNotifier::shared();
            break;
        case StartupStep::mergeCloudChanges: {
            auto& manager = settings::UserDefaultsManager::shared();
            // The manager becomes the settings' writer before the merge starts, so it is already
            // in place for whatever the merge sets off.
            settings::TradingSettingsStore::setSharedWriter(&manager);
            manager.mergeCloudChanges();
            break;
        }
        case StartupStep::reloadWatchlist:
            session::SymbolListStore::shared().reload();
            break;
        case StartupStep::reloadSettings:
            settings::TradingSettingsStore::shared().reloadFromDefaults();
            break;
        case StartupStep::trackAppLaunched:
            alerts::trackAppLaunched();
            break;
        case StartupStep::installCredentialsGetter: {
            auto& store = marketdata::AlpacaCredentialsStore::shared();
            // The store is read at each call, so keys entered later are found without installing
            // the getter again. The captured reference requires the shared store to outlive the
            // getter.
            marketdata::setAlpacaCredentialsGetter(
                [&store] { return currentAlpacaCredentials(store); });
            break;
        }
        case StartupStep::startSplitWatch: {
            auto& watch = marketdata::SplitWatch::shared();
            // The source is set before start(), so the watch has a watchlist from the outset. It
            // asks for the symbols at each call, so later edits of the list are seen.
            watch.setWatchlistSource([] { return session::SymbolListStore::shared().symbols(); });
            watch.start();
            break;
        }
        case StartupStep::enableTestMode:
            session::TestModeStore::shared().setEnabled(true);
            break;
    }
}

bool ApplicationStartupSteps::seedingDue() {
    // Seeding stays due until the flag stored under this key reads true.
    return !platform::DefaultsStore::standard().boolValue(marketdata::bundledCandleSeedKey);
}

void ApplicationStartupSteps::seedCandleCache(const SeedProgress& progress) {
    (void)marketdata::seedBundledCandlesIfNeeded(progress);
}

void ApplicationStartupSteps::wireStores() {
    // The manager gets two callbacks, the watchlist's first and the settings' second. Each looks
    // its store up when it is called.
    settings::UserDefaultsManager::shared().setReloadHooks(
        [] { session::SymbolListStore::shared().reload(); },
        [] { settings::TradingSettingsStore::shared().reloadFromDefaults(); });

    settings::CapitalSources sources;
    // Builds a fresh snapshot at each call, so the capital figures work from the current settings
    // without holding the settings store themselves.
    sources.settings = [] {
        const auto& s = settings::TradingSettingsStore::shared();
        settings::CapitalSettings c;
        c.holdUntilProfit = s.holdUntilProfit();
        c.holdExpiryMonths = s.holdExpiryMonths();
        // The period is reduced to yes or no: each value other than off counts as set.
        c.compoundingPeriodSet =
            s.backtestCompoundingPeriod() != settings::BacktestCompoundingPeriod::off;
        c.tradeNotionalUSD = s.tradeNotionalUSD();
        c.scaleInStepPercent = s.scaleInStepPercent();
        c.capitalLimitEnabled = s.capitalLimitEnabled();
        c.restrictToBrokerCashEnabled = s.restrictToBrokerCashEnabled();
        c.capitalLimitUSD = s.capitalLimitUSD();
        return c;
    };
    auto& deployed = session::DeployedCapitalStore::shared();
    // The store is fetched outside the lambda, so it exists once the wiring is done; the lambda
    // then asks it for the current total.
    sources.totalDeployed = [&deployed] { return deployed.totalDeployed(); };
    // This product has no broker: no cash snapshot ever limits the cap.
    sources.brokerCash = [] { return std::optional<settings::BrokerCash>(); };
    settings::installCapitalSources(std::move(sources));

    (void)marketdata::LiveCandleMemoryCache::shared();
}

void ApplicationStartupSteps::wireRunAll() {
    // The coordinator is fetched first because the services receive it and the predicate below
    // keeps a reference to it; it must outlive that predicate.
    auto& coordinator = runall::BacktestRunAllCoordinator::shared();
    runall::installRunAllRunLogSink(std::make_shared<runall::RunAllRunLogWriterSink>());
    engine::installRunAllServices(std::make_shared<runall::EngineRunAllServices>(
        coordinator, runall::EngineRunAllServices::sharedRunLogWriter()));

    auto& activity = session::SessionActivityStore::shared();
    // Lets the activity store ask whether a run is under way at the moment of the question,
    // without knowing the coordinator.
    activity.setRunAllRunningPredicate([&coordinator] { return coordinator.isRunning(); });
    // A live file set aside while the store was made is told beside a set-aside settings file.
    if (const auto& aside = activity.liveFileSetAside())
        settings::SettingsSaveStatus::shared().setActivitySetAside(*aside);
    capital::installActivityStoreClearHooks(activity);
}

}  // namespace quillex::app
