// The volume filter: the mean of the 3 newest volumes against 20 before them.
#include <gtest/gtest.h>

#include <vector>

#include "EngineHarness.h"

namespace {

using quillex::engine::testing::ConsoleCapture;
using quillex::engine::testing::EngineHarness;
using quillex::settings::TradingSettingsSnapshot;
using quillex::signals::Candlestick;

// Builds the window oldest first: olderCount, then baselineCount, then recent, 300 s apart. Every
// candle has the same prices, so volume is what tells one case from another.
std::vector<Candlestick> window(std::size_t baselineCount, double baseline,
                                std::vector<double> recent, std::size_t olderCount = 0,
                                double older = 0) {
    std::vector<Candlestick> candles;
    double t = 1'704'205'800;
    auto add = [&](double volume) {
        candles.push_back(Candlestick::make(10, 11, 9, 10, t, volume));
        t += 300;
    };
    for (std::size_t i = 0; i < olderCount; ++i) add(older);
    for (std::size_t i = 0; i < baselineCount; ++i) add(baseline);
    for (double v : recent) add(v);
    return candles;
}

TEST(VolumeFilter, Cases) {
    // The mean of {1100, 1300, 1200} is 1200, exactly 1000 × 1.2, and must fail; with 1400 it is
    // about 1266.7 and passes. In the last case a baseline averaged over all 25 candles, five of
    // them zero, would be 800 and the bar 960, so the expected refusal shows that 20 count.
    const struct {
        const char* name;
        bool enabled;
        std::vector<Candlestick> candles;
        bool passes;
        const char* line;
    } cases[] = {
        {"off, empty window", false, {}, true, ""},
        {"off, weak volume", false, window(20, 1000, {1, 1, 1}), true, ""},
        {"22 candles", true, window(19, 1000, {9000, 9000, 9000}), false, ""},
        {"baseline all zero", true, window(20, 0, {1000, 1000, 1000}), false, ""},
        {"equal to the bar", true, window(20, 1000, {1100, 1300, 1200}), false,
         "Volume 3-bar avg 1200 ≤ SMA20 1000 × 1.20\n"},
        {"above the bar", true, window(20, 1000, {1100, 1300, 1400}), true, ""},
        {"older candles do not count", true, window(20, 1000, {1100, 1300, 1400}, 30, 1e9), true,
         ""},
        {"older candles do not lift the baseline", true, window(20, 1000, {1100, 1300, 1200}, 5, 0),
         false, "Volume 3-bar avg 1200 ≤ SMA20 1000 × 1.20\n"},
    };
    EngineHarness h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TradingSettingsSnapshot s;
        s.volumeFilterEnabled = c.enabled;
        s.volumeMultiplier = 1.2;
        s.enabledPatterns = {7};
        const auto card = h.makeCard(s);
        // Capture starts after the card is made, so the text taken holds what the filter prints
        // and nothing from the set-up; an empty line means it must stay silent.
        ConsoleCapture console;
        EXPECT_EQ(card->tradeManagers()[0]->volumeFilterPasses(c.candles), c.passes);
        EXPECT_EQ(console.take(), c.line);
    }
}

}  // namespace
