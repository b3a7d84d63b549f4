// The card's pure parts: its look by fold state, current job and position side; the texts of
// its buttons, status line, status row and price row; the two strips' models and heights.
#include <gtest/gtest.h>

#include <QLocale>

#include "app/cards/CardAppearance.h"
#include "app/cards/CardStatusStrips.h"

using namespace quillex::app;
using quillex::capital::BacktestSummary;

namespace {

// Formatted figures in these tests, such as "1,234 trades" and "+$12.50", are written in US form.
// The fixture therefore makes US English the default locale before each test body, and a new test
// that compares such texts belongs under TEST_F with this class.
class CardPartsTest : public ::testing::Test {
protected:
    CardPartsTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Puts back the C locale, not whatever default was in force before, so a test that runs later
    // in the same process starts from C.
    ~CardPartsTest() override { QLocale::setDefault(QLocale::c()); }
};

// Stands in for a finished backtest in the row and strip tests. The win rate is a percentage, not
// a fraction: 50 reads "50% win". Fields without a parameter keep the defaults of BacktestSummary.
// Where a test passes nullptr instead of calling this, the card has no result yet.
std::shared_ptr<const BacktestSummary> summary(std::int64_t months, std::int64_t trades,
                                               double winRate, double net, std::int64_t open = 0,
                                               double deployed = 0) {
    auto s = std::make_shared<BacktestSummary>();
    s->months = months;
    s->totalTrades = trades;
    s->winRate = winRate;
    s->netPnL = net;
    s->openPositionsAtEnd = open;
    s->deployedAtEnd = deployed;
    return s;
}

// The arguments come in the order in which the strip shows its lines: hold, deployed, target, exit
// distance. The broker fields keep their defaults, so a test about the broker line fills in its
// input by hand.
PositionStripInput position(std::string hold, std::string deployed, std::string tp,
                            std::string exit) {
    PositionStripInput input;
    input.holdSummary = std::move(hold);
    input.deployedSummary = std::move(deployed);
    input.tpTargetSummary = std::move(tp);
    input.exitDistanceSummary = std::move(exit);
    return input;
}

}  // namespace

// Folding decides the colours first, then the current job takes the outline, then the position
// side gives the tint. The last member of each expected look is true exactly in the rows where
// `current` is true, the folded one included, so folding must not switch it off.
TEST_F(CardPartsTest, AppearanceTable) {
    struct Case {
        bool folded;
        bool current;
        CardSide side;
        CardAppearance expected;
    };
    const Case cases[] = {
        // Folded wins over the position colour and the current job (the glow stays).
        {true,
         false,
         CardSide::long_,
         {CardTint::gray, 0.12, CardTint::gray, 0.55, 1.5, 0.72, false}},
        {true, true, CardSide::none, {CardTint::gray, 0.12, CardTint::gray, 0.55, 1.5, 0.72, true}},
        {false,
         false,
         CardSide::long_,
         {CardTint::green, 0.16, CardTint::green, 0.55, 2, 1, false}},
        {false, false, CardSide::short_, {CardTint::red, 0.16, CardTint::red, 0.55, 2, 1, false}},
        {false,
         false,
         CardSide::mixed,
         {CardTint::orange, 0.16, CardTint::orange, 0.55, 2, 1, false}},
        {false,
         false,
         CardSide::none,
         {CardTint::clear, 0.16, CardTint::primary, 0.08, 1, 1, false}},
        {false, true, CardSide::none, {CardTint::purple, 0.14, CardTint::purple, 1, 2, 1, true}},
        // The current job keeps its position colour as tint, purple outline over it.
        {false, true, CardSide::short_, {CardTint::red, 0.14, CardTint::purple, 1, 2, 1, true}},
    };
    for (const Case& c : cases) {
        // The three inputs are added to the failure message, which is enough to find the failing
        // row of the table.
        EXPECT_EQ(cardAppearance(c.folded, c.current, c.side), c.expected)
            << c.folded << c.current << int(c.side);
    }
}

// A card is the current one when the job label equals symbol, " · " and timeframe exactly. A
// looser comparison would break here: "15m" ends in "5m", and "aapl" differs from "AAPL" in case
// alone. An empty label matches no card, and a false first argument turns down even an equal
// label.
TEST_F(CardPartsTest, CurrentJobLabel) {
    EXPECT_TRUE(isCurrentRunAllCard(true, "AAPL \u00b7 5m", "AAPL", "5m"));
    EXPECT_FALSE(isCurrentRunAllCard(false, "AAPL \u00b7 5m", "AAPL", "5m"));
    EXPECT_FALSE(isCurrentRunAllCard(true, "AAPL \u00b7 15m", "AAPL", "5m"));
    EXPECT_FALSE(isCurrentRunAllCard(true, "aapl \u00b7 5m", "AAPL", "5m"));
    EXPECT_FALSE(isCurrentRunAllCard(true, "", "AAPL", "5m"));
}

// Whole years are written in years and other windows in months: 24 gives "2Y", 12 gives "1Y", 18
// stays "18M". The last argument of runButtonTitle picks the short form, which drops the word
// "Backtest".
TEST_F(CardPartsTest, TextsOfButtonsAndRows) {
    EXPECT_EQ(runButtonTitle(false, 24, false), QStringLiteral("Run 2Y Backtest"));
    EXPECT_EQ(runButtonTitle(false, 24, true), QStringLiteral("Run 2Y"));
    EXPECT_EQ(runButtonTitle(false, 18, false), QStringLiteral("Run 18M Backtest"));
    EXPECT_EQ(runButtonTitle(true, 24, true), QStringLiteral("Running\u2026"));
    EXPECT_EQ(idleBacktestLine(24), QStringLiteral("Run a 2Y backtest to see results"));
    EXPECT_EQ(idleBacktestLine(12), QStringLiteral("Run a 1Y backtest to see results"));

    // The price arrives as finished text and just gets a "$" in front. Without the check for empty
    // text, a card with no price yet would show a lone "$".
    EXPECT_EQ(priceText(""), QStringLiteral("\u2014"));
    EXPECT_EQ(priceText("187.42"), QStringLiteral("$187.42"));
    EXPECT_EQ(profitText(12.5), QStringLiteral("+$12.50"));
    EXPECT_EQ(signedTint(12.5), CardTint::green);
    EXPECT_EQ(signedTint(0), CardTint::secondary);
    // The colour follows the sign of the raw value. A loss of a tenth of a cent is still red,
    // though it would round to zero cents; secondary is for exactly 0.
    EXPECT_EQ(signedTint(-0.001), CardTint::red);
}

// Empty parts are left out before joining, so no separator stands at either end or twice in a row.
// The colour is chosen from the parts as well: a FOLDED hold text stays secondary even with a
// deployed figure beside it, a HOLD text is orange, a deployed figure without hold text is cyan,
// and a target alone is secondary.
TEST_F(CardPartsTest, StatusLineJoinsAndColours) {
    struct Case {
        std::string hold, deployed, tp, exit;
        QString text;
        CardTint tint;
    };
    const Case cases[] = {
        {"", "", "", "", "No open position", CardTint::secondary},
        {"FOLDED · cash $80", "Deployed: $0", "", "", "FOLDED · cash $80 · Deployed: $0",
         CardTint::secondary},
        {"HOLD 2 underwater", "", "", "", "HOLD 2 underwater", CardTint::orange},
        {"", "Deployed: $500", "TP $190", "exit 2%", "Deployed: $500 · TP $190 · exit 2%",
         CardTint::cyan},
        {"", "", "TP $190", "", "TP $190", CardTint::secondary},
    };
    for (const Case& c : cases) {
        const CardStatusLine line = cardStatusLine(c.hold, c.deployed, c.tp, c.exit);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.tint, c.tint) << line.text.toStdString();
    }
}

// The arguments are running, error, has a summary, queued. Several rows set more than one of them
// to show which wins: running beats the rest, an error beats a summary, and a summary beats
// queued. Idle is what remains when none applies.
TEST_F(CardPartsTest, StatePrecedence) {
    const std::optional<std::string> error = "HTTP 500";
    // An optional that holds an empty string is not the same as nullopt, but must be treated
    // alike. Testing has_value() alone would turn a finished or idle card into a failed one.
    const std::optional<std::string> emptyError = "";
    EXPECT_EQ(backtestState(true, error, true, true), BacktestState::running);
    EXPECT_EQ(backtestState(false, error, true, false), BacktestState::failed);
    EXPECT_EQ(backtestState(false, emptyError, true, false), BacktestState::finished);
    EXPECT_EQ(backtestState(false, emptyError, false, false), BacktestState::idle);
    EXPECT_EQ(backtestState(false, std::nullopt, false, true), BacktestState::queued);
    // A card with an earlier summary shows it during Run All, not "Queued".
    EXPECT_EQ(backtestState(false, std::nullopt, true, true), BacktestState::finished);
}

// The fit layout squeezes the backtest's state into one row. The arguments are running, progress,
// progress text, error, summary, queued and the window in months, and they follow the same
// precedence as backtestState.
TEST_F(CardPartsTest, FitStatusRow) {
    CardStatusRow running = cardStatusRow(true, 0.4, "", std::nullopt, nullptr, false, 24);
    EXPECT_EQ(running.text, QStringLiteral("Starting\u2026"));
    // Exact comparison of doubles works because the fraction is handed through without arithmetic.
    EXPECT_EQ(running.progress, 0.4);

    // The markup in the message must arrive character for character: the row's text is built
    // neither escaped nor stripped.
    CardStatusRow failed = cardStatusRow(false, 0, "", "No data <b>x</b>", nullptr, false, 24);
    EXPECT_EQ(failed.text, QStringLiteral("Backtest failed \u2014 No data <b>x</b>"));
    EXPECT_EQ(failed.tint, CardTint::red);

    EXPECT_EQ(cardStatusRow(false, 0, "", std::nullopt, nullptr, true, 24).text,
              QStringLiteral("Queued \u2014 waiting for this card\u2019s turn"));
    EXPECT_EQ(cardStatusRow(false, 0, "", std::nullopt, nullptr, false, 18).text,
              QStringLiteral("Run a 18M backtest to see results"));

    // A net of exactly 0 has no plus sign and the secondary colour, and with no open positions the
    // last text is empty. The win rate is a whole percentage here, whereas the strip writes the
    // same 50 as "50.0%".
    CardStatusRow none =
        cardStatusRow(false, 0, "", std::nullopt, summary(24, 1234, 50, 0), false, 24);
    EXPECT_EQ(none.text, QStringLiteral("Backtest (2Y)"));
    EXPECT_EQ(none.tradesText, QStringLiteral("1,234 trades \u00b7 50% win"));
    EXPECT_EQ(none.netText, QStringLiteral("$0.00"));
    EXPECT_EQ(none.netTint, CardTint::secondary);
    EXPECT_TRUE(none.openText.isEmpty());
    CardStatusRow three =
        cardStatusRow(false, 0, "", std::nullopt, summary(18, 3, 66.7, 12.5, 3), false, 24);
    EXPECT_EQ(three.openText, QStringLiteral("\u00b7 3 open"));
    EXPECT_EQ(three.netText, QStringLiteral("+$12.50"));
    EXPECT_EQ(three.netTint, CardTint::green);
}

// The strip's input is filled by position: running, progress, progress text, error, summary,
// queued. The number after it is the card's present window in months, which the idle text uses; a
// finished strip takes its heading from the summary's own months.
TEST_F(CardPartsTest, BacktestStripModels) {
    // Running beats a stored error and a summary; no text yet reads "Starting…".
    StripModel running =
        backtestStripModel({true, 0.25, "", std::string("old"), summary(12, 1, 100, 5), false}, 12);
    // Running and finished strips have the same height, so the card does not change size when a
    // run ends.
    EXPECT_EQ(running.height, 82);
    EXPECT_TRUE(running.showsProgress);
    // The count is asserted, not just expected, because the lines are indexed below and a shorter
    // list would be read out of bounds.
    ASSERT_EQ(running.lines.size(), 1u);
    EXPECT_EQ(running.lines[0].text, QStringLiteral("Starting\u2026"));
    EXPECT_EQ(running.lines[0].maxLines, 3);
    EXPECT_EQ(running.lines[0].minHeight, 32);

    // Heading and reason are two lines here, with up to four text lines for the reason, where the
    // fit row joins both with a dash.
    StripModel failed = backtestStripModel({false, 0, "", std::string("boom"), nullptr, false}, 12);
    ASSERT_EQ(failed.lines.size(), 2u);
    EXPECT_EQ(failed.lines[0].text, QStringLiteral("Backtest failed"));
    EXPECT_EQ(failed.lines[1].text, QStringLiteral("boom"));
    EXPECT_EQ(failed.lines[1].maxLines, 4);

    // An empty error is none: the summary shows, always four lines.
    StripModel finished = backtestStripModel(
        {false, 0, "", std::string(""), summary(24, 1234, 50, 0.004), false}, 12);
    ASSERT_EQ(finished.lines.size(), 4u);
    EXPECT_EQ(finished.height, 82);
    EXPECT_EQ(finished.lines[0].text, QStringLiteral("Backtest (2Y)"));
    EXPECT_EQ(finished.lines[1].text, QStringLiteral("1,234 trades \u00b7 50.0% win"));
    // A net of 0.004 rounds to zero, so the text has no plus sign, yet the tint stays green.
    // Taking the colour from the rounded amount would make it secondary.
    EXPECT_EQ(finished.lines[2].text, QStringLiteral("Net P/L: $0.00"));
    EXPECT_EQ(finished.lines[2].tint, CardTint::green) << "the sign of the unrounded value";
    EXPECT_EQ(finished.lines[3].opacity, 0) << "invisible fourth line keeps the height";
    EXPECT_EQ(finished.lines[3].fixedHeight, 14);

    // Windows that are not whole years keep their months, so 18 is "18M" and not one and a half
    // years. The present window is 12 in both rounds, which shows that the heading does not come
    // from it. The first element spells out std::pair so that the list's type can be deduced.
    for (auto [months, heading] : {std::pair{18, "Backtest (18M)"}, {6, "Backtest (6M)"}}) {
        EXPECT_EQ(backtestStripModel({false, 0, "", {}, summary(months, 0, 0, 0), false}, 12)
                      .lines[0]
                      .text,
                  QString::fromUtf8(heading));
    }
    // With positions left open the fourth line becomes visible. Its deployed sum is rounded to
    // whole dollars without a thousands separator: 1499.6 reads "$1500".
    StripModel open =
        backtestStripModel({false, 0, "", {}, summary(12, 10, 60, -3, 2, 1499.6), false}, 12);
    EXPECT_EQ(open.lines[3].text, QStringLiteral("2 still open \u00b7 deployed ~$1500"));
    EXPECT_EQ(open.lines[3].opacity, 1);
    EXPECT_EQ(open.lines[2].tint, CardTint::red);

    // A default-made input is the idle state, and here the 12 passed beside it gives the "1Y".
    StripModel idle = backtestStripModel({}, 12);
    EXPECT_EQ(idle.lines[0].text, QStringLiteral("Run a 1Y backtest to see results"));
    EXPECT_EQ(idle.lines[0].tint, CardTint::secondary);
    EXPECT_EQ(idle.lines[0].opacity, 1) << "secondary text is not faded further";
    BacktestStripInput waiting;
    waiting.isQueued = true;
    StripModel queued = backtestStripModel(waiting, 12);
    EXPECT_EQ(queued.lines[0].text,
              QStringLiteral("Queued \u2014 waiting for this card\u2019s turn"));
    EXPECT_EQ(queued.lines[0].opacity, 1);
}

// The heights add up from a base of 46 for three lines: the exit line adds 14 (60), the broker
// line adds 16 (62), and both together give 76. The first three lines are there even when empty,
// so the height depends on just those two extras.
TEST_F(CardPartsTest, PositionStripModels) {
    StripModel empty = positionStripModel({});
    EXPECT_EQ(empty.height, 46);
    ASSERT_EQ(empty.lines.size(), 3u);
    EXPECT_EQ(empty.lines[0].opacity, 0) << "placeholder keeps the line's height";
    EXPECT_EQ(empty.lines[1].text, QStringLiteral("Deployed: \u2014"));
    EXPECT_EQ(empty.lines[1].tint, CardTint::secondary) << "a missing figure, readable";
    EXPECT_EQ(empty.lines[1].opacity, 1);
    EXPECT_EQ(empty.lines[2].opacity, 0);

    StripModel exit =
        positionStripModel(position("HOLD 1", "Deployed: $500", "TP $190", "exit 2%"));
    EXPECT_EQ(exit.height, 60);
    ASSERT_EQ(exit.lines.size(), 4u);
    EXPECT_EQ(exit.lines[0].tint, CardTint::orange);
    EXPECT_EQ(exit.lines[1].tint, CardTint::cyan);
    EXPECT_EQ(exit.lines[3].tint, CardTint::orange);

    // The hold line's tint is read from its wording: FOLDED is secondary, HOLD orange and LONG
    // blue. The deployed line also turns secondary for FOLDED, where a real figure is cyan.
    // Rewording these texts at their source can therefore change colours.
    StripModel folded = positionStripModel(position("FOLDED cash $80", "FOLDED", "", ""));
    EXPECT_EQ(folded.lines[0].tint, CardTint::secondary);
    EXPECT_EQ(folded.lines[1].tint, CardTint::secondary);
    EXPECT_EQ(positionStripModel(position("LONG 1", "", "", "")).lines[0].tint, CardTint::blue);

    // Staleness is appended to the broker text and leaves the tint alone. Without a profit figure
    // the line is teal; a loss turns it red. It is read through back() because its index moves
    // when the exit line is present.
    PositionStripInput broker;
    broker.brokerSummary = "Broker $1,000";
    broker.brokerIsStale = true;
    StripModel withBroker = positionStripModel(broker);
    EXPECT_EQ(withBroker.height, 62);
    EXPECT_EQ(withBroker.lines.back().text, QStringLiteral("Broker $1,000 \u00b7 stale"));
    EXPECT_EQ(withBroker.lines.back().tint, CardTint::teal);
    broker.exitDistanceSummary = "x";
    broker.brokerPnL = -1;
    EXPECT_EQ(positionStripModel(broker).height, 76);
    EXPECT_EQ(positionStripModel(broker).lines.back().tint, CardTint::red);
}
