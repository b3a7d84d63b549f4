// The start-up routine over the application's own services, in a temporary profile with an
// in-memory keyring, under an application object named "Other": what every step installs and
// what the wiring after steps 12 and 16 connects. One process-wide start-up per program, so
// the checks share one run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "app/ApplicationStartupSteps.h"
#include "app/StartupSequence.h"
#include "app/StartupState.h"
#include "capital/BacktestPositionRegistry.h"
#include "capital/PreparedEquityCurve.h"
#include "marketdata/AlpacaCandleProvider.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/CandleProvider.h"
#include "marketdata/ShippedCandleSeeding.h"
#include "platform/AppFolder.h"
#include "platform/DefaultsStore.h"
#include "platform/FolderKeyValueStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/BacktestRunLogWriter.h"
#include "session/SessionActivityStore.h"
#include "session/SymbolListStore.h"
#include "session/TestModeStore.h"
#include "settings/KeepAwakeGuard.h"
#include "settings/ProductIdentity.h"
#include "settings/SecretsVault.h"
#include "settings/TradingSettingsStore.h"
#include "settings/UserDefaultsManager.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/fakes/MemorySecretStore.h"

namespace app = quillex::app;
namespace settings = quillex::settings;
namespace session = quillex::session;
namespace marketdata = quillex::marketdata;
using quillex::platform::DefaultsStore;
using quillex::testing::waitUntil;

namespace {

// The profile and the run, made once for the whole program.
class StartedApplication : public ::testing::Environment {
public:
    // Google Test runs this once ahead of the first test, and a fatal failure here, such as
    // start-up not finishing in time, keeps the tests from running at all.
    void SetUp() override {
        // Set to a name unlike the product's, so that the "Quillex" expected later cannot have
        // been taken from the application object.
        QCoreApplication::setApplicationName(QStringLiteral("Other"));
        // The temporary home comes before the standard defaults are dropped and fetched again, so
        // that the store start-up reads belongs to this profile.
        home_ = std::make_unique<quillex::testing::ScopedXdgHome>();
        DefaultsStore::resetStandardForTesting();
        auto& defaults = DefaultsStore::standard();
        // Seeding has its own tests; the cloud store is a folder the test writes into.
        defaults.set(marketdata::bundledCandleSeedKey, true);
        cloudFolder = home_->root() / "cloud";
        // The folder has to be in the defaults before start-up, because the cloud test later opens
        // a second store on the same path and expects the manager to see what it wrote.
        defaults.set(settings::UserDefaultsManager::kCloudFolderKey, cloudFolder.string());
        settings::SecretsVault::setSharedStore(keyring);
        // Switched off beforehand, so that finding it on afterwards proves start-up turned it on.
        session::TestModeStore::shared().setEnabled(false);

        // The call hands over the steps and the shared state; the end of the run is read from that
        // state, which is why a wait follows.
        app::runStartupSequence(std::make_shared<app::ApplicationStartupSteps>(),
                                app::StartupState::shared(), {});
        ASSERT_TRUE(waitUntil([] { return app::StartupState::shared().finished(); }, 20000));
    }

    std::shared_ptr<quillex::platform::MemorySecretStore> keyring =
        std::make_shared<quillex::platform::MemorySecretStore>();
    std::filesystem::path cloudFolder;

private:
    // Held as a member so that the temporary home outlives SetUp and is still there while the
    // tests read paths below it.
    std::unique_ptr<quillex::testing::ScopedXdgHome> home_;
};

// A borrowed pointer through which tests reach the cloud folder; the framework owns the object
// once it is registered.
StartedApplication* gStarted = nullptr;

TEST(ApplicationStartup, PinsTheNamesTheAccountModeAndTestMode) {
    EXPECT_EQ(settings::flavourName(), "Quillex");
    EXPECT_EQ(settings::appFolderName(), "Quillex");
    EXPECT_TRUE(settings::isQuillexApp());
    EXPECT_EQ(settings::accountMode(), "Alpaca SIP (historical)");
    const auto runLogs = settings::appSupportDirectory("RunLogs");
    ASSERT_TRUE(runLogs);
    EXPECT_EQ(runLogs->parent_path().filename(), "Quillex");
    // The whole path is compared as well, for example data home, then "Quillex", then "RunLogs",
    // so an extra level in between would show.
    EXPECT_EQ(*runLogs, *quillex::platform::xdgDataHome() / "Quillex" / "RunLogs");
    EXPECT_TRUE(session::TestModeStore::shared().isEnabled()) << "false before start-up";
}

TEST(ApplicationStartup, InstallsTheThreeHooks) {
    EXPECT_EQ(marketdata::tickerDisplayNameLookup()("aapl"), "Apple Inc.");
    // Each card gets its own Alpaca provider.
    auto first = marketdata::candleProviderFactory()("AAPL", "5m");
    auto second = marketdata::candleProviderFactory()("MSFT", "5m");
    EXPECT_NE(std::dynamic_pointer_cast<marketdata::AlpacaCandleProvider>(first), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<marketdata::AlpacaCandleProvider>(second), nullptr);
    EXPECT_NE(first, second);
    EXPECT_FALSE(marketdata::alpacaCredentialsGetter()()) << "no keys stored";
    // Turns the callback of a save into a plain result. If the wait times out, the && stops before
    // the empty optional is read.
    auto save = [](const char* key, const char* secret) {
        std::optional<bool> saved;
        marketdata::AlpacaCredentialsStore::shared().save(
            key, secret, [&](const auto& result) { saved = result.ok(); });
        return waitUntil([&] { return saved.has_value(); }) && *saved;
    };
    ASSERT_TRUE(save("key", "secret"));
    EXPECT_EQ(marketdata::alpacaCredentialsGetter()(),
              (marketdata::AlpacaKeyPair{"key", "secret"}));
    // Stores an empty pair again, since the credentials store is shared by the whole program and
    // the other tests start without keys.
    ASSERT_TRUE(save("", ""));
}

TEST(ApplicationStartup, ACloudMergeReloadsTheWatchlistAndTheSettings) {
    quillex::platform::FolderKeyValueStore cloud(gStarted->cloudFolder);
    // Read as seconds since 1970 this lies near the end of the 21st century, so the cloud's stamps
    // are newer than those of the local values and the merge takes the cloud's side.
    const double future = 4.0e9;
    cloud.set("watchlist_symbols", nlohmann::json::array({"ZZZ", "QQQ"}));
    cloud.set("trading_backtestMonths", 36);
    cloud.set(settings::UserDefaultsManager::kManifestKey,
              {{"watchlist_symbols", future}, {"trading_backtestMonths", future}});
    ASSERT_TRUE(cloud.synchronize());

    settings::UserDefaultsManager::shared().mergeCloudChanges();
    EXPECT_EQ(session::SymbolListStore::shared().symbols(),
              (std::vector<std::string>{"ZZZ", "QQQ"}));
    EXPECT_EQ(settings::TradingSettingsStore::shared().backtestMonths(), 36);
}

TEST(ApplicationStartup, RunAllHoldsTheMachineAwakeAndDefersMerges) {
    auto& coordinator = quillex::runall::BacktestRunAllCoordinator::shared();
    auto& manager = settings::UserDefaultsManager::shared();
    coordinator.start({"NOCACHE"}, 12);
    // The run must be on as soon as start returns, otherwise the two checks below would look at a
    // state that had already passed.
    ASSERT_TRUE(coordinator.isRunning());
    EXPECT_TRUE(settings::KeepAwakeGuard::shared().activityReasons().count("backtest"));
    EXPECT_TRUE(manager.mergesDeferred());
    EXPECT_TRUE(waitUntil([&] { return !coordinator.isRunning(); }, 30000));
    EXPECT_FALSE(settings::KeepAwakeGuard::shared().activityReasons().count("backtest"));
    EXPECT_FALSE(manager.mergesDeferred());
    // The run's log is written on its queue; its completion comes back to this thread.
    quillex::runall::BacktestRunLogWriter::shared().waitUntilIdle();
    QCoreApplication::processEvents();
}

TEST(ApplicationStartup, ResetBacktestEmptiesThePositionRegistryAndTheCurveCache) {
    auto& registry = quillex::capital::BacktestPositionRegistry::shared();
    registry.put("AAPL|5m|7|long|1", {100, 1000, 1000});
    quillex::capital::preparedEquityCurveCacheStore("curve",
                                                    quillex::capital::PreparedEquityCurve{});
    // Both entries are confirmed present first; without this the emptiness checked after the reset
    // would prove nothing.
    ASSERT_TRUE(registry.entry("AAPL|5m|7|long|1"));
    ASSERT_TRUE(quillex::capital::preparedEquityCurveCacheLookup("curve"));

    session::SessionActivityStore::shared().resetBacktest();
    // The two clearings may reach their stores after resetBacktest returns, so the test polls
    // until both lookups come back empty.
    EXPECT_TRUE(waitUntil([&] {
        return !registry.entry("AAPL|5m|7|long|1") &&
               !quillex::capital::preparedEquityCurveCacheLookup("curve");
    }));
}

}  // namespace

// Registered before main runs the tests.
static const bool kRegistered = [] {
    // Runs during static initialization. The object is not deleted here because the framework
    // takes ownership of a registered environment.
    gStarted = new StartedApplication;
    ::testing::AddGlobalTestEnvironment(gStarted);
    return true;
}();
