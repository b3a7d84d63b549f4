// The id set behind the activity store's duplicate tests: membership across growth of its
// shards, the nil id kept apart, reserve and clear.
#include <gtest/gtest.h>

#include <random>

#include "session/ActivityIdSet.h"

using quillex::platform::Uuid;
using quillex::session::ActivityIdSet;

TEST(ActivityIdSetTest, KeepsEveryIdOnceThroughGrowth) {
    // Random ids as the engine makes them, and small hand-made ones that differ in low bits only.
    std::mt19937_64 random(7);
    std::vector<Uuid> ids;
    for (int i = 0; i < 60'000; ++i) ids.push_back(Uuid{random(), random()});
    for (std::uint64_t i = 1; i <= 40'000; ++i) ids.push_back(Uuid{0, i});

    for (bool reserved : {false, true}) {
        SCOPED_TRACE(reserved ? "reserved" : "grown one insert at a time");
        ActivityIdSet set;
        if (reserved) set.reserve(ids.size());
        for (const Uuid& id : ids) ASSERT_TRUE(set.insert(id));
        EXPECT_EQ(set.size(), ids.size());
        for (const Uuid& id : ids) {
            ASSERT_TRUE(set.contains(id));
            ASSERT_FALSE(set.insert(id));
        }
        EXPECT_FALSE(set.contains(Uuid{0, 40'001}));
        EXPECT_FALSE(set.contains(Uuid{1, 1}));
        EXPECT_EQ(set.size(), ids.size());
    }
}

TEST(ActivityIdSetTest, TheNilIdIsAMemberLikeAnyOtherAndClearForgetsEverything) {
    ActivityIdSet set;
    EXPECT_FALSE(set.contains(Uuid{}));
    EXPECT_TRUE(set.insert(Uuid{}));
    EXPECT_FALSE(set.insert(Uuid{}));
    EXPECT_TRUE(set.insert(Uuid{0, 1}));
    EXPECT_TRUE(set.contains(Uuid{}));
    EXPECT_EQ(set.size(), 1u);  // the nil id is kept apart from the count of slots

    set.clear();
    EXPECT_EQ(set.size(), 0u);
    EXPECT_FALSE(set.contains(Uuid{}));
    EXPECT_FALSE(set.contains(Uuid{0, 1}));
    EXPECT_TRUE(set.insert(Uuid{0, 1}));
}
