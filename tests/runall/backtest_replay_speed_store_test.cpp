// The fast-replay choice: stored under its local key and mirrored into the replay flag.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "runall/BacktestReplaySpeedStore.h"
#include "support/TempDir.h"

using namespace quillex;
using runall::BacktestReplaySpeedStore;

namespace {

// Two stores are built in turn over one defaults file, the second as a new launch would. Before
// each is built the flag is set opposite to the expected value, so a pass proves that the
// constructor itself writes the flag.
TEST(BacktestReplaySpeedStore, StartsOffAndRemembersOn) {
    quillex::testing::TempDir dir;
    const auto file = dir.path() / "defaults.json";
    platform::fastReplayActive = true;
    {
        platform::DefaultsStore defaults(file);
        BacktestReplaySpeedStore store(defaults);
        EXPECT_FALSE(store.fastReplay());
        EXPECT_FALSE(platform::fastReplayActive.load());
        // Reading the default must not store it: the key stays absent until a choice is made.
        EXPECT_FALSE(defaults.contains(BacktestReplaySpeedStore::kFastReplayKey));

        QSignalSpy spy(&store, &BacktestReplaySpeedStore::fastReplayChanged);
        store.setFastReplay(true);
        EXPECT_TRUE(store.fastReplay());
        EXPECT_TRUE(platform::fastReplayActive.load());
        EXPECT_EQ(defaults.object("quillex_fast_replay"), platform::DefaultsValue(true));
        // Setting the value it already has emits no signal, so the count stays at 1.
        store.setFastReplay(true);
        EXPECT_EQ(spy.count(), 1);
    }
    platform::fastReplayActive = false;
    {
        // The next launch reads the stored choice.
        platform::DefaultsStore defaults(file);
        BacktestReplaySpeedStore store(defaults);
        EXPECT_TRUE(store.fastReplay());
        EXPECT_TRUE(platform::fastReplayActive.load());

        store.setFastReplay(false);
        EXPECT_FALSE(platform::fastReplayActive.load());
        // Turning the choice off stores false and does not remove the key.
        EXPECT_EQ(defaults.object("quillex_fast_replay"), platform::DefaultsValue(false));
    }
}

}  // namespace
