// The Summary tab offscreen on a fake clock: which group boxes show, the table's columns and
// dividers, the chart's bars by sign, rows kept across new values, the stores it follows, and
// the forgone list prepared off the main thread with a superseded preparation dropped.
// Screenshots: a full tab and an empty source.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "activity/SummaryTabBody.h"
#include "activity/SummaryTabParts.h"
#include "charts/ChartPlot.h"
#include "platform/DefaultsStore.h"
#include "platform/LocalCalendar.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "settings/TradingSettingsStore.h"
#include "support/Screenshot.h"
#include "support/TextContrast.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/RecordingDefaultsWriter.h"
#include "widgets/Divider.h"
#include "widgets/StatTile.h"
#include "widgets/StatusBoxes.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::activity {
namespace {

using namespace std::chrono_literals;
using session::SessionActivitySummary;
using session::TradeActivityEvent;
using widgets::Theme;
using Kind = TradeActivityEvent::Kind;
using Reason = TradeActivityEvent::ForgoneReason;

constexpr double kStart = 1741098600;  // 2025-03-04 09:30 in New York

// The number n gives the event its id and also picks its pattern and side: odd numbers are hammer,
// even ones engulfing, and multiples of three are short. Two events made with the same n would
// share an id, so callers count n up or start a separate range.
TradeActivityEvent make(Kind kind, std::uint64_t n, double time, std::string granularity,
                        std::string symbol = "AAPL") {
    TradeActivityEvent e;
    e.id = platform::Uuid{0x46u, n};
    e.kind = kind;
    e.time = time;
    e.symbol = std::move(symbol);
    e.granularity = std::move(granularity);
    e.pattern = n % 2 ? signals::Pattern::hammer : signals::Pattern::engulfing;
    e.side = n % 3 ? "long" : "short";
    return e;
}

// Both sides, 1m and 1h ahead, 5m behind, 15m with only openings, and `forgone` refusals.
std::vector<TradeActivityEvent> fullEvents(std::size_t forgone, double scale = 1) {
    std::vector<TradeActivityEvent> events;
    std::uint64_t n = 0;
    double time = kStart;
    // Books one finished trade as two events, an opening and its closing, and moves the shared
    // time and n on, so a later call follows the earlier one in time. The sign of the profit
    // decides isWin, and scale changes the amounts without changing who won.
    auto close = [&](const char* tf, double profit, const char* symbol) {
        TradeActivityEvent open = make(Kind::opened, ++n, time, tf, symbol);
        events.push_back(open);
        // Here n is still the opening's number, so holds run from one to seven hours: 2 h for n =
        // 1, 4 h for n = 3, 1 h for n = 7. The 27 trades add up to 105 hours, or 378,000 seconds.
        time += 3600 * (1 + static_cast<double>(n % 7));
        TradeActivityEvent c = make(Kind::closed, ++n, time, tf, symbol);
        // The closing's own number is even and would make it engulfing, perhaps on the other side:
        // opening 3 is short, but closing 4 would be long. Copying both from the opening keeps the
        // two events one trade.
        c.side = open.side;
        c.pattern = open.pattern;
        c.entryTime = open.time;
        c.profit = profit * scale;
        c.isWin = profit > 0;
        events.push_back(c);
    };
    // The tests rely on these sums. 1m has nine wins of 42.50 and three losses of 18.25, so
    // 327.75; 5m has three wins of 12 and six losses of 31, so -150; 1h has three wins of 120 and
    // three losses of 45, so 225. Over the three that is 402.75 from 15 wins and 12 losses.
    for (int i = 0; i < 12; ++i) close("1m", i % 4 ? 42.5 : -18.25, "AAPL");
    for (int i = 0; i < 9; ++i) close("5m", i % 3 ? -31 : 12, "MSFT");
    for (int i = 0; i < 6; ++i) close("1h", i % 2 ? 120 : -45, "NVDA");
    // An opening that no closing follows: 15m gets a table row and a chart category although it
    // has no closed trade.
    events.push_back(make(Kind::opened, ++n, time, "15m", "TSLA"));
    for (std::size_t i = 0; i < forgone; ++i) {
        // Refusals lie a minute apart, so the one made last is the newest. With 51 of them that is
        // i = 50, which is even and therefore META on 1h, the title FullTab expects in the first
        // row.
        TradeActivityEvent f = make(Kind::forgone, ++n, time + 60.0 * static_cast<double>(i),
                                    i % 2 ? "5m" : "1h", i % 2 ? "AMD" : "META");
        f.forgoneReason =
            i % 5 == 0 ? std::optional(Reason::cardBankroll) : std::optional(Reason::capitalLimit);
        // Some refusals carry no side, beginning with the first, so the rows are also built from
        // events where the optional is empty.
        if (i % 7 == 0) f.side.reset();
        events.push_back(f);
    }
    return events;
}

// Builds the state as one consistent whole: the summary, the timeframe table and the sides are
// computed from the very list the state carries. The generation is the caller's to choose and must
// change when the events do, because the body prepares the forgone list anew by generation.
// openPositions is independent of the events, so a test can move it alone.
ActivityPaneState stateOf(std::vector<TradeActivityEvent> events, std::uint64_t generation,
                          double unrealized = 125.4, std::int64_t openPositions = 0) {
    ActivityPaneState state;
    state.openPositions = openPositions;
    auto list = std::make_shared<const std::vector<TradeActivityEvent>>(std::move(events));
    state.events = list;
    state.generation = generation;
    state.activitySummary = SessionActivitySummary(*list, unrealized);
    state.timeframeSummaries =
        std::make_shared<const std::vector<session::TimeframeActivitySummary>>(
            SessionActivitySummary::perTimeframe(*list));
    state.sideSummaries = std::make_shared<const std::vector<session::SideActivitySummary>>(
        SessionActivitySummary::perSide(*list));
    return state;
}

class SummaryTabBodyTest : public ::testing::Test {
protected:
    // Locale and time zone are fixed before a body exists, since the expected texts hold English
    // money and number formats and the event times are meant for New York. tzset makes the C
    // library take up the new TZ value.
    SummaryTabBodyTest() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        setenv("TZ", "America/New_York", 1);
        tzset();
        platform::LocalCalendar::resetForTesting();
        // The coordinator never runs a backtest here. It gets the settings store and two callbacks
        // that do nothing, and the tests set its statistics and running flags by hand to see how
        // the body follows.
        runall::BacktestRunAllCoordinator::Collaborators c;
        c.settings = &settingsStore;
        c.setActivityReason = [](bool, const std::string&) {};
        c.setMergesDeferred = [](bool) {};
        coordinator = std::make_unique<runall::BacktestRunAllCoordinator>(std::move(c));
    }

    std::unique_ptr<SummaryTabBody> makeBody() {
        SummaryTabBody::Sources sources;
        sources.coordinator = coordinator.get();
        sources.settings = &settingsStore;
        // This source and the next read the fixture's fields when they are called, so a test can
        // change compounding or optionHold after the body is made. The fields announce nothing
        // themselves; the body needs some other signal to read them again.
        sources.compoundingSnapshot = [this] { return compounding; };
        sources.optionHoldActive = [this] { return optionHold; };
        sources.clock = &clock;
        auto body = std::make_unique<SummaryTabBody>(std::move(sources));
        body->resize(560, 400);
        return body;
    }

    // Shows the body, lets the preparation wait pass and waits for the forgone list.
    void showAndPrepare(SummaryTabBody& body, int publishes = 1) {
        // The preparation waits on the fake clock, so nothing is published until the clock is
        // advanced, while the work itself runs on a real thread and has to be waited for. The
        // publish count runs on over the body's life, so a second call on the same body must ask
        // for 2, not 1. Rows are still being made after the publish, hence the second wait.
        body.show();
        clock.advance(200ms);
        ASSERT_TRUE(testing::waitUntil([&] { return body.forgonePublishCount() >= publishes; }));
        ASSERT_TRUE(testing::waitUntil([&] { return !body.makingForgoneRows(); }));
        QApplication::processEvents();
    }

    // Events are processed first so that the size hint reflects the rows and boxes now showing,
    // and again after the resize so that widths and screenshots are taken from the finished
    // layout.
    static void fitHeight(SummaryTabBody& body) {
        QApplication::processEvents();
        body.resize(560, body.sizeHint().height());
        QApplication::processEvents();
    }

    // isVisibleTo asks whether the widget would show if the body did, so the checks also work
    // before the body itself is shown.
    static bool shown(const QWidget* w, const SummaryTabBody& body) {
        return w->isVisibleTo(&body);
    }

    // Declaration order matters: the writer is built from defaults, the store from both, and the
    // coordinator holds a pointer to the store. Members are destroyed in reverse, so the
    // coordinator goes before the store it points to.
    platform::FakeClock clock;
    platform::DefaultsStore defaults{{}};
    testing::RecordingDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settingsStore{writer, defaults};
    std::unique_ptr<runall::BacktestRunAllCoordinator> coordinator;
    std::optional<capital::BacktestCompoundingSnapshot> compounding;
    bool optionHold = false;
};

TEST_F(SummaryTabBodyTest, FullTab) {
    capital::BacktestCompoundingSnapshot snapshot;
    snapshot.aggressionPercent = 70;
    snapshot.totalCashWithdrawn = 4120.4;
    snapshot.totalTaxPaid = 1305;
    compounding = snapshot;
    // 812 wins in 1,452 trades give the 55.9% expected below, and 1,452 - 812 gives the 640
    // losses. The 51 in the same caption is not among these statistics; it matches the refusals in
    // the pane state.
    coordinator->setPass1Stats(capital::BacktestPass1Stats{1452, 812, 95.0});
    auto body = makeBody();
    // The events leave a single opening without a closing, yet the counts line must say 3 still
    // open, so the figure has to come from openPositions.
    body->setPaneState(stateOf(fullEvents(51), 1, 125.4, 3));
    // Before the list is prepared, the summary's count shows the box with a loading state.
    EXPECT_TRUE(shown(body->forgoneGroup(), *body));
    EXPECT_TRUE(shown(body->forgoneLoadingBox(), *body));
    showAndPrepare(*body);
    fitHeight(*body);

    for (QGroupBox* group : {body->performanceGroup(), body->breakdownGroup(), body->sidesGroup(),
                             body->timeframesGroup(), body->forgoneGroup()}) {
        EXPECT_TRUE(shown(group, *body)) << group->title().toStdString();
    }
    EXPECT_EQ(body->countsLabel()->text(), "27 closed \u00B7 3 still open \u00B7 51 forgone");
    EXPECT_EQ(
        body->totalLabel()->textColor(),
        Theme::readableTextTint(Theme::green(), Theme::plainTextSurfaces(QApplication::palette())));
    EXPECT_TRUE(shown(body->performanceRow(cashRow), *body));
    EXPECT_EQ(body->performanceRow(taxRow)->value()->text(), "\u2212~$1,305");
    EXPECT_EQ(body->performanceRow(taxRow)->value()->textColor(),
              Theme::forFont(Theme::readableTextTint(Theme::orange(), Theme::plainTextSurfaces(
                                                                          QApplication::palette())),
                             Theme::plainTextSurfaces(QApplication::palette()),
                             body->performanceRow(taxRow)->value()->font()));
    EXPECT_EQ(body->tile(winRateTile)->caption(), "Pass 1: 55.9% \u00B7 1,452 trades");
    EXPECT_EQ(body->tile(winsLossesTile)->caption(), "Pass 1: 812 / 640 \u00B7 51 skipped");
    EXPECT_EQ(body->sideRows().size(), 2u);

    // Tiles share the row equally.
    EXPECT_NEAR(body->tile(0)->width(), body->tile(1)->width(), 1);
    EXPECT_NEAR(body->tile(1)->width(), body->tile(2)->width(), 1);

    // Table: header and four rows in minutes order, fixed columns around a stretching P/L.
    const std::vector<QString> order{"1m", "5m", "15m", "1h"};
    for (std::size_t row = 1; row <= order.size(); ++row) {
        // Row 0 is the header, so the data rows start at 1. The order is by length, not by text,
        // which would put 15m and 1h before 5m.
        EXPECT_EQ(body->tableCell(row, 0)->text(), order[row - 1]);
        EXPECT_EQ(body->tableCell(row, 0)->width(), 44);
        EXPECT_EQ(body->tableCell(row, 2)->width(), 56);
        EXPECT_EQ(body->tableCell(row, 3)->width(), 56);
        EXPECT_EQ(body->tableCell(row, 4)->width(), 64);
        EXPECT_GT(body->tableCell(row, 1)->width(), 100);
        // Dividers stand between data rows: rows 1 to 3 have one below them, the last row has
        // none.
        EXPECT_EQ(shown(body->tableDivider(row), *body), row < order.size()) << row;
    }
    EXPECT_EQ(body->tableCell(0, 4)->text(), "W/L");
    // Row 3 is 15m, with an opening but no closed trade: its profit reads as zero, while a figure
    // that needs closed trades reads as a dash.
    EXPECT_EQ(body->tableCell(3, 1)->text(), "$0.00");
    EXPECT_EQ(body->tableCell(3, 3)->text(), "\u2014");
    EXPECT_EQ(body->tableCell(2, 1)->text(), "-$150.00");

    // Bars: gains in green, losses in red, each category in one of them; 15m a zero gain.
    charts::ChartPlot* chart = body->timeframeChart();
    ASSERT_EQ(chart->plottableCount(), 2);
    auto* gain = qobject_cast<QCPBars*>(chart->plottable(0));
    auto* loss = qobject_cast<QCPBars*>(chart->plottable(1));
    ASSERT_TRUE(gain && loss);
    EXPECT_EQ(gain->brush().color(), Theme::withOpacity(Theme::green(), 0.85));
    EXPECT_EQ(loss->brush().color(), Theme::withOpacity(Theme::red(), 0.85));
    // Both series hold an entry for each of the four categories, with 0 where the other series has
    // the bar, so index 1 is 5m in either. The profits are multiples of a quarter, which doubles
    // hold exactly, so the sums can be compared with == whatever the order of adding.
    const std::vector<double> gains{gain->data()->at(0)->value, gain->data()->at(1)->value,
                                    gain->data()->at(2)->value, gain->data()->at(3)->value};
    const std::vector<double> losses{loss->data()->at(0)->value, loss->data()->at(1)->value,
                                     loss->data()->at(2)->value, loss->data()->at(3)->value};
    EXPECT_EQ(gains, (std::vector<double>{382.5 - 3 * 18.25 + 0, 0, 0, 225}));
    EXPECT_EQ(losses, (std::vector<double>{0, -150, 0, 0}));

    // Forgone: 50 rows, newest first, and the remainder line.
    ASSERT_EQ(body->forgoneRows().size(), 50u);
    EXPECT_EQ(body->forgoneRows()[0]->title()->text(), "META \u00B7 1h");
    EXPECT_EQ(body->forgoneMoreLabel()->text(), "+ 1 more");
    EXPECT_FALSE(shown(body->forgoneLoadingBox(), *body));
    EXPECT_EQ(body->preparationsOnMainThread(), 0);

    quillex::testing::saveScreenshot(*body, "activity-summary-full");
    // Every text reads on the pane: green and red money, the orange tax, the purple tag.
    EXPECT_EQ(quillex::testing::lowContrastLabels(*body, Theme::windowBackground(body->palette())),
              std::vector<std::string>{});
    // The pane's narrowest content width still holds the tab; tiles elide their captions.
    EXPECT_LE(body->minimumSizeHint().width(), 362);
    // The upper sections and the end of the forgone list at full size.
    const int top = body->forgoneGroup()->geometry().top() + 160;
    quillex::testing::saveScreenshot(body->grab(QRect(0, 0, body->width(), top)).toImage(),
                                     "activity-summary-full-top");
    const int tail = body->forgoneGroup()->geometry().bottom() - 240;
    quillex::testing::saveScreenshot(
        body->grab(QRect(0, tail, body->width(), body->height() - tail)).toImage(),
        "activity-summary-full-end");
    // The body stays at this narrow width from here on, so the palette loop below checks the
    // narrow layout too.
    body->resize(362, body->height());
    QApplication::processEvents();
    quillex::testing::saveScreenshot(body->grab(QRect(0, 0, 362, top)).toImage(),
                                     "activity-summary-narrow-top");

    // Under each desktop's palette every text the tab draws reads where it is drawn (row
    // labels such as "Gross profit" on their box, tile captions with the caption margin).
    const QPalette before = QApplication::palette();
    for (const auto& desktop : quillex::testing::desktopTestPalettes()) {
        SCOPED_TRACE(desktop.name);
        QApplication::setPalette(desktop.palette);
        QApplication::processEvents();
        EXPECT_EQ(quillex::testing::lowContrastTexts(*body), std::vector<std::string>{});
    }
    // The palette belongs to the whole application, so it is put back for the tests that follow.
    // The loop uses EXPECT rather than ASSERT, so a failed contrast check does not skip this step.
    QApplication::setPalette(before);
    QApplication::processEvents();
}

TEST_F(SummaryTabBodyTest, EmptySourceShowsOnlyPerformanceTilesAndBreakdown) {
    auto body = makeBody();
    body->setPaneState(stateOf({}, 1, 0));
    // The helper waits for a publish, so this also requires that an empty forgone list is prepared
    // and published like a full one.
    showAndPrepare(*body);
    fitHeight(*body);
    EXPECT_TRUE(shown(body->performanceGroup(), *body));
    EXPECT_TRUE(shown(body->breakdownGroup(), *body));
    EXPECT_FALSE(shown(body->sidesGroup(), *body));
    EXPECT_FALSE(shown(body->timeframesGroup(), *body));
    EXPECT_FALSE(shown(body->forgoneGroup(), *body));
    EXPECT_EQ(body->totalLabel()->text(), "$0.00");
    // Parts of the counts line that are zero are left out rather than shown as "0 forgone".
    EXPECT_EQ(body->countsLabel()->text(), "0 closed");
    EXPECT_FALSE(shown(body->performanceRow(unrealizedRow), *body));
    EXPECT_FALSE(shown(body->breakdownRow(medianHoldRow), *body));
    EXPECT_FALSE(shown(body->breakdownRow(mostActiveRow), *body));
    EXPECT_TRUE(body->tile(winRateTile)->caption().isEmpty());
    quillex::testing::saveScreenshot(*body, "activity-summary-empty");
}

TEST_F(SummaryTabBodyTest, NewValuesKeepTheRowWidgets) {
    coordinator->setPass1Stats(capital::BacktestPass1Stats{1452, 812, 95.0});
    auto body = makeBody();
    body->setPaneState(stateOf(fullEvents(60), 1));
    showAndPrepare(*body);

    const auto before = body->findChildren<QWidget*>();
    // Comparing addresses shows that the same widgets are reused, and the count of children shows
    // that none were added beside them. A rebuilt row would lose at least one of the two.
    const std::vector<QWidget*> parts{body->performanceRow(realizedRow),
                                      body->tile(0),
                                      body->tableCell(2, 1),
                                      body->sideRows()[0],
                                      body->forgoneRows()[0],
                                      body->timeframeChart()};
    const QString oldPnl = body->tableCell(2, 1)->text();

    body->setPaneState(stateOf(fullEvents(60), 2, -40));
    showAndPrepare(*body, 2);
    const auto after = body->findChildren<QWidget*>();
    EXPECT_EQ(after.size(), before.size());
    const std::vector<QWidget*> again{body->performanceRow(realizedRow),
                                      body->tile(0),
                                      body->tableCell(2, 1),
                                      body->sideRows()[0],
                                      body->forgoneRows()[0],
                                      body->timeframeChart()};
    EXPECT_EQ(again, parts);
    EXPECT_EQ(body->tableCell(2, 1)->text(), oldPnl);
    EXPECT_EQ(body->performanceRow(unrealizedRow)->value()->text(), "-$40.00");

    // Doubled profits: new texts in the same labels, the chart's data replaced.
    body->setPaneState(stateOf(fullEvents(60), 3, -40.0 * 2));
    // Generation 4 replaces generation 3 before the clock moves, so one more publish is waited
    // for, the third in all. Scale 2 turns the 5m sum of -150 into -300, in the table as in the
    // chart.
    body->setPaneState(stateOf(fullEvents(60, 2), 4));
    showAndPrepare(*body, 3);
    EXPECT_EQ(body->findChildren<QWidget*>().size(), before.size());
    EXPECT_EQ(body->tableCell(2, 1)->text(), "-$300.00");
    auto* loss = qobject_cast<QCPBars*>(body->timeframeChart()->plottable(1));
    EXPECT_EQ(loss->data()->at(1)->value, -300);
    EXPECT_EQ(body->forgoneMoreLabel()->text(), "+ 10 more");
}

TEST_F(SummaryTabBodyTest, FollowsTheCoordinatorTheOpenCountAndTheSettings) {
    coordinator->setPass1Stats(capital::BacktestPass1Stats{1452, 812, std::nullopt});
    settingsStore.setHoldUntilProfit(false);
    settingsStore.setAllowShorts(false);
    // The needed win rate is the one that breaks even: loss / (loss + gain). A stop of 10 against
    // a target of 25 gives 10 / 35 = 28.6%, shown as 29%; a target of 30 gives 10 / 40 = 25%.
    settingsStore.setLongStopLossBase(10);
    settingsStore.setLongTakeProfitBase(25);
    auto body = makeBody();
    body->setPaneState(stateOf(fullEvents(3), 1));
    showAndPrepare(*body);
    EXPECT_EQ(body->tile(winRateTile)->label(), "Win rate \u00B7 need 29%");
    // The statistics were set without their third value, and the average-hold caption shows a dash
    // in its place instead of disappearing.
    EXPECT_EQ(body->tile(averageHoldTile)->caption(), "Pass 1: \u2014");

    // Pass 2 of a capital-cap run hides the captions; they come back when it ends.
    coordinator->usingCapitalCapPass = true;
    // The two pass flags are plain fields, so they are set before setIsRunning, the call that lets
    // the body notice. They stay set when the run ends, so the captions coming back shows that the
    // body also asks whether a run is going on.
    coordinator->capitalEnforcementPass = true;
    coordinator->setIsRunning(true);
    QApplication::processEvents();
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(body->tile(i)->caption().isEmpty()) << i;
    coordinator->setIsRunning(false);
    QApplication::processEvents();
    EXPECT_EQ(body->tile(winRateTile)->caption(), "Pass 1: 55.9% \u00B7 1,452 trades");

    // The generation is still 1 and just the open count differs, so the counts line must follow
    // the state even when the forgone list needs no new preparation.
    body->setPaneState(stateOf(fullEvents(3), 1, 125.4, 2));
    QApplication::processEvents();
    EXPECT_EQ(body->countsLabel()->text(), "27 closed \u00B7 2 still open \u00B7 3 forgone");

    settingsStore.setLongTakeProfitBase(30);  // need 25 %
    QApplication::processEvents();
    EXPECT_EQ(body->tile(winRateTile)->label(), "Win rate \u00B7 need 25%");

    // Setting the flag tells the body nothing. The settings change on the next line makes it
    // refresh and read the flag, and the tile, the table header and the breakdown label must all
    // switch to the expiry wording.
    optionHold = true;
    settingsStore.setHoldExpiryMonths(6);
    QApplication::processEvents();
    EXPECT_EQ(body->tile(winsLossesTile)->label(), "W / Exp");
    EXPECT_EQ(body->tableCell(0, 4)->text(), "W/Exp");
    EXPECT_EQ(body->breakdownRow(grossLossRow)->label()->text(), "Gross expired");
}

// Fifty rows made at once held the main thread for tens of milliseconds when a run's forgone
// entries first came: they are made a batch per turn, each showing its own entry, newest first.
TEST_F(SummaryTabBodyTest, ForgoneRowsAreMadeABatchPerTurn) {
    auto body = makeBody();
    std::vector<TradeActivityEvent> events = fullEvents(0);
    for (std::uint64_t i = 0; i < 60; ++i)
        events.push_back(make(Kind::forgone, 1000 + i, kStart + 1e6 + 60.0 * static_cast<double>(i),
                              "3m", "S" + std::to_string(i)));
    body->setPaneState(stateOf(events, 1));
    body->show();
    clock.advance(200ms);
    ASSERT_TRUE(testing::waitUntil([&] { return body->forgonePublishCount() >= 1; }));
    constexpr std::size_t batch = SummaryTabBody::kForgoneRowsPerTurn;
    // The first batch comes with the publish itself, so the count is checked before any further
    // events are processed.
    ASSERT_EQ(body->forgoneRows().size(), batch);
    ASSERT_TRUE(body->makingForgoneRows());
    // Batch 1 is already there, so counting starts at turn 2. With a batch of 10, turns 2 to 5
    // bring the rows from 20 to 50. The last check ends the loop if row making stalls, and it
    // needs a batch size that divides 50: with 20, 50 / 20 is 2 and the third turn would fail.
    for (std::size_t turn = 2; body->makingForgoneRows(); ++turn) {
        QApplication::processEvents();
        ASSERT_LE(body->forgoneRows().size(), std::min<std::size_t>(turn * batch, 50));
        ASSERT_LE(turn, 50 / batch);
    }
    ASSERT_EQ(body->forgoneRows().size(), 50u);
    for (std::size_t i = 0; i < 50; ++i) {
        EXPECT_TRUE(shown(body->forgoneRows()[i], *body)) << i;
        // S59 is the newest, so row i shows S(59 - i), and the fifty rows end at S10. S9 to S0
        // make up the "+ 10 more".
        EXPECT_EQ(body->forgoneRows()[i]->title()->text(),
                  QString("S%1 \u00B7 3m").arg(59 - static_cast<int>(i)));
    }
    EXPECT_EQ(body->forgoneMoreLabel()->text(), "+ 10 more");
}

TEST_F(SummaryTabBodyTest, ASupersededForgonePreparationIsDropped) {
    auto body = makeBody();
    body->setPaneState(stateOf(fullEvents(5), 1));
    body->show();
    clock.advance(200ms);  // the first preparation is handed to the pool
    std::vector<TradeActivityEvent> second = fullEvents(0);
    for (std::uint64_t i = 0; i < 70; ++i) {
        // These entries share one time, symbol and timeframe, so their order cannot affect the
        // title checked below. ZZ does not occur in the first list, so a row from the superseded
        // preparation would be recognised.
        TradeActivityEvent f = make(Kind::forgone, 1000 + i, kStart + 1e6, "3m", "ZZ");
        second.push_back(f);
    }
    body->setPaneState(stateOf(second, 2));
    clock.advance(200ms);
    ASSERT_TRUE(testing::waitUntil([&] { return body->forgonePublishCount() >= 1; }));
    QTest::qWait(50);  // room for the first preparation's answer, which must not land
    ASSERT_TRUE(testing::waitUntil([&] { return !body->makingForgoneRows(); }));
    // Exactly one publish after the extra wait: the second list's. A late answer from the first
    // would raise the count or put its five refusals in place of the fifty rows.
    EXPECT_EQ(body->forgonePublishCount(), 1);
    ASSERT_EQ(body->forgoneRows().size(), 50u);
    EXPECT_EQ(body->forgoneRows()[0]->title()->text(), "ZZ \u00B7 3m");
    EXPECT_EQ(body->forgoneMoreLabel()->text(), "+ 20 more");
    EXPECT_EQ(body->preparationsOnMainThread(), 0);

    // The same generation again prepares nothing.
    const std::uint64_t token = body->forgoneLoadToken();
    // stateOf builds a new list object here, so the unchanged token shows that the generation
    // decides, not the identity of the list.
    body->setPaneState(stateOf(second, 2));
    EXPECT_EQ(body->forgoneLoadToken(), token);
}

}  // namespace
}  // namespace quillex::activity
