// Per-card statistics read from the defaults once, the test-mode flag and the two stores of a
// live session that never exists here.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "platform/DefaultsStore.h"
#include "session/BrokerAccountSnapshotStore.h"
#include "session/LiveSessionStore.h"
#include "session/TestModeStore.h"
#include "session/TradingStats.h"

using namespace quillex::session;
using quillex::platform::DefaultsStore;
using Json = nlohmann::json;

// The stored values are set before the registry is asked for a card, since a card's figures are
// read at its first request.
TEST(TradingStats, TotalsComeFromTheCardsKeysAndReadZeroWhenNotANumber) {
    DefaultsStore defaults({});
    defaults.set("rarudEdi_AAPL_5m_profit", 1234.5);
    defaults.set("rarudEdi_AAPL_5m_fees", 12);
    // A string and an array sit under valid keys. Both must read as 0, just like a missing key,
    // and not raise an error.
    defaults.set("rarudEdi_MSFT_5m_profit", "abc");
    defaults.set("rarudEdi_MSFT_5m_fees", Json::array({1}));
    // The registry is given a pointer to the defaults and reads through it on later requests, so
    // the defaults must outlive it.
    TradingStatsRegistry registry(&defaults);

    struct Case {
        const char* symbol;
        const char* gran;
        double profit, fees;
    };
    const Case cases[] = {
        {"AAPL", "5m", 1234.5, 12},
        {"AAPL", "15m", 0, 0},  // nothing stored for this timeframe
        {"MSFT", "5m", 0, 0},   // stored, but not numbers
    };
    for (const auto& c : cases) {
        TradingStats& stats = registry.stats(c.symbol, c.gran);
        EXPECT_EQ(stats.totalRealProfit(), c.profit) << c.symbol << c.gran;
        // The fees were stored as the integer 12 and are returned as a double.
        EXPECT_EQ(stats.totalFeesCharged(), c.fees) << c.symbol << c.gran;
        EXPECT_EQ(stats.symbol(), c.symbol);
        EXPECT_EQ(stats.gran(), c.gran);
    }
}

TEST(TradingStats, OneObjectPerCardKeyReadOnlyWhenFirstRequested) {
    DefaultsStore defaults({});
    defaults.set("rarudEdi_AAPL_5m_profit", 10);
    TradingStatsRegistry registry(&defaults);
    TradingStats& first = registry.stats("AAPL", "5m");
    // Changed after the first request, so reading 10 again below shows that the figures are held
    // in the object and not fetched anew.
    defaults.set("rarudEdi_AAPL_5m_profit", 99);
    TradingStats& again = registry.stats("AAPL", "5m");
    // Compares addresses: a reference handed out earlier and a later one are the same object,
    // while another granularity of the symbol has its own.
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(again.totalRealProfit(), 10);
    EXPECT_NE(&registry.stats("AAPL", "15m"), &first);
    EXPECT_EQ(TradingStats::profitKey("AAPL", "15m"), "rarudEdi_AAPL_15m_profit");
    EXPECT_EQ(TradingStats::feesKey("AAPL", "15m"), "rarudEdi_AAPL_15m_fees");
}

TEST(TestModeStore, StartsOffAndNotifiesWhenSwitchedOn) {
    TestModeStore store;
    EXPECT_FALSE(store.isEnabled());
    // Attached while the store is still off, so the single signal belongs to the switch from off
    // to on.
    QSignalSpy changed(&store, &TestModeStore::isEnabledChanged);
    store.setEnabled(true);
    EXPECT_TRUE(store.isEnabled());
    EXPECT_EQ(changed.count(), 1);
    // The shared instance is separate from the local store, so switching the latter on must not
    // reach it.
    EXPECT_FALSE(TestModeStore::shared().isEnabled());
}

TEST(IdleLiveStores, NoLiveSessionAndNoBrokerAccountEver) {
    EXPECT_FALSE(LiveSessionStore::shared().isActive());
    const auto& broker = BrokerAccountSnapshotStore::shared();
    EXPECT_EQ(broker.snapshot(), std::nullopt);
    EXPECT_EQ(broker.lastFetchError(), std::nullopt);
    // Covers an ordinary ticker, an empty one, one with a dot and one shaped like a path; each
    // gets the same empty answer.
    for (const char* ticker : {"AAPL", "", "BRK.B", "../x"})
        EXPECT_EQ(broker.exposure(ticker), std::nullopt) << ticker;
    // Read-only properties: nothing can write them.
    const QMetaObject& live = LiveSessionStore::staticMetaObject;
    // An unknown name would give an invalid property, which also reports as not writable. The
    // isConstant check is what proves that the property was found.
    const QMetaProperty isActive = live.property(live.indexOfProperty("isActive"));
    EXPECT_TRUE(isActive.isConstant());
    EXPECT_FALSE(isActive.isWritable());
}
