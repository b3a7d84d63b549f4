// The badge colours and signal word over a snapshot and the offsets, and the painted row.
#include <gtest/gtest.h>

#include <map>

#include "app/cards/IndicatorBadges.h"
#include "app/cards/IndicatorRowView.h"
#include "platform/DefaultsStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "support/Screenshot.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"

using namespace quillex::app;
using quillex::signals::IndicatorSnapshot;
using quillex::signals::IndicatorThresholdOffsets;

namespace {

using H = IndicatorHighlight;
// Checks the rules that colour the indicator badges and pick the signal word, first as plain
// functions over a table, then through the row widget. Each table row pairs a snapshot and
// threshold offsets with the expected result, and this constant marks a reading that is missing.
// The widget gets its offsets from a settings store, so the last test changes one there and
// expects the row to answer differently with the same snapshot.
constexpr auto kNone = std::nullopt;

}  // namespace

TEST(IndicatorBadges, EdgeTable) {
    struct Case {
        const char* name;
        IndicatorSnapshot snapshot;
        IndicatorThresholdOffsets offsets;
        H rsi;
        H sto;
        SignalWord word;
    };
    // Snapshots list RSI, %K, %D. An RSI of 25.0 sits on the line and is neutral, 24.9 is bullish;
    // an offset of -5 moves that line to 20, so 22 turns neutral. Both %K and %D must cross: with
    // %K at 10, a %D of 12 is bullish and 20 is not. The word appears when both highlights agree.
    const std::vector<Case> cases{
        {"empty", {kNone, kNone, kNone}, {}, H::neutral, H::neutral, SignalWord::none},
        {"rsi 24.9", {24.9, kNone, kNone}, {}, H::bullish, H::neutral, SignalWord::none},
        {"rsi 25.0 on the line",
         {25.0, kNone, kNone},
         {},
         H::neutral,
         H::neutral,
         SignalWord::none},
        {"rsiDownOffset -5, rsi 22",
         {22, kNone, kNone},
         {0, -5, 0, 0},
         H::neutral,
         H::neutral,
         SignalWord::none},
        {"rsi 75.1 overbought", {75.1, kNone, kNone}, {}, H::bearish, H::neutral, SignalWord::none},
        {"K only", {kNone, 10, kNone}, {}, H::neutral, H::neutral, SignalWord::none},
        {"K 10 / D 20", {kNone, 10, 20}, {}, H::neutral, H::neutral, SignalWord::none},
        {"LONG", {20, 10, 12}, {}, H::bullish, H::bullish, SignalWord::longWord},
        {"SHORT", {80, 90, 86}, {}, H::bearish, H::bearish, SignalWord::shortWord},
        {"stoUpOffset 2", {80, 90, 86}, {0, 0, 2, 0}, H::bearish, H::neutral, SignalWord::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rsiHighlight(c.snapshot, c.offsets), c.rsi) << c.name;
        EXPECT_EQ(stochasticHighlight(c.snapshot, c.offsets), c.sto) << c.name;
        EXPECT_EQ(signalWord(c.snapshot, c.offsets), c.word) << c.name;
    }
    EXPECT_EQ(readingText(std::nullopt), QStringLiteral("\u2014"));
    EXPECT_EQ(readingText(42.34), QStringLiteral("42.3"));
}

TEST(IndicatorRowView, ReadsTheOffsetsAtPaintAndScreenshots) {
    quillex::platform::DefaultsStore defaults({});
    quillex::testing::WriteThroughDefaultsWriter writer(defaults);
    quillex::settings::TradingSettingsStore settings(writer, defaults);
    const std::vector<std::pair<const char*, IndicatorSnapshot>> rows{
        {"indicator-row-neutral", {50, kNone, 40}},
        {"indicator-row-long", {20, 10, 12}},
        {"indicator-row-short", {80, 90, 86}},
    };
    for (const auto& [name, snapshot] : rows) {
        IndicatorRowView row(nullptr, &settings);
        row.setIndicators(snapshot);
        // No layout sizes the row here, so it takes its own hint before it is drawn.
        row.resize(row.sizeHint());
        EXPECT_FALSE(quillex::testing::saveScreenshot(row, name).isEmpty());
    }
    IndicatorRowView row(nullptr, &settings);
    row.setIndicators({80, 90, 86});
    EXPECT_EQ(row.word(), SignalWord::shortWord);
    EXPECT_EQ(row.badges()[1].label, QStringLiteral("STO K"));
    EXPECT_EQ(row.badges()[2].value, QStringLiteral("86.0"));
    settings.setStoUpOffset(2);  // not observed: the next paint reads it
    // setIndicators is not called again, so the word must be worked out from the current offset
    // and not kept from the earlier call.
    EXPECT_EQ(row.word(), SignalWord::none);
    EXPECT_EQ(row.badges()[2].highlight, H::neutral);
}
