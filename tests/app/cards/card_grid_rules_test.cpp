// The card grid's pure rules: the ticker filter, the labels, follow mode, the computed layout
// and the split's width rules.
#include <gtest/gtest.h>

#include "app/cards/CardGridFollow.h"
#include "app/cards/CardGridLayout.h"
#include "app/cards/CardsActivitySplitView.h"

using namespace quillex::app;

namespace {

using Strings = std::vector<std::string>;

// The order and the overlaps matter. SPYG and XSPY contain SPY at the start and at the end, which
// shows that a token matches anywhere in a symbol, and the kept symbols must come out in this
// list's order, not the order of the tokens.
const Strings kWatchlist{"SPY", "QQQ", "AAPL", "SPYG", "XSPY", "MSFT"};

// Text is split at spaces and commas, upper-cased, and empty pieces are dropped; a symbol stays if
// it contains at least one token. No tokens means no filter, so " , " keeps the whole watchlist. A
// semicolon or tab becomes part of the token, which then matches nothing here.
TEST(TickerFilter, TokensAndKeptSymbolsTable) {
    struct Case {
        const char* filter;
        Strings tokens;
        Strings kept;
    };
    const Case cases[] = {
        {"", {}, kWatchlist},
        {"spy", {"SPY"}, {"SPY", "SPYG", "XSPY"}},
        {" , ", {}, kWatchlist},
        {"   ", {}, kWatchlist},
        {"SPY QQQ", {"SPY", "QQQ"}, {"SPY", "QQQ", "SPYG", "XSPY"}},
        {"SPY,QQQ", {"SPY", "QQQ"}, {"SPY", "QQQ", "SPYG", "XSPY"}},
        {"spy, qqq", {"SPY", "QQQ"}, {"SPY", "QQQ", "SPYG", "XSPY"}},
        {"SPY;QQQ", {"SPY;QQQ"}, {}},
        {"qq", {"QQ"}, {"QQQ"}},
        {"aapl\tmsft", {"AAPL\tMSFT"}, {}},  // a tab is no separator
        {"zzz", {"ZZZ"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(tickerFilterTokens(c.filter), c.tokens);
        EXPECT_EQ(filteredSymbols(kWatchlist, tickerFilterTokens(c.filter)), c.kept);
    }
}

// Upper case is used for comparing and not for the result: "brk.b" comes back in its own spelling,
// so it still works as the symbol of a card key.
TEST(TickerFilter, LowerCaseSymbolsMatchUpperCaseTokens) {
    EXPECT_EQ(filteredSymbols({"brk.b", "spy"}, tickerFilterTokens("BRK")), Strings{"brk.b"});
}

TEST(GridLabels, TimeframeAndJumpLabels) {
    EXPECT_EQ(timeframeDisplayLabel("1h"), "1h / 60m");
    EXPECT_EQ(timeframeDisplayLabel("30m"), "30m");
    // The long form belongs to exactly "1h"; other texts, "1H" included, pass through unchanged.
    EXPECT_EQ(timeframeDisplayLabel("1H"), "1H");
    EXPECT_EQ(jumpButtonLabel("AAPL_1h"), "AAPL \u00b7 1h / 60m");
    EXPECT_EQ(jumpButtonLabel("AAPL_5m"), "AAPL \u00b7 5m");
    // A key that lacks a symbol, a timeframe or the "_" between them is shown as it is, so no
    // label begins or ends with a dangling dot.
    EXPECT_EQ(jumpButtonLabel("AAPL"), "AAPL");
    EXPECT_EQ(jumpButtonLabel("_5m"), "_5m");
    EXPECT_EQ(jumpButtonLabel("AAPL_"), "AAPL_");
    EXPECT_EQ(jumpButtonLabel(""), "");
    // Split at the first "_": the rest is the timeframe.
    EXPECT_EQ(jumpButtonLabel("BRK_B_5m"), "BRK \u00b7 B_5m");
    // The "_" joined here is the one jumpButtonLabel splits at, so the two must change together.
    EXPECT_EQ(cardKey("AAPL", "5m"), "AAPL_5m");
}

// A key scrolls when it differs from the last one scrolled to, which keeps repeated notices for
// one job from pulling the view back. The last argument picks the anchor: true puts the card at
// the top, false in the centre.
TEST(FollowState, NewKeysScrollOnceRepeatsNot) {
    CardFollowState f;
    EXPECT_FALSE(f.isPaused());
    const auto first = f.currentCardChanged("AAPL_5m", true, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (CardScrollCommand{"AAPL_5m", true, ScrollAnchor::center}));
    EXPECT_FALSE(f.currentCardChanged("AAPL_5m", true, false));
    EXPECT_EQ(f.currentCardChanged("MSFT_5m", true, true),
              (CardScrollCommand{"MSFT_5m", true, ScrollAnchor::top}));
    EXPECT_EQ(f.lastScrolledCardID(), "MSFT_5m");
    // Between runs the key empties: the next run's first job scrolls again.
    EXPECT_FALSE(f.currentCardChanged("", false, false));
    EXPECT_EQ(f.lastScrolledCardID(), "");
    EXPECT_TRUE(f.currentCardChanged("MSFT_5m", true, false));
}

// With the second argument false the key is not even remembered, so the state stays as if nothing
// had run.
TEST(FollowState, SingleCardRunsNeverScroll) {
    CardFollowState f;
    EXPECT_FALSE(f.currentCardChanged("AAPL_5m", false, false));
    EXPECT_EQ(f.lastScrolledCardID(), "");
    EXPECT_FALSE(f.showsJumpButton(false, "AAPL_5m"));
}

// The arguments of runningChanged are the old and the new value, and just the step from false to
// true resumes following. The jump button needs three things at once: following paused, a Run All
// going, and a key to jump to.
TEST(FollowState, PausedByTheUserResumedByARunStartOrTheJump) {
    CardFollowState f;
    f.userScrolled();
    EXPECT_TRUE(f.isPaused());
    EXPECT_FALSE(f.currentCardChanged("AAPL_5m", true, false));
    EXPECT_TRUE(f.showsJumpButton(true, "AAPL_5m"));
    EXPECT_FALSE(f.showsJumpButton(true, ""));
    EXPECT_FALSE(f.showsJumpButton(false, "AAPL_5m"));
    f.runningChanged(true, true);  // no start
    EXPECT_TRUE(f.isPaused());
    f.runningChanged(true, false);  // the end keeps it
    EXPECT_TRUE(f.isPaused());
    f.runningChanged(false, true);
    EXPECT_FALSE(f.isPaused());

    f.userScrolled();
    ASSERT_TRUE(f.currentCardChanged("", true, false) == std::nullopt);
    // The jump does two jobs: it ends the pause and returns the scroll command, which the caller
    // has to carry out.
    const auto jump = f.jump("QQQ_1h", false);
    EXPECT_FALSE(f.isPaused());
    EXPECT_EQ(jump, (CardScrollCommand{"QQQ_1h", true, ScrollAnchor::center}));
    // The jump clears the last key first, so the same card scrolls again.
    EXPECT_EQ(f.jump("QQQ_1h", true), (CardScrollCommand{"QQQ_1h", true, ScrollAnchor::top}));
}

// Pausing looks at the raw text, not at the tokens. " , " filters nothing, yet it is not blank and
// so pauses, while spaces alone do not. The target is built from the given timeframe and symbol;
// if either pointer is null there is no card to go to and no command. The false in the command
// means a scroll without animation.
TEST(FollowState, FilterChangesPauseWhenNotBlankAndScrollAtOnce) {
    const std::string g = "1h";
    const std::string s = "SPY";
    struct Case {
        const char* text;
        bool pauses;
    };
    for (const Case& c :
         {Case{"spy", true}, Case{" , ", true}, Case{"   ", false}, Case{"", false}}) {
        SCOPED_TRACE(c.text);
        CardFollowState f;
        EXPECT_EQ(f.filterChanged(c.text, &g, &s),
                  (CardScrollCommand{"SPY_1h", false, ScrollAnchor::top}));
        EXPECT_EQ(f.isPaused(), c.pauses);
        EXPECT_FALSE(f.filterChanged(c.text, &g, nullptr));
        EXPECT_FALSE(f.filterChanged(c.text, nullptr, &s));
    }
    EXPECT_EQ(activeCardKey(true, "A_5m"), std::optional<std::string>("A_5m"));
    EXPECT_EQ(activeCardKey(true, ""), std::nullopt);
    EXPECT_EQ(activeCardKey(false, "A_5m"), std::nullopt);
}

// The fixed heights for header (40), no-match text (18) and standard card (656) are the numbers
// the expected positions below are summed from, so changing one here means changing those sums.
CardGridLayout layout(int width, int height, bool single, int sections = 2, int symbols = 5,
                      int banner = 0) {
    CardGridInputs in;
    in.viewportWidth = width;
    in.viewportHeight = height;
    in.sectionCount = sections;
    in.symbolCount = symbols;
    in.singleColumn = single;
    in.bannerHeight = banner;
    in.headerHeight = 40;
    in.noMatchHeight = 18;
    in.standardCardHeight = 656;
    CardGridLayout out;
    layoutCardGrid(in, out);
    return out;
}

// For a viewport of 1100 the usable width is 1076: ⌊1090 / 354⌋ gives 3 columns, and ⌊(1076 − 28)
// / 3⌋ gives cards of 349. At 1280 the same sum gives 409, which the limit cuts to 400. At 300 the
// division gives 0 and the minimum of one column applies.
TEST(CardGridLayout, ColumnsAtThreeWidths) {
    struct Case {
        int viewport;
        int columns;
        int cardWidth;
    };
    // Columns from the width less 12 each side: ⌊(w + 14) / 354⌋, at least 1, at most 400 wide.
    for (const Case& c : {Case{300, 1, 276}, Case{700, 1, 400}, Case{1280, 3, 400},
                          Case{1100, 3, 349}, Case{1500, 4, 358}}) {
        SCOPED_TRACE(c.viewport);
        const auto l = layout(c.viewport, 840, false);
        EXPECT_EQ(l.columns, c.columns);
        EXPECT_EQ(l.cardWidth, c.cardWidth);
        // Rows are centred.
        const int rowWidth = c.columns * c.cardWidth + (c.columns - 1) * 14;
        const int left = l.cards[0].left();
        // At 1280 the row is 1228 wide in 1256, so it starts at 12 + 14 = 26.
        EXPECT_EQ(left, 12 + std::max(0, (c.viewport - 24 - rowWidth) / 2));
    }
    // This function takes the width with the margins already removed. Two columns need 2 · 340 +
    // 14 = 694, so 693 is the last width with one.
    EXPECT_EQ(cardGridColumns(0), 1);
    EXPECT_EQ(cardGridColumns(340), 1);
    EXPECT_EQ(cardGridColumns(694), 2);
    EXPECT_EQ(cardGridColumns(693), 1);
}

// Five symbols in three columns make two rows per section, so card 3 opens the second row at 730.
// The first section ends at 1394 and the second repeats it from there, which puts its header at
// 1402 and the content's end at 2788.
TEST(CardGridLayout, MultiColumnSectionsHeadersAndRows) {
    const auto l = layout(1280, 840, false, 2, 5);
    ASSERT_EQ(l.headers.size(), 2u);
    ASSERT_EQ(l.cards.size(), 10u);
    EXPECT_FALSE(l.fitHeight);
    EXPECT_EQ(l.headers[0], QRect(0, 8, 1280, 40));
    // Header, 12, then rows 14 apart; the section ends 8 below its last row.
    EXPECT_EQ(l.cards[0].top(), 8 + 40 + 12);
    EXPECT_EQ(l.cards[3].top(), 60 + 656 + 14);
    // QRect::right() is left + width − 1, hence the extra 1 taken off to get the real gap.
    EXPECT_EQ(l.cards[1].left() - l.cards[0].right() - 1, 14);
    const int sectionEnd = 60 + 2 * 656 + 14 + 8;
    EXPECT_EQ(l.headers[1].top(), sectionEnd + 8);
    EXPECT_EQ(l.contentHeight, 2 * sectionEnd);
    EXPECT_TRUE(l.noMatch.isNull());
}

// A card is as high as the viewport less 8, but at least 600: 840 gives 832, 500 gives 600, and
// 608 is where the two meet. The sections run on without headers, so six cards of 832 with five
// gaps of 8 make 5032.
TEST(CardGridLayout, SingleColumnFitHeightsWithoutHeaders) {
    for (const auto& [height, fit] :
         {std::pair{840, 832}, std::pair{500, 600}, std::pair{608, 600}}) {
        const auto l = layout(600, height, true, 2, 3);
        EXPECT_TRUE(l.headers.empty());
        ASSERT_EQ(l.cards.size(), 6u);
        EXPECT_EQ(l.fitHeight, fit);
        EXPECT_EQ(l.cards[0], QRect(10, 0, 580, fit));
        EXPECT_EQ(l.cards[1].top(), fit + 8);
        EXPECT_EQ(l.contentHeight, 6 * fit + 5 * 8);
    }
}

// A banner of 50 placed at 8 ends at 58, and what follows is measured from there. The no-match
// text sits 40 below that point, or 40 below the top without a banner, and it takes the place of
// cards and headers alike.
TEST(CardGridLayout, BannerAndNoMatch) {
    const auto banner = layout(800, 840, false, 2, 3, 50);
    EXPECT_EQ(banner.banner, QRect(12, 8, 776, 50));
    EXPECT_EQ(banner.headers[0].top(), 58 + 8);
    const auto none = layout(800, 840, false, 2, 0, 50);
    EXPECT_TRUE(none.cards.empty());
    EXPECT_TRUE(none.headers.empty());
    EXPECT_EQ(none.noMatch, QRect(0, 58 + 40, 800, 18));
    const auto single = layout(800, 840, true, 2, 0);
    EXPECT_TRUE(single.headers.empty());
    EXPECT_EQ(single.noMatch.top(), 40);
}

// The second and third widths are a third and a half of the total, each at least 390: 1200 gives
// 400 and 600, while 700 gives 390 for both. The last one is the total less the second, so 1100
// leaves 710. The first and fourth stay fixed.
TEST(SplitWidths, IdealAndLimits) {
    EXPECT_EQ(splitWidths(1200), (SplitWidths{390, 400, 600, 560, 800}));
    EXPECT_EQ(splitWidths(1100), (SplitWidths{390, 390, 550, 560, 710}));
    EXPECT_EQ(splitWidths(700), (SplitWidths{390, 390, 390, 560, 310}));
}

}  // namespace
