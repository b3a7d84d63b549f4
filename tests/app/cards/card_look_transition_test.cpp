// Animating a card's look: which changes animate for how long, and the blend between looks.
#include <gtest/gtest.h>

#include <QPalette>

#include "app/cards/CardLookTransition.h"

using namespace quillex::app;
using namespace std::chrono_literals;
using Side = quillex::engine::BotStarter::OpenPositionSide;

// A change of position side takes 250 ms, a change of fold state or current job 200 ms, and equal
// states take none. In the last row all three change at once and the result is 250 ms, not the
// sum.
TEST(CardLookTransition, DurationsByWhatChanged) {
    struct Case {
        CardLookState from, to;
        std::chrono::milliseconds expected;
    };
    const Case cases[] = {
        {{}, {}, 0ms},
        {{false, false, Side::none}, {false, false, Side::long_}, 250ms},
        {{false, false, Side::long_}, {false, false, Side::mixed}, 250ms},
        {{false, false, Side::none}, {false, true, Side::none}, 200ms},
        {{false, false, Side::none}, {true, false, Side::none}, 200ms},
        {{false, true, Side::none}, {true, false, Side::short_}, 250ms},  // the longest wins
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lookTransitionDuration(c.from, c.to), c.expected);
    }
}

// Both ends are compared exactly, so an animation finishes on the very look a plain repaint would
// use. The plain look's tint is fully transparent; mixing its colour channels in would tint the
// fade with a colour nobody sees.
TEST(CardLookTransition, BlendKeepsTheVisibleHueAndHitsBothEnds) {
    const QPalette palette;
    const CardPaintedLook plain = paintedLook(cardAppearance(false, false, Side::none), palette);
    const CardPaintedLook holding = paintedLook(cardAppearance(false, false, Side::long_), palette);
    const CardPaintedLook folded = paintedLook(cardAppearance(true, false, Side::none), palette);

    EXPECT_EQ(blendLooks(plain, holding, 0), plain);
    EXPECT_EQ(blendLooks(plain, holding, 1), holding);
    EXPECT_EQ(blendLooks(plain, holding, 1.7), holding);  // overshoot clamps

    // A tint fading in keeps its own colour and only gains opacity.
    const CardPaintedLook half = blendLooks(plain, holding, 0.5);
    EXPECT_EQ(plain.tint.alpha(), 0);
    // The tolerances are needed because QColor stores its channels as 16-bit integers, so halves
    // do not come back exactly.
    EXPECT_NEAR(half.tint.redF(), holding.tint.redF(), 1e-3);
    EXPECT_NEAR(half.tint.greenF(), holding.tint.greenF(), 1e-3);
    EXPECT_NEAR(half.tint.alphaF(), holding.tint.alphaF() / 2, 1e-2);

    // Dimming and glow run from 0 to 1 as amounts, not switches, which lets a blend stop in
    // between.
    EXPECT_EQ(folded.dimming, 1);
    EXPECT_DOUBLE_EQ(blendLooks(plain, folded, 0.25).dimming, 0.25);
    const CardPaintedLook current = paintedLook(cardAppearance(false, true, Side::none), palette);
    EXPECT_EQ(current.glow, 1);
    EXPECT_DOUBLE_EQ(blendLooks(current, plain, 0.5).outlineWidth,
                     (current.outlineWidth + plain.outlineWidth) / 2);
}
