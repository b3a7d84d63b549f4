// Two computers sharing one synced folder converge: each flush reaches the other through
// the file watcher, the other merges and reloads its stores once per merge.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "platform/FolderKeyValueStore.h"
#include "settings/UserDefaultsManager.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"

using namespace std::chrono_literals;
using quillex::platform::DefaultsStore;
using quillex::platform::DefaultsValue;
using quillex::platform::FakeClock;
using quillex::platform::FolderKeyValueStore;
using quillex::settings::UserDefaultsManager;
using quillex::testing::TempDir;
using quillex::testing::waitUntil;

namespace {
struct Computer {
    Computer(const std::filesystem::path& home, const std::filesystem::path& synced,
             FakeClock& clock)
        : local(home / "defaults.json"), cloud(synced), manager(local, &cloud, &clock) {
        manager.setReloadHooks([this] { ++watchlistReloads; }, [this] { ++settingsReloads; });
    }
    DefaultsStore local;
    FolderKeyValueStore cloud;
    UserDefaultsManager manager;
    int settingsReloads = 0;
    int watchlistReloads = 0;
};
}  // namespace

TEST(CloudFolderSync, TwoComputersConverge) {
    TempDir homeA, homeB, synced;
    FakeClock clock;
    Computer a(homeA.path(), synced.path(), clock);
    Computer b(homeB.path(), synced.path(), clock);
    a.manager.mergeCloudChanges();
    b.manager.mergeCloudChanges();

    // A edits two settings in a burst; one flush carries both to B.
    a.manager.set("trading_tradeNotionalUSD", 2500);
    clock.advance(100ms);
    a.manager.set("trading_allowShorts", true);
    clock.advance(350ms);
    ASSERT_TRUE(
        waitUntil([&] { return b.local.object("trading_allowShorts") == DefaultsValue(true); }));
    EXPECT_EQ(b.local.object("trading_tradeNotionalUSD"), DefaultsValue(2500));
    EXPECT_EQ(b.settingsReloads, 1);
    EXPECT_EQ(b.watchlistReloads, 0);

    // B edits the watchlist; A receives it and reloads only the watchlist.
    clock.advance(10s);
    b.manager.set("watchlist_symbols", DefaultsValue({"AAPL", "NVDA"}));
    clock.advance(350ms);
    ASSERT_TRUE(waitUntil([&] { return a.local.object("watchlist_symbols").has_value(); }));
    EXPECT_EQ(a.local.stringList("watchlist_symbols"), (std::vector<std::string>{"AAPL", "NVDA"}));
    EXPECT_EQ(a.watchlistReloads, 1);
    EXPECT_EQ(a.settingsReloads, 0);

    // Both change the same setting; the later change wins on both computers.
    clock.advance(10s);
    a.manager.set("trading_tradeNotionalUSD", 3000);
    clock.advance(1s);
    b.manager.set("trading_tradeNotionalUSD", 4000);
    clock.advance(350ms);
    ASSERT_TRUE(waitUntil([&] {
        return a.local.object("trading_tradeNotionalUSD") == DefaultsValue(4000) &&
               b.local.object("trading_tradeNotionalUSD") == DefaultsValue(4000);
    }));
    QTest::qWait(200);  // let any late file events settle
    EXPECT_EQ(a.manager.localManifest(), b.manager.localManifest());
    EXPECT_FALSE(a.manager.pendingCloudFlush());
    EXPECT_FALSE(b.manager.pendingCloudFlush());
    EXPECT_EQ(b.settingsReloads, 1);  // B's own writes never reload B
}
