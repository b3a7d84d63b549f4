// The card detail sheet: header, overview rows, the last backtest, pattern blocks with their
// positions and outcomes, the footer colours, Done and Return, and a replaced report that keeps
// the scroll position while an equal one rebuilds nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/cards/BotCardDetailView.h"
#include "app/cards/IndicatorRowView.h"
#include "platform/DefaultsStore.h"
#include "settings/DateTexts.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "support/Screenshot.h"
#include "support/ViewFit.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"
#include "widgets/Buttons.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

using namespace quillex::app;
using namespace quillex::engine;
using quillex::widgets::Theme;

namespace {

// Side, entry, quantity and notional are fixed, so the first two lines of a position card are the
// same for each one built here; the five optional arguments decide which further lines and bars
// follow.
OpenPositionDetail position(std::optional<double> tp, std::optional<double> sl,
                            std::optional<double> pnl, std::optional<std::string> label,
                            std::optional<double> progress) {
    OpenPositionDetail p;
    p.side = "LONG";
    p.entry = 187.5;
    p.takeProfit = tp;
    p.stopLoss = sl;
    p.quantity = 10;
    // Shown in whole dollars: 1875.4 becomes "~$1875" in the card's first line.
    p.notional = 1875.4;
    p.unrealizedPnL = pnl;
    p.exitDistanceLabel = std::move(label);
    p.progressToTP = progress;
    return p;
}

// With sections false the report stops before the pattern blocks, which leads the sheet to its
// "noTrades" text. Two calls with the same argument give equal reports, and the rebuild test
// depends on that, so nothing here may vary from call to call.
BotCardDetailReport report(bool sections) {
    BotCardDetailReport r;
    r.symbol = "AAPL";
    r.granularity = "5m";
    // The third decimal makes the rounding visible: 187.254 is expected as "$187.25".
    r.currentPrice = 187.254;
    r.tradingMode = "Shares \u00b7 hold until profit";
    r.sessionPL = 0;
    r.indicators = {31.2, 18.4, 22.9};
    // A marker text that the sheet must not show anywhere; the tests search the labels for it.
    r.deployedSummary = "DEPLOYED-SUMMARY";
    r.totalTrades = 12345;
    r.totalWins = 7000;
    r.totalLosses = 5345;
    r.combinedProfit = -42.5;
    r.openPositionCount = 2;
    r.deployedNotional = 1500.6;
    // One summary, as the engine shares its published one.
    static const auto summary = [] {
        auto s = std::make_shared<quillex::capital::BacktestSummary>();
        s->symbol = "AAPL";
        s->granularity = "5m";
        // A whole number of years is titled in years: 24 months gives "Last backtest (2Y)".
        s->months = 24;
        s->totalTrades = 10;
        s->wins = 6;
        s->losses = 4;
        s->winRate = 60;
        s->netPnL = 123.456;
        return s;
    }();
    r.backtestSummary = summary;
    if (!sections) return r;
    // Its counts and last trade time keep their defaults, so this block covers a pattern without
    // trades: "0 · 0.0% win", no "Last trade" row and no bars.
    PatternDetailSection empty;
    empty.id = 1;
    empty.symbol = "AAPL";
    empty.granularity = "5m";
    empty.patternNumber = 9;
    r.patternSections.push_back(empty);
    // Starts as a copy of the empty section to share symbol and timeframe. The id and pattern
    // number have to change, as the tests find each block by the title made from them: 9 reads
    // "Pattern 9", 102 reads "Engulfing".
    PatternDetailSection s = empty;
    s.id = 2;
    s.patternNumber = 102;
    s.totalTrades = 4;
    s.wins = 3;
    s.losses = 1;
    s.winRate = 75;
    s.totalProfit = 12.345;
    s.totalFees = 1.2;
    s.maxProfit = 20;
    s.maxLoss = -5.5;
    // More digits than the row shows, to pin its six decimals: 0.0123456789 becomes "0.012346".
    s.averageDelta = 0.0123456789;
    s.bullishEntries = 3;
    s.bearishEntries = 1;
    s.lastTradeTime = 1'741'098'600;  // 4 Mar 2025 14:30 UTC
    // The arguments are take profit, stop loss, unrealized profit, label and progress. The four
    // cover zeros with a progress below 0, a full set with a progress above 1, no values but a
    // progress, and an empty label with a progress.
    s.openPositions = {position(0.0, 0.0, 0.0, std::string("0.8% to TP"), -0.2),
                       position(190.0, 185.0, -3.2, std::string("Past TP"), 1.4),
                       position(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.5),
                       position(191.0, std::nullopt, 1.0, std::string(), 0.5)};
    s.recentOutcomes = {"WIN +$3.10", "LOSS -$1.20"};
    // The tags are there to prove that the label prints them as typed instead of rendering bold
    // text.
    s.liveDetailText = "Waiting for a <b>signal</b>";
    r.patternSections.push_back(s);
    return r;
}

class DetailSheet : public ::testing::Test {
protected:
    // The default locale belongs to the whole process. The expected texts are written for US
    // English, and the destructor sets the C locale so that later tests do not inherit this one.
    DetailSheet() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~DetailSheet() override { QLocale::setDefault(QLocale::c()); }

    // Events are processed once after show() so that layout is done before a test reads sizes,
    // positions or scroll ranges. The sheet gets the address of the fixture's settings and must
    // therefore be destroyed before the fixture.
    std::unique_ptr<BotCardDetailView> open(BotCardDetailReport r) {
        auto sheet = std::make_unique<BotCardDetailView>(std::move(r), nullptr, &settings);
        sheet->show();
        QCoreApplication::processEvents();
        return sheet;
    }

    // Matches the whole title and returns null when no box has it, so the tests also use it to
    // show that a box is gone.
    static QGroupBox* box(QWidget& sheet, const QString& title) {
        for (auto* b : sheet.findChildren<QGroupBox*>())
            if (b->title() == title) return b;
        return nullptr;
    }
    // A row is recognised by the object name of its value label. Unnamed labels are skipped, and
    // so are the outcomes and live detail texts, which carry names without being rows. The order
    // is that of findChildren, and the overview test compares it.
    static QStringList rowNames(QGroupBox* b) {
        QStringList names;
        for (auto* l : b->findChildren<QLabel*>())
            if (!l->objectName().isEmpty() && l->objectName() != "outcomes" &&
                l->objectName() != "liveDetail")
                names << l->objectName();
        return names;
    }
    static QString row(QGroupBox* b, const QString& name) {
        auto* l = b->findChild<QLabel*>(name);
        return l ? l->text() : QStringLiteral("<none>");
    }
    static bool anyLabelContains(QWidget& w, const QString& text) {
        for (auto* l : w.findChildren<QLabel*>())
            if (l->text().contains(text)) return true;
        return false;
    }

    // The order of these three matters: the writer is built on the defaults and the store on both,
    // and destruction runs the other way round.
    quillex::platform::DefaultsStore defaults{std::filesystem::path{}};
    quillex::testing::WriteThroughDefaultsWriter writer{defaults};
    quillex::settings::TradingSettingsStore settings{writer, defaults};
};

// Opens a report without pattern blocks, then gives the same sheet a second report with no price,
// no backtest and a loss, to check that rows and boxes come and go with their values.
TEST_F(DetailSheet, HeaderOverviewAndNoTrades) {
    auto sheet = open(report(false));
    EXPECT_GE(sheet->width(), 540);
    EXPECT_GE(sheet->height(), 620);
    EXPECT_EQ(sheet->minimumSize(), QSize(540, 620));
    EXPECT_EQ(sheet->titleText(), "AAPL \u00b7 5m");
    EXPECT_EQ(sheet->priceText(), "Last price $187.25");
    auto* overview = box(*sheet, "Overview");
    ASSERT_TRUE(overview);
    // Empty status texts: the five fixed rows, then the indicator row.
    EXPECT_EQ(rowNames(overview), (QStringList{"Mode", "Session P/L", "Combined trades",
                                               "Combined pattern P/L", "Open positions"}));
    EXPECT_EQ(overview->findChildren<IndicatorRowView*>().size(), 1);
    EXPECT_EQ(row(overview, "Session P/L"), "$0.00");
    EXPECT_EQ(row(overview, "Combined trades"), "12345 (7000W / 5345L)");
    EXPECT_EQ(row(overview, "Combined pattern P/L"), "-$42.50");
    EXPECT_EQ(row(overview, "Open positions"), "2 \u00b7 deployed ~$1501");
    // Values become selectable as the pointer reaches them.
    auto* mode = overview->findChild<QLabel*>("Mode");
    // sendEvent delivers the synthetic event before it returns, so the flags can be read on the
    // next lines without running the event loop.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(mode, &enter);
    EXPECT_TRUE(mode->textInteractionFlags() & Qt::TextSelectableByMouse);

    auto* last = box(*sheet, "Last backtest (2Y)");
    ASSERT_TRUE(last) << "titles: " << sheet->findChildren<QGroupBox*>().size();
    EXPECT_TRUE(last->findChild<QLabel*>("backtestText")->text().startsWith("AAPL 5m"));
    auto* none = sheet->findChild<QLabel*>("noTrades");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(),
              "No trades yet for this card. Run a backtest or start live bots on AAPL \u00b7 5m.");
    EXPECT_EQ(sheet->findChild<QLabel*>("note"), nullptr);
    EXPECT_FALSE(anyLabelContains(*sheet, "DEPLOYED-SUMMARY"));

    auto* footer = sheet->findChild<quillex::widgets::StyledLabel*>("footerSessionPL");
    EXPECT_EQ(footer->text(), "Session P/L: $0.00");
    // Zero counts as a gain and is green. The expected colour is computed with the same tint
    // function and the footer's own palette, because the shade is adapted to the surfaces behind
    // the text.
    EXPECT_EQ(footer->textColor(),
              Theme::readableTextTint(Theme::green(),
                                      Theme::plainTextSurfaces(footer->parentWidget()->palette())));
    EXPECT_EQ(sheet->findChild<QLabel*>("footerCombinedPL")->text(),
              "Combined pattern P/L: -$42.50");
    quillex::testing::saveScreenshot(*sheet, "card-detail-sheet-no-trades");

    // No price, status texts present, a loss.
    auto r = report(false);
    r.currentPrice.reset();
    r.backtestSummary.reset();
    // Each of the three status texts adds one row to the five fixed ones, which makes the eight
    // rows expected below.
    r.holdSummary = "Holding 1 long";
    r.tpTargetSummary = "TP $190.00";
    r.exitDistanceSummary = "0.4% to TP";
    // One cent below zero is enough to turn the footer from green to red.
    r.sessionPL = -0.01;
    EXPECT_TRUE(sheet->setReport(r));
    EXPECT_EQ(sheet->priceText(), "");
    // Looked up again because a changed report rebuilds the content, and the old pointer may no
    // longer be valid. The footer pointer from the first half is used further on, so the footer
    // label has to survive setReport().
    overview = box(*sheet, "Overview");
    EXPECT_EQ(rowNames(overview).size(), 8);
    EXPECT_EQ(row(overview, "Status"), "Holding 1 long");
    EXPECT_EQ(row(overview, "To close"), "0.4% to TP");
    EXPECT_EQ(box(*sheet, "Last backtest (2Y)"), nullptr);
    EXPECT_EQ(footer->textColor(),
              Theme::readableTextTint(Theme::red(),
                                      Theme::plainTextSurfaces(footer->parentWidget()->palette())));
}

// Goes through the two blocks of the full report: the empty one first, then the traded one with
// its rows, position cards, bars, outcomes and live text.
TEST_F(DetailSheet, PatternBlocksPositionsAndOutcomes) {
    auto sheet = open(report(true));
    auto* note = sheet->findChild<QLabel*>("note");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(),
              "Per-pattern results for this card only (AAPL \u00b7 5m). Other symbols "
              "and timeframes are separate.");
    EXPECT_EQ(sheet->findChild<QLabel*>("noTrades"), nullptr);

    auto* empty = box(*sheet, "AAPL \u00b7 5m \u00b7 Pattern 9");
    ASSERT_TRUE(empty);
    EXPECT_EQ(row(empty, "Trades"), "0 \u00b7 0.0% win");
    EXPECT_EQ(row(empty, "Last trade"), "<none>");
    EXPECT_TRUE(empty->findChildren<QProgressBar*>().isEmpty());

    auto* block = box(*sheet, "AAPL \u00b7 5m \u00b7 Engulfing");
    ASSERT_TRUE(block);
    EXPECT_EQ(row(block, "Trades"), "4 \u00b7 75.0% win");
    EXPECT_EQ(row(block, "W / L"), "3 / 1");
    EXPECT_EQ(row(block, "P/L"), "$12.35");
    EXPECT_EQ(row(block, "Fees"), "$1.20");
    // The row runs from the worst to the best result, so maxLoss stands before maxProfit.
    EXPECT_EQ(row(block, "Max P/L swing"), "-$5.50 \u2192 $20.00");
    EXPECT_EQ(row(block, "Avg candle delta"), "0.012346");
    EXPECT_EQ(row(block, "Long / short entries"), "3 / 1");
    // The expectation comes from the settings' own date helper, so this test checks which time is
    // shown and leaves the wording of the date to that helper.
    EXPECT_EQ(row(block, "Last trade"), quillex::settings::abbreviatedDateTimeText(1'741'098'600));

    // Position lines in order, per card.
    QList<QStringList> cards;
    const auto positionCards = block->findChildren<PositionDetailCard*>();
    for (auto* card : positionCards) {
        QStringList lines;
        for (const auto& line : card->lines()) lines << line.text;
        cards << lines;
    }
    // An assertion that stops the test, since the lines below index the list up to 3.
    ASSERT_EQ(cards.size(), 4);
    // Zero take profit and zero unrealized profit still get their lines, while a zero stop loss
    // gets none.
    EXPECT_EQ(cards[0], (QStringList{"LONG \u00b7 qty 10 \u00b7 ~$1875", "Entry $187.50",
                                     "TP $0.00", "Unrealized $0.00", "0.8% to TP"}));
    EXPECT_EQ(cards[1], (QStringList{"LONG \u00b7 qty 10 \u00b7 ~$1875", "Entry $187.50",
                                     "TP $190.00", "SL $185.00", "Unrealized -$3.20", "Past TP"}));
    // Without optional values just the two fixed lines remain; the progress of 0.5 adds nothing,
    // as there is no label to go with it.
    EXPECT_EQ(cards[2], (QStringList{"LONG \u00b7 qty 10 \u00b7 ~$1875", "Entry $187.50"}));
    EXPECT_EQ(cards[3], (QStringList{"LONG \u00b7 qty 10 \u00b7 ~$1875", "Entry $187.50",
                                     "TP $191.00", "Unrealized $1.00"}));
    // The indices follow from the lines above: with no stop loss line, index 3 of the first card
    // is its unrealized profit, whereas on the second card index 3 is the stop loss, 4 the
    // unrealized loss and 5 the label.
    EXPECT_EQ(positionCards[0]->lines()[3].color, Theme::green());
    EXPECT_EQ(positionCards[1]->lines()[3].color, Theme::red());
    EXPECT_EQ(positionCards[1]->lines()[4].color, Theme::red());
    EXPECT_EQ(positionCards[1]->lines()[5].color, Theme::orange());

    // Bars only beside a label: −0.2 empty and orange, 1.4 full and green.
    const auto bars = block->findChildren<QProgressBar*>();
    // Four positions give two bars: the third has no label and the fourth an empty one, though
    // both carry a progress of 0.5.
    ASSERT_EQ(bars.size(), 2);
    EXPECT_EQ(bars[0]->value(), 0);
    EXPECT_EQ(bars[0]->palette().color(QPalette::Highlight), Theme::orange());
    EXPECT_EQ(bars[1]->value(), bars[1]->maximum());
    EXPECT_EQ(bars[1]->palette().color(QPalette::Highlight), Theme::green());
    EXPECT_LE(bars[1]->maximumWidth(), 180);

    EXPECT_EQ(block->findChild<QLabel*>("outcomes")->text(), "WIN +$3.10\nLOSS -$1.20");
    auto* live = block->findChild<QLabel*>("liveDetail");
    EXPECT_EQ(live->text(), "Waiting for a <b>signal</b>");
    EXPECT_EQ(live->textFormat(), Qt::PlainText);
    EXPECT_FALSE(anyLabelContains(*sheet, "DEPLOYED-SUMMARY"));
    quillex::testing::saveScreenshot(*sheet, "card-detail-sheet-patterns");
    // Brings the first bar into view with a vertical margin of 200 pixels; the events are then
    // processed so that the second picture shows the scrolled position.
    sheet->scrollArea()->ensureWidgetVisible(bars[0], 0, 200);
    QCoreApplication::processEvents();
    quillex::testing::saveScreenshot(*sheet, "card-detail-sheet-positions");
}

TEST_F(DetailSheet, EqualReportsRebuildNothingAndNewOnesKeepTheScroll) {
    auto sheet = open(report(true));
    EXPECT_EQ(sheet->contentBuilds(), 1);
    // This report is built anew, so the sheet has to recognise it by its values. The return value
    // says whether anything changed, and the build count must stay at 1.
    EXPECT_FALSE(sheet->setReport(report(true)));
    EXPECT_EQ(sheet->contentBuilds(), 1);

    auto* bar = sheet->scrollArea()->verticalScrollBar();
    // With a range of less than 100 the scroll bar would clamp setValue(100), and the final
    // comparison would fail for a reason unrelated to the rebuild.
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(100);
    auto changed = report(true);
    // Index 1 is the traded section. One more outcome makes the report unequal and does not
    // shorten the content, so 100 stays a reachable scroll position.
    changed.patternSections[1].recentOutcomes.push_back("WIN +$9.99");
    EXPECT_TRUE(sheet->setReport(changed));
    // The scroll range follows the layout of the rebuilt content, so the position is read after
    // pending events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->contentBuilds(), 2);
    EXPECT_EQ(bar->value(), 100);
}

// After a two-pass Run All or a cancel that restored the previous run, the overview and the
// pattern blocks come from another run than the card's summary: the sheet says which, above
// the overview; when both describe the same backtest it says nothing.
TEST_F(DetailSheet, CaptionSaysWhichRunTheFiguresDescribe) {
    // Each case opens its own sheet. A null title stands for a report whose figures and summary
    // belong to the same backtest, and that case ends once both caption labels are shown to be
    // absent.
    const struct {
        const char* name;
        DetailFiguresRun run;
        const char* title;  // null: no caption
        const char* detailStart;
    } cases[] = {
        {"same backtest", DetailFiguresRun::lastBacktest, nullptr, nullptr},
        {"after pass 2", DetailFiguresRun::uncappedFirstPass, "Pass 1 \u00b7 uncapped",
         "The overview and the pattern blocks count every trade of the uncapped first pass."},
        {"after a restore", DetailFiguresRun::cancelledRun, "From the cancelled run",
         "The overview and the pattern blocks come from the Run All that was cancelled."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = report(true);
        r.figuresRun = c.run;
        auto sheet = open(r);
        auto* title = sheet->findChild<QLabel*>("figuresRunTitle");
        auto* detail = sheet->findChild<QLabel*>("figuresRunDetail");
        if (!c.title) {
            EXPECT_EQ(title, nullptr);
            EXPECT_EQ(detail, nullptr);
            continue;
        }
        ASSERT_TRUE(title && detail);
        EXPECT_EQ(title->text(), QString::fromUtf8(c.title));
        EXPECT_TRUE(detail->text().startsWith(QString::fromUtf8(c.detailStart)))
            << detail->text().toStdString();
        QGroupBox* overview = box(*sheet, "Overview");
        ASSERT_TRUE(overview);
        // Both points are mapped to the sheet, as the two widgets may have different parents: the
        // caption's lower edge must lie above the overview's upper edge.
        EXPECT_LT(detail->mapTo(sheet.get(), QPoint(0, detail->height())).y(),
                  overview->mapTo(sheet.get(), QPoint()).y())
            << "the caption stands above the totals";
        // 4.5 to 1 is the contrast that WCAG AA asks for text of normal size.
        EXPECT_GE(Theme::contrastRatio(title->palette().color(QPalette::WindowText),
                                       Theme::windowBackground(sheet->palette())),
                  4.5);
        const auto clipped = quillex::testing::clippedTexts(*sheet);
        EXPECT_TRUE(clipped.empty()) << quillex::testing::describeFitProblems(clipped);
        EXPECT_FALSE(sheet->setReport(r)) << "the run is part of the report's equality";
        // Differs from r in figuresRun alone, so an accepted update shows that this field by
        // itself counts as a change and that the caption goes away again.
        auto other = r;
        other.figuresRun = DetailFiguresRun::lastBacktest;
        EXPECT_TRUE(sheet->setReport(other));
        EXPECT_EQ(sheet->findChild<QLabel*>("figuresRunTitle"), nullptr);
        if (c.run == DetailFiguresRun::uncappedFirstPass) {
            // The sheet holds the report without a caption at this point, so the captioned one is
            // put back for the picture.
            sheet->setReport(r);
            quillex::testing::saveScreenshot(*sheet, "bot-card-detail-pass1-caption");
        }
    }
}

TEST_F(DetailSheet, DoneAndReturnClose) {
    {
        // This sheet lives in its own block, so it is destroyed before the second one opens and
        // takes the Return key.
        auto sheet = open(report(false));
        // QDialog passes Return to its default button, which is what the second half of this test
        // relies on.
        EXPECT_TRUE(sheet->doneButton()->isDefault());
        QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
    }
    auto sheet = open(report(false));
    sheet->activateWindow();
    // The key goes to the dialog itself and not to the button, so closing with Accepted shows that
    // Return works without a click on Done.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

}  // namespace
