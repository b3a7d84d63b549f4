// The pattern guide: its two constant lists of visuals (sample colours with their exception
// candles, captions, titles, candle counts), the preset buttons and the Active line; the sample
// candles' price walk and the strip's geometry and pixels; and the guide itself, whose switches,
// preset buttons and cards follow setState while the callbacks go out unchecked.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <set>
#include <vector>

#include "editors/PatternCandleStrip.h"
#include "editors/PatternGuideTexts.h"
#include "editors/PatternGuideView.h"
#include "editors/PatternSampleCandles.h"
#include "editors/PatternVisual.h"
#include "settings/TradingSettingsConstants.h"
#include "support/Screenshot.h"
#include "widgets/AdaptiveGridLayout.h"
#include "widgets/Theme.h"

using namespace quillex::editors;
using quillex::signals::Candlestick;
using quillex::signals::Pattern;
using quillex::widgets::Theme;

namespace {

// Looks through both lists and returns a reference into them, so callers who want to alter a
// visual must copy it first. A pattern in neither list throws, which ends the test with an error
// instead of comparing against a dummy.
const PatternVisual& visual(Pattern p) {
    for (const auto* list : {&PatternVisual::pro(), &PatternVisual::traditional()})
        for (const PatternVisual& v : *list)
            if (v.pattern == p) return v;
    throw std::logic_error("no visual");
}

// Indices of the flags that differ from the first one within the run.
std::vector<int> exceptionsOf(const std::vector<bool>& flags, int trendCount) {
    // The first flag stands for the colour of the run, so the run must not begin with an
    // exception. trendCount must not exceed the number of flags.
    std::vector<int> at;
    for (int i = 0; i < trendCount; ++i)
        if (flags[static_cast<std::size_t>(i)] != flags.front()) at.push_back(i);
    return at;
}

// Rounds away the error that builds up over a walk of additions, so prices can be compared exactly
// with two-decimal literals.
double cents(double v) {
    return std::round(v * 100) / 100;
}

// Takes the set by value, so the shared constant set passed in by callers is left unchanged.
std::set<std::int64_t> withRaw(std::set<std::int64_t> set, std::int64_t raw) {
    set.insert(raw);
    return set;
}

}  // namespace

TEST(PatternVisual, ListsCoverTheSelectablePatternsInOrder) {
    const auto& pro = PatternVisual::pro();
    const auto& traditional = PatternVisual::traditional();
    // The sizes are asserted first because the loops below index the signal lists by the same
    // positions.
    ASSERT_EQ(pro.size(), 17u);
    ASSERT_EQ(traditional.size(), 6u);
    for (std::size_t i = 0; i < pro.size(); ++i) {
        EXPECT_EQ(pro[i].pattern, quillex::signals::proPatterns()[i]);
        // A pro pattern's raw value is its candle count: five is 2 run candles plus 3 reversal
        // candles.
        EXPECT_EQ(pro[i].trendCount + pro[i].reversalCount,
                  quillex::signals::rawValue(pro[i].pattern));
        // Pro visuals work out their flags and captions from the counts; a custom table here would
        // let the two drift apart.
        EXPECT_FALSE(pro[i].customLongFlags || pro[i].customCaption);
    }
    for (std::size_t i = 0; i < traditional.size(); ++i) {
        EXPECT_EQ(traditional[i].pattern, quillex::signals::traditionalPatterns()[i]);
        // A traditional pattern brings its own flag table, which must hold one entry per candle.
        EXPECT_EQ(traditional[i].longFlags().size(),
                  static_cast<std::size_t>(patternCandleCount(traditional[i].pattern)));
    }
}

TEST(PatternVisual, SampleFlagsAndTheirExceptions) {
    const std::vector<bool> five = visual(Pattern::five).longFlags();
    // True is green and false is red: two red candles, then three green ones.
    EXPECT_EQ(five, (std::vector<bool>{false, false, true, true, true}));
    // Exceptions are spread evenly inside the run. For thirteen, whose run has 10 candles, the
    // single one sits at index 5; for twentyOne the three are 4 apart. The last three patterns
    // allow none.
    const struct {
        Pattern pattern;
        std::vector<int> exceptions;
    } cases[] = {
        {Pattern::thirteen, {5}}, {Pattern::eighteen, {5, 10}},
        {Pattern::fifteen, {6}},  {Pattern::twentyOne, {4, 8, 12}},
        {Pattern::fourteen, {5}}, {Pattern::sixteen, {}},
        {Pattern::six, {}},       {Pattern::twelve, {}},
    };
    for (const auto& c : cases) {
        const PatternVisual& v = visual(c.pattern);
        const std::vector<bool> longFlags = v.longFlags();
        const std::vector<bool> shortFlags = v.shortFlags();
        // Asserted before the loops, which index both flag lists up to this length.
        ASSERT_EQ(longFlags.size(), static_cast<std::size_t>(v.trendCount + v.reversalCount));
        EXPECT_EQ(exceptionsOf(longFlags, v.trendCount), c.exceptions) << v.longCaption();
        // The long side opens red, which is what makes the first flag a sound reference for
        // exceptionsOf.
        EXPECT_FALSE(longFlags.front());
        // The reversal is green on the long side; the short side swaps every colour.
        for (std::size_t i = static_cast<std::size_t>(v.trendCount); i < longFlags.size(); ++i)
            EXPECT_TRUE(longFlags[i]);
        for (std::size_t i = 0; i < longFlags.size(); ++i) EXPECT_NE(longFlags[i], shortFlags[i]);
    }
    // A run shorter than 3 never gets exceptions, whatever the allowance says.
    PatternVisual shortRun = visual(Pattern::five);
    // shortRun is a copy, so raising its allowance leaves the shared list as it was.
    shortRun.allowedExceptions = 2;
    EXPECT_EQ(shortRun.longFlags(), five);
    // The traditional patterns take their tables' colours.
    EXPECT_EQ(visual(Pattern::morningStar).longFlags(), (std::vector<bool>{false, false, true}));
    // The short side of a table pattern is also the long side with each colour swapped.
    EXPECT_EQ(visual(Pattern::morningStar).shortFlags(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(visual(Pattern::hammer).shortFlags(), (std::vector<bool>{false}));
}

TEST(PatternGuideTexts, CaptionsTitlesAndCounts) {
    // The counts come from the run and the reversal, 10 + 3 = 13. The part about exceptions
    // appears because thirteen allows one; five allows none and ends after the counts.
    EXPECT_EQ(visual(Pattern::thirteen).longCaption(),
              "10 red → 3 green · up to 1 small green in the dump");
    EXPECT_EQ(visual(Pattern::thirteen).shortCaption(),
              "10 green → 3 red · up to 1 small red in the rally");
    EXPECT_EQ(visual(Pattern::five).longCaption(), "2 red → 3 green");
    EXPECT_EQ(visual(Pattern::five).shortCaption(), "2 green → 3 red");
    // Harami has a written caption of its own in place of the counted form.
    EXPECT_EQ(visual(Pattern::harami).shortCaption(),
              "Bearish Harami — small red inside prior green");

    // Pro cards show the case name with a leading dot, while traditional cards name the long and
    // the short form together.
    EXPECT_EQ(patternCardTitle(Pattern::five), ".five");
    EXPECT_EQ(patternCardTitle(Pattern::twentyOne), ".twentyOne");
    EXPECT_EQ(patternCardTitle(Pattern::hammer), "Hammer / Shooting Star");
    EXPECT_EQ(patternCardTitle(Pattern::threeSoldiers), "Soldiers / Crows");
    // A count of one takes the singular.
    EXPECT_EQ(candleCountText(Pattern::hammer), "· 1 candle");
    EXPECT_EQ(candleCountText(Pattern::engulfing), "· 2 candles");
    EXPECT_EQ(candleCountText(Pattern::morningStar), "· 3 candles");
    EXPECT_EQ(candleCountText(Pattern::twentyOne), "· 21 candles");
}

TEST(PatternGuideTexts, PresetButtonsAndActiveLine) {
    const auto& buttons = patternPresetButtons();
    EXPECT_EQ(buttons[0].label, "Pro live (5–21)");
    EXPECT_EQ(buttons[1].label, "Traditional");
    EXPECT_EQ(buttons[2].label, "Pro + Traditional");
    EXPECT_EQ(buttons[0].set->size(), 17u);
    EXPECT_EQ(buttons[1].set->size(), 6u);
    // 17 + 6 = 23, so the two groups share no pattern and the combined button loses none.
    EXPECT_EQ(buttons[2].set->size(), 23u);
    EXPECT_EQ(buttons[0].tint, quillex::widgets::kPaletteBlue);
    EXPECT_EQ(buttons[1].tint, quillex::widgets::kPaletteTeal);
    EXPECT_EQ(buttons[2].tint, quillex::widgets::kPalettePurple);

    const auto& pro = quillex::settings::proPatternRawValues();
    // The first number is the size of the active set and the second is the number of selectable
    // patterns.
    EXPECT_EQ(activePatternsLine(pro), "Active: all pro 5–21 · 17/23");
    // A raw value without a card still counts; the total stays 23.
    EXPECT_TRUE(activePatternsLine(withRaw(pro, 1)).ends_with(" · 18/23"));
}

TEST(PatternSampleCandles, PriceWalkOfTheWorkedSamples) {
    // The arguments are the colour flags, the length of the run and the time of the first candle.
    const auto five = sampleCandles({false, false, true, true, true}, 2, 1000);
    // The walk starts at 40 and each candle opens at the previous close. A red body falls 1.45,
    // from 40.00 to 38.55, and a green one rises 1.15, from 37.10 to 38.25. Wicks reach 0.35
    // beyond the body at both ends.
    const double expected[5][4] = {{40.00, 40.35, 38.20, 38.55},
                                   {38.55, 38.90, 36.75, 37.10},
                                   {37.10, 38.60, 36.75, 38.25},
                                   {38.25, 39.75, 37.90, 39.40},
                                   {39.40, 40.90, 39.05, 40.55}};
    ASSERT_EQ(five.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(cents(five[i].open), expected[i][0]) << i;
        EXPECT_EQ(cents(five[i].high), expected[i][1]) << i;
        EXPECT_EQ(cents(five[i].low), expected[i][2]) << i;
        EXPECT_EQ(cents(five[i].close), expected[i][3]) << i;
        // Candles are one minute apart, counted from the given start time.
        EXPECT_EQ(five[i].timestamp, 1000 + 60.0 * static_cast<double>(i));
        EXPECT_EQ(five[i].volume, 1.0);
    }
    // Ids must differ, or code that tells candles apart by id would merge them.
    EXPECT_NE(five[0].id, five[1].id);

    // thirteen's exception: a short green body inside the red run.
    const PatternVisual& thirteen = visual(Pattern::thirteen);
    const auto run = sampleCandles(thirteen.longFlags(), thirteen.trendCount, 0);
    // Five red candles bring the price to 40 - 5 × 1.45 = 32.75. The exception rises only 0.45, to
    // 33.20, and its wicks are 0.15 instead of 0.35.
    EXPECT_EQ(cents(run[5].open), 32.75);
    EXPECT_EQ(cents(run[5].high), 33.35);
    EXPECT_EQ(cents(run[5].low), 32.60);
    EXPECT_EQ(cents(run[5].close), 33.20);

    // A short sample: green run up 1.15, red exception down 0.45, red reversal down 1.45.
    const auto rally = sampleCandles(thirteen.shortFlags(), thirteen.trendCount, 0);
    EXPECT_NEAR(rally[0].close - rally[0].open, 1.15, 1e-9);
    // Index 5 is again the exception, as on the long side: swapping the colours does not move it.
    EXPECT_NEAR(rally[5].close - rally[5].open, -0.45, 1e-9);
    EXPECT_NEAR(rally[12].close - rally[12].open, -1.45, 1e-9);

    // With no run every candle follows the reversal rule, also one against the first colour.
    const auto noRun = sampleCandles({true, false}, 0, 0);
    // A full body of 1.45 and a full wick of 0.35 show that this candle was not treated as a small
    // exception, which would have given 0.45 and 0.15.
    EXPECT_NEAR(noRun[1].close - noRun[1].open, -1.45, 1e-9);
    EXPECT_NEAR(noRun[1].high - noRun[1].open, 0.35, 1e-9);
    // No flags give no candles, not a single one at the starting price.
    EXPECT_TRUE(sampleCandles({}, 0, 0).empty());

    // The guide's 46 samples are built once and kept.
    const auto a = patternSampleCandles(Pattern::thirteen, false);
    EXPECT_EQ(a.size(), 13u);
    // Equal data pointers mean that both calls look at the same stored candles; a rebuilt sample
    // would live at another address.
    EXPECT_EQ(a.data(), patternSampleCandles(Pattern::thirteen, false).data());
    EXPECT_EQ(cents(a[5].open), 32.75);
    // A pattern without a card has no stored sample, and the lookup answers with an empty result.
    EXPECT_TRUE(patternSampleCandles(Pattern::testerSmoke, false).empty());
}

TEST(PatternSampleCandles, GeometryKeepsBodiesVisibleAndColoured) {
    std::vector<Candlestick> candles = sampleCandles({false, true}, 1, 0);
    // The sample flags cannot express a candle that closes where it opened, so this one is added
    // by hand.
    candles.push_back(Candlestick::make(39, 39.5, 38.5, 39, 0, 1));  // open == close
    const auto glyphs = candleStripGeometry(candles, 90, 40);
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[0].tone, CandleTone::red);
    EXPECT_EQ(glyphs[1].tone, CandleTone::green);
    EXPECT_EQ(glyphs[2].tone, CandleTone::blue);
    // A body with no height would be invisible, so it is raised to 2 pixels.
    EXPECT_DOUBLE_EQ(glyphs[2].body.height(), 2.0);
    // Three candles on 90 pixels get 30 each, and the wick stands in the middle of its share.
    EXPECT_DOUBLE_EQ(glyphs[0].wick.x1(), 15.0);  // (0 + 0.5) × 30
    // The body fills 62% of its share and leaves the rest as a gap to its neighbours.
    EXPECT_NEAR(glyphs[0].body.width(), 30 * 0.62, 1e-9);
    // The highest high is at the top, the lowest low at the bottom.
    double top = 1e9, bottom = -1e9;
    // y grows downwards, so the highest price has the smallest y. Both wick ends are compared
    // because their order is not assumed.
    for (const auto& g : glyphs) {
        top = std::min({top, g.wick.y1(), g.wick.y2()});
        bottom = std::max({bottom, g.wick.y1(), g.wick.y2()});
    }
    EXPECT_NEAR(top, 0, 1e-9);
    EXPECT_NEAR(bottom, 40, 1e-9);

    // Narrow and flat: every body stays at least 2 × 2.
    const auto many = patternSampleCandles(Pattern::twentyOne, false);
    // 21 candles on 10 pixels have under half a pixel each, so the minimum width overrides the 62%
    // rule and neighbouring bodies overlap.
    for (const auto& g : candleStripGeometry(many, 10, 10)) {
        EXPECT_GE(g.body.width(), 2.0);
        EXPECT_GE(g.body.height(), 2.0);
    }
    // No candles give no glyphs, so nothing is divided by a count of zero.
    EXPECT_TRUE(candleStripGeometry({}, 100, 40).empty());
}

TEST(PatternCandleStrip, PaintsBodiesInTheirColours) {
    std::vector<Candlestick> candles = sampleCandles({false, true}, 1, 0);
    candles.push_back(Candlestick::make(38.5, 39.5, 38, 38.5, 0, 1));
    PatternCandleStrip strip(candles);
    // The height is the canvas plus padding above and below, which leaves exactly kCanvasHeight
    // for the candles.
    strip.resize(120, PatternCandleStrip::kCanvasHeight + 2 * PatternCandleStrip::kVerticalPadding);
    QImage image(strip.size(), QImage::Format_ARGB32_Premultiplied);
    // The strip's background is partly transparent, so the image needs a known colour beneath it.
    image.fill(Qt::white);
    // With DrawChildren alone, Qt leaves out the window background, so the white fill shows
    // through what the strip paints itself.
    strip.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Glyph positions are relative to the canvas inside the padding, so they must be shifted
    // before they can index the image.
    const QPointF offset(PatternCandleStrip::kHorizontalPadding,
                         PatternCandleStrip::kVerticalPadding);
    const QColor expected[] = {Theme::red(), Theme::green(), Theme::blue()};
    ASSERT_EQ(strip.glyphs().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const QRectF body = strip.glyphs()[i].body.translated(offset);
        // The centre of the body is solid colour, away from edges that smoothing may blend.
        const QColor centre = image.pixelColor(body.center().toPoint());
        EXPECT_EQ(centre, expected[i]) << i;
    }
    EXPECT_DOUBLE_EQ(strip.glyphs()[2].body.height(), 2.0);
    // The background: black at 0.82 over white.
    const QColor corner = image.pixelColor(image.width() / 2, 1);
    // Black at 0.82 lets 18% of the white through, 255 × 0.18 or about 46, so 60 leaves some
    // slack.
    EXPECT_LT(corner.red(), 60);
    quillex::testing::saveScreenshot(image, "pattern-candle-strip");
}

TEST(PatternGuideView, FollowsSetStateAndReportsUnchecked) {
    // Both vectors are captured by reference and declared before the guide, so they outlive the
    // callbacks it holds.
    std::vector<std::pair<Pattern, bool>> flips;
    std::vector<std::set<std::int64_t>> replacements;
    const auto& pro = quillex::settings::proPatternRawValues();
    // The first three arguments match those of setState: whether the short side is shown, the
    // active raw values, and whether the guide is locked.
    PatternGuideView guide(
        false, pro, false, [&](Pattern p, bool on) { flips.emplace_back(p, on); },
        [&](std::set<std::int64_t> set) { replacements.push_back(std::move(set)); });
    guide.resize(640, 900);
    guide.show();
    // Showing and resizing queue layout work; it has to run before sizes and columns are read.
    QApplication::processEvents();

    EXPECT_EQ(guide.cardCount(), 23);
    EXPECT_EQ(guide.traditionalGrid()->count(), 6);
    EXPECT_EQ(guide.proGrid()->count(), 17);
    EXPECT_EQ(guide.proGrid()->columnCountForWidth(640), 2);
    // A pattern without a card gives null, so code that looks up cards must check for it.
    EXPECT_EQ(guide.card(Pattern::testerSmoke), nullptr);
    EXPECT_EQ(guide.activeLine(), "Active: all pro 5–21 · 17/23");
    EXPECT_TRUE(guide.patternSwitch(Pattern::five)->isChecked());
    EXPECT_FALSE(guide.patternSwitch(Pattern::hammer)->isChecked());
    EXPECT_EQ(guide.sampleOpacity(Pattern::five), 1.0);
    // A pattern that is switched off keeps its sample but dims it to 0.38.
    EXPECT_NEAR(guide.sampleOpacity(Pattern::hammer), 0.38, 1e-9);
    EXPECT_FALSE(guide.shortSideShown(Pattern::five));
    // Exactly the pro set: its button is off, the others on.
    EXPECT_FALSE(guide.presetButton(0)->isEnabled());
    EXPECT_TRUE(guide.presetButton(1)->isEnabled());
    EXPECT_TRUE(guide.presetButton(2)->isEnabled());

    // A flip is reported as it is; the guide shows what the owner gives back.
    guide.patternSwitch(Pattern::hammer)->click();
    ASSERT_EQ(flips.size(), 1u);
    EXPECT_EQ(flips[0], std::make_pair(Pattern::hammer, true));
    // 101 is the raw value of the hammer pattern, so this plays the owner who accepts the flip and
    // hands the new set back.
    guide.setState(true, withRaw(pro, 101), false);
    EXPECT_TRUE(guide.patternSwitch(Pattern::hammer)->isChecked());
    EXPECT_TRUE(guide.shortSideShown(Pattern::five));
    // The pro set plus hammer holds 18 patterns and equals none of the three presets, so all the
    // buttons are enabled.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(guide.presetButton(i)->isEnabled()) << i;
    EXPECT_EQ(guide.activeLine().toStdString(), activePatternsLine(withRaw(pro, 101)));
    guide.presetButton(1)->click();
    ASSERT_EQ(replacements.size(), 1u);
    // A preset reports its whole set through the second callback instead of one flip per pattern.
    EXPECT_EQ(replacements[0], quillex::settings::traditionalPatternRawValues());
    QApplication::processEvents();
    // The height of the cards depends on the width, so the guide is grown to its full height for
    // the picture; the events must run again to lay it out.
    guide.resize(640, guide.heightForWidth(640));
    QApplication::processEvents();
    quillex::testing::saveScreenshot(guide, "pattern-guide-shorts");

    // Locked: every switch and button is off; the cards still show their samples.
    guide.setState(true, withRaw(pro, 101), true);
    // The active set is unchanged, so only the lock can have disabled the switches and buttons. Qt
    // ignores clicks on a disabled button, so a locked guide sends no callbacks from them.
    for (Pattern p : quillex::signals::selectablePatterns())
        EXPECT_FALSE(guide.patternSwitch(p)->isEnabled());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(guide.presetButton(i)->isEnabled());
    EXPECT_TRUE(guide.shortSideShown(Pattern::hammer));
}
