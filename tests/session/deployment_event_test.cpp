// The identity text of a deployment event and the card key of a timeline.
#include <gtest/gtest.h>

#include "session/CardCapitalTimeline.h"
#include "session/DeploymentEvent.h"

using namespace quillex::session;

TEST(DeploymentEvent, IdentityIsTheShortestRoundTripPairWithPointOnWholeNumbers) {
    // Whole seconds gain ".0" while 1600.5 stays as it is, so both halves always read as decimals.
    EXPECT_EQ((DeploymentEvent{1700000000.0, 1600.5}.identity()), "1700000000.0-1600.5");
    EXPECT_EQ((DeploymentEvent{1700000000.25, 0}.identity()), "1700000000.25-0.0");
    // 0.1 + 0.2 is not the double nearest to 0.3. The short text "0.3" would read back as another
    // value, so all 17 digits must stay.
    EXPECT_EQ((DeploymentEvent{0, 0.1 + 0.2}.identity()), "0.0-0.30000000000000004");
    EXPECT_EQ((DeploymentEvent{1, 2}), (DeploymentEvent{1, 2}));
    EXPECT_NE((DeploymentEvent{1, 2}), (DeploymentEvent{1, 3}));
}

TEST(CardCapitalTimeline, CardKeyIsSymbolUnderscoreGranularity) {
    CardCapitalTimeline timeline{"BRK.B", "15m", 0, std::nullopt, {}};
    EXPECT_EQ(timeline.cardKey(), "BRK.B_15m");
}
