// The mirrored defaults: stamping, the debounced flush, the key-by-key merge, pruning and
// the quota, and the two ways the cloud could lose another computer's newer change.
#include <gtest/gtest.h>

#include <chrono>

#include "settings/UserDefaultsManager.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/FakeCloudKeyValueStore.h"

using namespace std::chrono_literals;
using quillex::platform::DefaultsStore;
using quillex::platform::DefaultsValue;
using quillex::platform::FakeClock;
using quillex::settings::Manifest;
using quillex::settings::UserDefaultsManager;
using quillex::testing::FakeCloudKeyValueStore;

namespace {
// The manifest sits under the same key in the local store and in the cloud, so one constant serves
// both sides.
constexpr const char* kManifest = UserDefaultsManager::kManifestKey;
// Stamps are seconds held as doubles, so advancing the clock by 2s makes the next stamp kNow + 2
// and by 200ms makes it kNow + 0.2.
constexpr double kNow = 1'700'000'000.0;  // FakeClock's start

// Starts from object() rather than a default value, so an empty Manifest is still stored as an
// object with no entries.
DefaultsValue manifestOf(const Manifest& m) {
    DefaultsValue v = DefaultsValue::object();
    for (const auto& [k, s] : m) v[k] = s;
    return v;
}

// Returns nothing for a key without an entry, which keeps "no stamp" apart from a stamp of 0.
std::optional<double> stampIn(const Manifest& m, const std::string& key) {
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

// One computer: in-memory defaults, a fake cloud, a fake clock, counted reloads.
struct Machine {
    DefaultsStore local{""};
    FakeCloudKeyValueStore cloud;
    FakeClock clock;
    int settingsReloads = 0;
    int watchlistReloads = 0;
    // Declared last so that it is destroyed first: the manager is given the cloud, the clock and
    // hooks that write to the counters, and those must outlive it.
    std::unique_ptr<UserDefaultsManager> manager;

    // Separate from construction because creating the manager already acts on the stores: it folds
    // legacy stamps and prunes the cloud. Tests that need earlier state must seed local and cloud
    // before calling this.
    void start(bool withCloud = true) {
        manager =
            std::make_unique<UserDefaultsManager>(local, withCloud ? &cloud : nullptr, &clock);
        // The watchlist hook comes first and the settings hook second; swapping them would still
        // compile and would swap the counts. Both capture this, so a Machine must stay in place
        // once started.
        manager->setReloadHooks([this] { ++watchlistReloads; }, [this] { ++settingsReloads; });
    }
    // Goes through readManifest, so a missing or malformed manifest compares as empty instead of
    // failing.
    Manifest localManifest() const {
        return UserDefaultsManager::readManifest(local.object(kManifest));
    }
    Manifest cloudManifest() const {
        return UserDefaultsManager::readManifest(cloud.object(kManifest));
    }
};
}  // namespace

// A key is synced if it starts with "trading_" or is exactly "watchlist_symbols". The rows that
// get no stamp probe the edges: "trading_" in the middle of a key does not count, nor does a
// longer key that begins with the watchlist key.
TEST(UserDefaultsManager, StampsOnlySyncedKeysAndWorksLocallyWithoutCloud) {
    Machine m;
    m.start(/*withCloud=*/false);
    ASSERT_FALSE(m.manager->cloudEnabled());
    struct Row {
        const char* key;
        bool stamped;
    };
    const Row rows[] = {
        {"trading_allowShorts", true},       {"watchlist_symbols", true},
        {"__udm_modified_trading_x", false}, {"dashboard_showActivityPane", false},
        {"phoneAlerts.isEnabled", false},    {"watchlist_symbolsX", false},
    };
    // The rows share one machine and the clock stands still, so each stamped row must read exactly
    // kNow while the manifest grows from row to row.
    for (const auto& row : rows) {
        m.manager->set(row.key, true);
        EXPECT_EQ(m.local.object(row.key), DefaultsValue(true)) << row.key;
        EXPECT_EQ(stampIn(m.localManifest(), row.key).has_value(), row.stamped) << row.key;
        if (row.stamped) {
            EXPECT_EQ(*stampIn(m.localManifest(), row.key), kNow) << row.key;
        }
    }
    // Writing the manifest itself stores it as given, unstamped.
    m.manager->set(kManifest, manifestOf({{"trading_a", 7.0}}));
    // The stamps gathered in the loop are gone: a write to the manifest key replaces the whole
    // object and merges nothing.
    EXPECT_EQ(m.localManifest(), (Manifest{{"trading_a", 7.0}}));
    m.manager->set(kManifest, nullptr);
    EXPECT_FALSE(m.local.contains(kManifest));
    m.manager->set(kManifest, manifestOf({{"trading_a", 7.0}}));
    // Null removes the value, and the removal is stamped like any change.
    m.clock.advance(2s);
    // At this point trading_a has a stamp of 7 but no stored value, so removing a key that is
    // already absent still moves its stamp, here to kNow + 2.
    m.manager->set("trading_a", nullptr);
    EXPECT_FALSE(m.local.contains("trading_a"));
    EXPECT_EQ(*stampIn(m.localManifest(), "trading_a"), kNow + 2);
    // Without a cloud store the owed flush stays owed and nothing else happens.
    EXPECT_TRUE(m.manager->pendingCloudFlush());
    m.clock.advance(1s);
    EXPECT_TRUE(m.manager->pendingCloudFlush());
    // The fake cloud exists but was not handed to the manager. Both counts start at zero and can
    // only grow, so a zero sum means neither a write nor a sync took place.
    EXPECT_EQ(m.cloud.writeCalls() + m.cloud.syncCalls, 0);
}

// Each write restarts the 350 ms wait. The writes fall at 0, 100 and 200 ms, so the flush is due
// at 550 ms, not at 350 ms.
TEST(UserDefaultsManager, ABurstOfWritesGivesOneFlushAfterTheLastWrite) {
    Machine m;
    m.start();
    m.manager->set("trading_tradeNotionalUSD", 1000);
    m.clock.advance(100ms);
    m.manager->set("trading_tradeNotionalUSD", 1100);
    m.clock.advance(100ms);
    m.manager->set("trading_tradeNotionalUSD", 1200);
    // This reaches 549 ms, one short of the deadline. A timer left over from the first or second
    // write would have fired at 350 or 450 ms and shown up in syncCalls.
    m.clock.advance(349ms);
    EXPECT_EQ(m.cloud.syncCalls, 0);
    EXPECT_TRUE(m.manager->pendingCloudFlush());
    m.clock.advance(1ms);
    EXPECT_EQ(m.cloud.syncCalls, 1);
    EXPECT_FALSE(m.manager->pendingCloudFlush());
    EXPECT_EQ(m.cloud.object("trading_tradeNotionalUSD"), DefaultsValue(1200));
    // The stamp is the time of the last write, 200 ms in, and not the time of the flush at 550 ms.
    // Stamping at the flush would make a change look newer than it is when computers are compared.
    EXPECT_EQ(m.cloudManifest(), (Manifest{{"trading_tradeNotionalUSD", kNow + 0.2}}));
    m.clock.advance(5s);
    EXPECT_EQ(m.cloud.syncCalls, 1);
    // No timer may be left behind by the two waits that were restarted.
    EXPECT_EQ(m.clock.pendingTimers(), 0u);
}

TEST(UserDefaultsManager, BulkWritesShareOneStampAndOneFlush) {
    Machine m;
    m.start();
    m.clock.advance(3s);
    // Moves off the start time so that the shared stamp, kNow + 3, can be told from a time taken
    // when the manager was created.
    m.manager->setValues(
        {{"trading_a", 1}, {"trading_b", "x"}, {"watchlist_symbols", {"AAPL"}}, {"other", 2}});
    // The key "other" is missing here because it is not synced; for the same reason the flush
    // below leaves it out of the cloud.
    EXPECT_EQ(m.localManifest(), (Manifest{{"trading_a", kNow + 3},
                                           {"trading_b", kNow + 3},
                                           {"watchlist_symbols", kNow + 3}}));
    m.clock.advance(350ms);
    EXPECT_EQ(m.cloud.syncCalls, 1);
    EXPECT_EQ(m.cloud.object("watchlist_symbols"), DefaultsValue({"AAPL"}));
    EXPECT_FALSE(m.cloud.object("other").has_value());
    // An empty bulk write still schedules a flush.
    m.manager->setValues({});
    EXPECT_TRUE(m.manager->pendingCloudFlush());
    m.clock.advance(350ms);
    // The second flush has no new values to carry, yet it still synchronizes.
    EXPECT_EQ(m.cloud.syncCalls, 2);
}

// The higher stamp wins. On a tie with different values the local one stays and is stamped with
// the merge time, so that other computers see a clear winner. A key with no stamp on either side
// is stamped now, whichever side had the value.
TEST(UserDefaultsManager, MergeDecidesKeyByKey) {
    // L / C: local and cloud stamps (nothing = no manifest entry). "now" = the clock's time.
    constexpr double now = -1;
    // The -1 for "now" cannot clash with a real stamp in the table. reportedChanged means the
    // settings hook ran, which also happens on a tie where the local value is kept; flushOwed
    // means the merge left something to send up.
    struct Row {
        const char* name;
        std::optional<double> l, c;
        std::optional<DefaultsValue> localValue, cloudValue;
        std::optional<DefaultsValue> expectedValue;
        std::optional<double> expectedStamp;
        bool reportedChanged;
        bool flushOwed;
    };
    // Take "cloud newer": 200 beats 100, so "b" replaces "a", the local stamp becomes 200 and
    // nothing is owed to the cloud. With the cloud value missing, the same stamps change nothing:
    // "a" stays at 100, because a newer stamp without a value is not taken as a removal.
    const Row rows[] = {
        {"local newer", 200, 100, "a", "b", "a", 200, false, true},
        {"local newer, same value", 200, 100, "a", "a", "a", 200, false, false},
        {"cloud newer", 100, 200, "a", "b", "b", 200, true, false},
        {"cloud newer, cloud value missing", 100, 200, "a", std::nullopt, "a", 100, false, false},
        {"cloud newer, no local value", std::nullopt, 200, std::nullopt, "b", "b", 200, true,
         false},
        {"equal stamps, different values", 150, 150, "a", "b", "a", now, true, true},
        {"equal stamps, equal values", 150, 150, "a", "a", "a", 150, false, false},
        {"equal stamps, local value missing", 150, 150, std::nullopt, "b", std::nullopt, 150, false,
         false},
        {"unstamped, equal values", std::nullopt, std::nullopt, "a", "a", "a", now, false, false},
        {"unstamped, only cloud", std::nullopt, std::nullopt, std::nullopt, "b", "b", now, true,
         false},
        {"unstamped, only local", std::nullopt, std::nullopt, "a", std::nullopt, "a", now, false,
         true},
        {"unstamped, different values", std::nullopt, std::nullopt, "a", "b", "a", now, true, true},
        {"integer 5 against float 5.0", 150, 150, 5, 5.0, 5, 150, false, false},
        {"true against 1", 150, 150, true, 1, true, now, true, true},
    };
    const std::string key = "trading_holdExpiryMonths";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        // Seeds the store directly. Going through the manager's set would stamp the key with the
        // current time and spoil the rows that need an old stamp or none.
        if (row.localValue) m.local.set(key, *row.localValue);
        if (row.l) m.local.set(kManifest, manifestOf({{key, *row.l}}));
        if (row.cloudValue) m.cloud.putExternally(key, *row.cloudValue);
        if (row.c) m.cloud.putExternally(kManifest, manifestOf({{key, *row.c}}));
        m.start();
        // Separates the merge time from the creation time. A row expecting "now" must get kNow +
        // 10, which also shows that creating the manager does not merge by itself.
        m.clock.advance(10s);
        m.manager->mergeCloudChanges();

        EXPECT_EQ(m.local.object(key), row.expectedValue);
        // Needed because 5 and 5.0 may compare equal: the check above could pass even if the merge
        // had replaced the integer with the cloud's float.
        if (row.expectedValue && row.expectedValue->is_number_integer()) {
            EXPECT_TRUE(m.local.object(key)->is_number_integer());  // the merge never converts
        }
        // Turns the -1 marker into the real merge time. A missing stamp becomes 0 on both sides of
        // the comparison, and no row uses 0 as a stamp.
        const double expectedStamp =
            row.expectedStamp == now ? kNow + 10 : row.expectedStamp.value_or(0);
        EXPECT_EQ(stampIn(m.localManifest(), key).value_or(0), expectedStamp);
        EXPECT_EQ(m.settingsReloads, row.reportedChanged ? 1 : 0);
        // The key in this table belongs to the settings, so the watchlist must not reload in any
        // row.
        EXPECT_EQ(m.watchlistReloads, 0);
        EXPECT_EQ(m.manager->pendingCloudFlush(), row.flushOwed);
        if (row.flushOwed) {
            // The flush carries the local value up with its stamp.
            m.clock.advance(350ms);
            EXPECT_EQ(m.cloud.object(key), m.local.object(key));
            EXPECT_EQ(stampIn(m.cloudManifest(), key), stampIn(m.localManifest(), key));
        }
    }
}

// The merge depends on this comparison to tell a real conflict from two copies of one value.
// Numbers compare by value across integer and float, Booleans equal only Booleans, arrays compare
// in order, and absent equals only absent.
TEST(UserDefaultsManager, ValueEquality) {
    struct Row {
        std::optional<DefaultsValue> a, b;
        bool equal;
    };
    // In the large-number row the two integers differ by one, but 9,007,199,254,740,993 has no
    // exact double and rounds to the other value. Integers must therefore be compared as integers,
    // even when one is signed and the other unsigned.
    const Row rows[] = {
        {std::nullopt, std::nullopt, true},
        {std::nullopt, "a", false},
        {5, 5.0, true},
        {5, 5.5, false},
        {DefaultsValue(std::uint64_t{5}), DefaultsValue(std::int64_t{5}), true},
        {DefaultsValue(std::uint64_t{9'007'199'254'740'993ULL}),
         DefaultsValue(std::int64_t{9'007'199'254'740'992}),
         false},  // beyond 2^53 a float compare would call these equal
        {true, true, true},
        {true, 1, false},  // a Boolean is not a number in the typed store
        {false, 0, false},
        {"5", 5, false},
        {"abc", "abc", true},
        {DefaultsValue({"AAPL", "MSFT"}), DefaultsValue({"AAPL", "MSFT"}), true},
        {DefaultsValue({"AAPL", "MSFT"}), DefaultsValue({"MSFT", "AAPL"}), false},
        {DefaultsValue({"AAPL"}), DefaultsValue({"AAPL", "MSFT"}), false},
        {DefaultsValue({5, 7, 101}), DefaultsValue({5, 7, 101}), true},
        {DefaultsValue({5, 7}), DefaultsValue({5, 8}), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(UserDefaultsManager::plistValuesEqual(row.a, row.b), row.equal)
            << (row.a ? row.a->dump() : "absent") << " vs " << (row.b ? row.b->dump() : "absent");
        // Swapping the sides must give the same answer, or two computers could disagree on whether
        // their values conflict.
        EXPECT_EQ(UserDefaultsManager::plistValuesEqual(row.b, row.a), row.equal);
    }
}

// One bad entry empties the whole result: the good stamp for trading_a is dropped along with the
// text "2". A Boolean counts as bad too, while integers are accepted and read as doubles.
TEST(UserDefaultsManager, ManifestThatIsNotAllNumbersReadsEmpty) {
    EXPECT_TRUE(UserDefaultsManager::readManifest(std::nullopt).empty());
    EXPECT_TRUE(UserDefaultsManager::readManifest(DefaultsValue("x")).empty());
    EXPECT_TRUE(
        UserDefaultsManager::readManifest(DefaultsValue({{"trading_a", 1}, {"trading_b", "2"}}))
            .empty());
    EXPECT_TRUE(UserDefaultsManager::readManifest(DefaultsValue({{"trading_a", true}})).empty());
    EXPECT_EQ(
        UserDefaultsManager::readManifest(DefaultsValue({{"trading_a", 1}, {"trading_b", 2.5}})),
        (Manifest{{"trading_a", 1.0}, {"trading_b", 2.5}}));
}

// A legacy key is the prefix "__udm_modified_" followed by the key it stamps. If that base key is
// synced and has no manifest entry, a number moves into the manifest and anything else is
// discarded; the legacy key is removed in both cases.
TEST(UserDefaultsManager, LegacyStampsFoldIntoTheManifestAtCreation) {
    Machine m;
    m.local.set("__udm_modified_trading_allowShorts", 123.0);
    m.local.set("__udm_modified_trading_widenStopLoss", "not a number");
    m.local.set("__udm_modified_trading_minimumHold", 50.0);  // the manifest knows better
    m.local.set("__udm_modified_watchlist_symbols", 77);
    m.local.set("__udm_modified_other", 9.0);  // not a synced base: left alone
    m.local.set(kManifest, manifestOf({{"trading_minimumHold", 400}}));
    // Runs without a cloud, so the folding depends on the local store alone.
    m.start(/*withCloud=*/false);
    // The existing 400 for trading_minimumHold stands against the legacy 50, and the integer 77 is
    // folded just like the double 123.0.
    EXPECT_EQ(m.localManifest(), (Manifest{{"trading_allowShorts", 123.0},
                                           {"trading_minimumHold", 400},
                                           {"watchlist_symbols", 77}}));
    EXPECT_FALSE(m.local.contains("__udm_modified_trading_allowShorts"));
    EXPECT_FALSE(m.local.contains("__udm_modified_trading_widenStopLoss"));
    EXPECT_FALSE(m.local.contains("__udm_modified_watchlist_symbols"));
    // The legacy key stays in the store when the manifest already has an entry for its base.
    EXPECT_TRUE(m.local.contains("__udm_modified_trading_minimumHold"));
    EXPECT_TRUE(m.local.contains("__udm_modified_other"));
}

// Five keys go in and three stay. Keys are judged by the same rule that decides stamping, so a
// "trading_" key this computer has not set itself is kept for the others.
TEST(UserDefaultsManager, CloudKeepsOnlySyncedKeysAndTheManifest) {
    Machine m;
    m.cloud.putExternally("trading_fromAnotherVersion", 1);
    m.cloud.putExternally("watchlist_symbols", DefaultsValue({"AAPL"}));
    m.cloud.putExternally(kManifest, manifestOf({}));
    m.cloud.putExternally("__udm_modified_trading_allowShorts", 5.0);
    m.cloud.putExternally("dashboard_showActivityPane", true);
    m.start();
    EXPECT_EQ(m.cloud.keyCount(), 3u);
    EXPECT_TRUE(m.cloud.object("trading_fromAnotherVersion").has_value());
    // This sync comes from the pruning: a manager started on an empty cloud makes none until its
    // first flush.
    EXPECT_EQ(m.cloud.syncCalls, 1);
    // A stray key arriving later goes at the next merge.
    m.cloud.putExternally("splitwatch_alerted", true);
    m.cloud.notifyExternalChange();
    EXPECT_FALSE(m.cloud.object("splitwatch_alerted").has_value());
    EXPECT_EQ(m.cloud.keyCount(), 3u);
}

// The cloud is filled after the start, so the manager learns of it only through the notice. 1001
// keys count as too many and 999 do not; exactly 1000 is not tested here.
TEST(UserDefaultsManager, AFullCloudStopsMergesAndFlushesUntilKeysAreFreed) {
    Machine m;
    m.start();
    for (int i = 0; i < 999; ++i) m.cloud.putExternally("trading_k" + std::to_string(i), i);
    m.cloud.putExternally("trading_allowShorts", true);
    // The stamp lies ahead of the clock and the local store has none, so a merge would surely take
    // this value. Its absence below is therefore proof that no merge ran.
    m.cloud.putExternally(kManifest, manifestOf({{"trading_allowShorts", kNow + 100}}));
    ASSERT_EQ(m.cloud.keyCount(), 1001u);
    m.cloud.notifyExternalChange();
    EXPECT_TRUE(m.manager->cloudQuotaExceeded());
    EXPECT_FALSE(m.local.contains("trading_allowShorts"));  // no merge ran
    EXPECT_EQ(m.settingsReloads, 0);

    const int writesBefore = m.cloud.writeCalls();
    const int syncsBefore = m.cloud.syncCalls;
    m.manager->set("trading_tradeNotionalUSD", 1600);
    // Well past the 350 ms wait, so the flush has had its chance to run; it must leave the cloud
    // untouched and stay owed, or the local change would be lost.
    m.clock.advance(1s);
    EXPECT_EQ(m.cloud.writeCalls(), writesBefore);
    EXPECT_EQ(m.cloud.syncCalls, syncsBefore);
    EXPECT_TRUE(m.manager->pendingCloudFlush());

    // Another computer frees keys: the next notice clears the flag and merges.
    m.cloud.values.erase("trading_k0");
    // Erases straight from the fake's map, bringing 1001 keys down to 999 without the manager
    // noticing until the notice below.
    m.cloud.values.erase("trading_k1");
    m.cloud.notifyExternalChange();
    EXPECT_FALSE(m.manager->cloudQuotaExceeded());
    EXPECT_EQ(m.local.object("trading_allowShorts"), DefaultsValue(true));
    // The merge also takes in the 997 numbered keys that remain, yet the settings reload once.
    EXPECT_EQ(m.settingsReloads, 1);
}

// No change notice is sent here, so the full cloud can come to light only through the flush. The
// failed synchronize makes the manager count the keys and set the flag.
TEST(UserDefaultsManager, FailedSynchronizeRecountsTheQuota) {
    Machine m;
    m.start();
    for (int i = 0; i < 1000; ++i) m.cloud.putExternally("trading_k" + std::to_string(i), i);
    m.cloud.syncSucceeds = false;
    m.manager->set("trading_a", 1);
    m.clock.advance(350ms);
    EXPECT_TRUE(m.manager->cloudQuotaExceeded());
}

TEST(UserDefaultsManager, ReloadsRunOncePerMergeForEachStore) {
    Machine m;
    m.start();
    m.cloud.putExternally("trading_a", 1);
    m.cloud.putExternally("trading_b", 2);
    m.cloud.putExternally("trading_c", 3);
    m.cloud.putExternally("watchlist_symbols", DefaultsValue({"NVDA"}));
    m.cloud.putExternally(
        kManifest,
        manifestOf(
            {{"trading_a", 5}, {"trading_b", 5}, {"trading_c", 5}, {"watchlist_symbols", 5}}));
    // Four keys arrive with stamps and none exists locally, so all four are taken. The three
    // settings keys share a single reload.
    m.cloud.notifyExternalChange();
    EXPECT_EQ(m.settingsReloads, 1);
    EXPECT_EQ(m.watchlistReloads, 1);
    EXPECT_EQ(m.local.stringList("watchlist_symbols"), (std::vector<std::string>{"NVDA"}));

    // Nothing new: no reload, no cloud manifest write.
    const int writes = m.cloud.writeCalls();
    // Both sides now hold the same values with stamp 5, so this pass has nothing to decide.
    // Writing the cloud anyway would wake the other computers for no reason.
    m.manager->mergeCloudChanges();
    EXPECT_EQ(m.settingsReloads, 1);
    EXPECT_EQ(m.watchlistReloads, 1);
    EXPECT_EQ(m.cloud.writeCalls(), writes);

    // Only the watchlist changes: only the watchlist reloads.
    m.cloud.putExternally("watchlist_symbols", DefaultsValue({"NVDA", "AMD"}));
    // This replaces the whole manifest, so the unchanged settings stamps are repeated at 5. Only
    // the watchlist moves, from 5 to 9, and 9 beats the local 5.
    m.cloud.putExternally(
        kManifest,
        manifestOf(
            {{"trading_a", 5}, {"trading_b", 5}, {"trading_c", 5}, {"watchlist_symbols", 9}}));
    m.cloud.notifyExternalChange();
    EXPECT_EQ(m.settingsReloads, 1);
    EXPECT_EQ(m.watchlistReloads, 2);
}

// While merges are deferred, both a notice and a direct call are held back and remembered as one
// owed merge.
TEST(UserDefaultsManager, MergesWaitWhileABacktestRuns) {
    Machine m;
    m.start();
    m.manager->setMergesDeferred(true);
    m.cloud.putExternally("trading_allowShorts", true);
    m.cloud.putExternally(kManifest, manifestOf({{"trading_allowShorts", 5}}));
    m.cloud.notifyExternalChange();
    m.manager->mergeCloudChanges();
    EXPECT_FALSE(m.local.contains("trading_allowShorts"));
    EXPECT_EQ(m.settingsReloads, 0);
    // Releasing runs the owed merge at once, without waiting for the clock. Two requests were held
    // back, yet a single reload follows.
    m.manager->setMergesDeferred(false);
    EXPECT_EQ(m.local.object("trading_allowShorts"), DefaultsValue(true));
    EXPECT_EQ(m.settingsReloads, 1);
    // Released with nothing owed: no extra pass.
    m.manager->setMergesDeferred(true);
    m.manager->setMergesDeferred(false);
    EXPECT_EQ(m.settingsReloads, 1);
}

// Computer A last changed the key at 100; computer B changed it at 200. A's next flush
// (for another key) must not lower the cloud stamp to 100: A's following merge would then
// see equal stamps with different values, keep its own old value and push it over B's.
TEST(UserDefaultsManager, FlushNeverLowersANewerCloudStamp) {
    Machine a;
    // Seeded in the store, not through the manager, so that the old stamp of 100 survives.
    // Starting does not merge, so A still holds its old value when it flushes.
    a.local.set("trading_allowShorts", false);
    a.local.set(kManifest, manifestOf({{"trading_allowShorts", 100}}));
    a.cloud.putExternally("trading_allowShorts", true);
    a.cloud.putExternally(kManifest, manifestOf({{"trading_allowShorts", 200}}));
    a.start();
    a.manager->set("trading_tradeNotionalUSD", 2000);
    a.clock.advance(350ms);
    EXPECT_EQ(a.cloud.object("trading_allowShorts"), DefaultsValue(true));
    // The flush combines the two manifests entry by entry: the cloud keeps its 200 for this key,
    // and the other key is added at kNow. Uploading A's manifest whole would have written 100
    // here.
    EXPECT_EQ(stampIn(a.cloudManifest(), "trading_allowShorts"), 200.0);
    EXPECT_EQ(stampIn(a.cloudManifest(), "trading_tradeNotionalUSD"), kNow);

    a.manager->mergeCloudChanges();
    EXPECT_EQ(a.local.object("trading_allowShorts"), DefaultsValue(true));  // B's change arrives
    EXPECT_EQ(stampIn(a.localManifest(), "trading_allowShorts"), 200.0);
    // Gives any flush the merge might owe time to run, to show that A does not push its old value
    // afterwards.
    a.clock.advance(1s);
    EXPECT_EQ(a.cloud.object("trading_allowShorts"), DefaultsValue(true));
}

// A new computer writes factory values at its first launch before the cloud has delivered
// the user's settings. Those values must not outrank the user's older but real choices.
TEST(UserDefaultsManager, FirstLaunchFactoryValuesLoseToRealCloudValues) {
    Machine fresh;
    fresh.start();
    // Factory values are stored without a stamp and without scheduling a flush. With the usual
    // stamp of kNow they would beat the cloud's 1000 in the next merge.
    fresh.manager->setFactoryValues(
        {{"trading_tradeNotionalUSD", 1600}, {"trading_allowShorts", false}});
    EXPECT_EQ(fresh.local.object("trading_tradeNotionalUSD"), DefaultsValue(1600));
    EXPECT_TRUE(fresh.localManifest().empty());
    EXPECT_FALSE(fresh.manager->pendingCloudFlush());

    // The user's settings, changed long ago on the other computer, arrive.
    fresh.cloud.putExternally("trading_tradeNotionalUSD", 5000);
    fresh.cloud.putExternally(kManifest, manifestOf({{"trading_tradeNotionalUSD", 1000}}));
    // A missing local stamp loses to any cloud stamp, so 5000 replaces 1600. trading_allowShorts
    // has no stamp on either side and no cloud value, so it is stamped now and owed to the cloud.
    fresh.cloud.notifyExternalChange();
    EXPECT_EQ(fresh.local.object("trading_tradeNotionalUSD"), DefaultsValue(5000));
    EXPECT_EQ(fresh.settingsReloads, 1);
    fresh.clock.advance(1s);
    EXPECT_EQ(fresh.cloud.object("trading_tradeNotionalUSD"), DefaultsValue(5000));
    EXPECT_EQ(stampIn(fresh.cloudManifest(), "trading_tradeNotionalUSD"), 1000.0);
    // A factory value the cloud lacks becomes this computer's value at the merge and goes up.
    EXPECT_EQ(fresh.cloud.object("trading_allowShorts"), DefaultsValue(false));

    // A deliberate write stamps as usual and wins over an older cloud stamp.
    Machine edited;
    edited.start();
    // The same 1600 as above, but setValues stamps it with kNow, which is far above the cloud's
    // 1000, so the merge keeps it.
    edited.manager->setValues({{"trading_tradeNotionalUSD", 1600}});
    edited.cloud.putExternally("trading_tradeNotionalUSD", 5000);
    edited.cloud.putExternally(kManifest, manifestOf({{"trading_tradeNotionalUSD", 1000}}));
    edited.cloud.notifyExternalChange();
    EXPECT_EQ(edited.local.object("trading_tradeNotionalUSD"), DefaultsValue(1600));
}
