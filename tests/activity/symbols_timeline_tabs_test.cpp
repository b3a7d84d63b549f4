// The Symbols and Timeline tab bodies offscreen on a fake clock: preparation off the main
// thread, superseded and hidden preparations, what each state shows, the show-all toggle, and
// screenshots.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "activity/SymbolsTabBody.h"
#include "activity/TimelineTabBody.h"
#include "charts/AxisTickers.h"
#include "charts/ChartPlot.h"
#include "charts/StyledBars.h"
#include "platform/LocalCalendar.h"
#include "support/Screenshot.h"
#include "support/WaitUntil.h"
#include "support/ZoneScope.h"
#include "support/fakes/FakeClock.h"
#include "widgets/Buttons.h"
#include "widgets/StatTile.h"
#include "widgets/StatusBoxes.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

using namespace quillex::activity;
using namespace std::chrono_literals;
using quillex::platform::FakeClock;
using quillex::platform::Uuid;
using quillex::session::TradeActivityEvent;
using quillex::testing::saveScreenshot;
using quillex::testing::waitUntil;
using quillex::widgets::Theme;
using Kind = TradeActivityEvent::Kind;

namespace {

// Drives the two tab bodies as their pane would: a state goes in through setPaneState, the fake
// clock runs out the 180 ms delay, a worker prepares the data and the body publishes it. The tests
// then read the labels, tiles and plots. publishCount adds up over a body's life, so each call of
// prepare names the total expected so far, not the increase. Each test has its own clock and body,
// while event ids come from one counter shared by the file.
constexpr double kStart = 1.6e9;
// Event times are in seconds, so a day is 86,400 of them.
constexpr double kDay = 86400;

// Never reset, so ids stay distinct across all fixtures and tests in the process.
std::uint64_t nextId = 1;

TradeActivityEvent event(Kind kind, std::string symbol, double time,
                         std::optional<double> profit = {}) {
    TradeActivityEvent e;
    e.id = Uuid{0x47, nextId++};
    e.kind = kind;
    e.symbol = std::move(symbol);
    e.granularity = "15m";
    e.time = time;
    e.profit = profit;
    // The check of the optional comes first, so a missing profit is never dereferenced. Both a
    // missing profit and a profit of exactly 0 count as no win.
    e.isWin = profit && *profit > 0;
    return e;
}

// The generation identifies the contents for the body, so a test that changes the events must also
// raise the number or no new preparation starts.
ActivityPaneState state(std::vector<TradeActivityEvent> events, std::uint64_t generation,
                        bool showAll = false) {
    ActivityPaneState s;
    // The list is const behind a shared pointer, so the worker can read it while the test still
    // holds the state.
    s.events = std::make_shared<const std::vector<TradeActivityEvent>>(std::move(events));
    s.generation = generation;
    s.timelineShowAllSymbols = showAll;
    return s;
}

// Settles a body's pending preparation: the wait, then the worker's answer.
template <typename Body>
bool prepare(Body& body, FakeClock& clock, int expectedPublishes) {
    // Fires the delay timer; before that the worker has not been started for this state.
    clock.advance(180ms);
    // Accepts a higher count as well, so a test that must rule out an extra publish compares
    // publishCount itself afterwards.
    const bool done = waitUntil([&] { return body.publishCount() >= expectedPublishes; });
    QCoreApplication::processEvents();  // queued replots and layouts, as on screen
    // Callers wrap this in ASSERT_TRUE, because the checks that follow read results that exist
    // only after a publish.
    return done;
}

// Symbols with n closes each, P/L from big winners down to big losers and one flat symbol.
std::vector<TradeActivityEvent> symbolFixture(int symbols) {
    std::vector<TradeActivityEvent> events;
    for (int s = 0; s < symbols; ++s) {
        const std::string symbol = "SYM" + std::to_string(s);
        // Integer division picks the flat symbol: with 30 symbols, number 0 gets 15 * 137.5 =
        // 2062.5, number 15 gets 0 and number 29 gets -1925.
        const double pnl = (symbols / 2 - s) * 137.5;
        for (int k = 0; k <= s % 3; ++k) {
            // The total is split over 1 to 3 closes, so the symbol's sum is still pnl. Symbol 2 of
            // 30 has 1787.5 in three closes of about 595.83.
            events.push_back(event(Kind::closed, symbol, kStart + s * kDay + k, pnl / (s % 3 + 1)));
        }
    }
    return events;
}

// Expected texts such as "+$400.25" and "1,200" assume US formatting. The destructor resets the
// default even when an ASSERT leaves the test early; it sets the C locale, not whichever one was
// active before, so scopes should not be nested.
class LocaleScope {
public:
    LocaleScope() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

}  // namespace

TEST(SymbolsTabBody, HiddenPreparesNothingThenWorkerAndSupersededRuns) {
    LocaleScope locale;
    FakeClock clock;
    SymbolsTabBody body(nullptr, clock);
    // The state arrives before show(), so the body has to keep it and start the run only once it
    // becomes visible.
    body.setPaneState(state({event(Kind::closed, "AAPL", kStart, 5)}, 1));
    EXPECT_EQ(clock.pendingTimers(), 0U);  // hidden: no run
    body.resize(760, 600);
    body.show();
    EXPECT_EQ(clock.pendingTimers(), 1U);
    clock.advance(180ms);
    // The delay is over but nothing has been published, which is when the loading box must show.
    EXPECT_TRUE(body.loadingBox()->isVisible());
    // A newer generation supersedes the running one: only its rows are published.
    body.setPaneState(state({event(Kind::closed, "MSFT", kStart, -5)}, 2));
    ASSERT_TRUE(prepare(body, clock, 1));
    // Gives a late answer for generation 1 a chance to arrive. The count must stay at 1, which
    // shows that the superseded result was dropped and not merely overtaken.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(body.publishCount(), 1);
    ASSERT_EQ(body.prepared()->rows.size(), 1U);
    EXPECT_EQ(body.prepared()->rows[0].symbol, "MSFT");
    EXPECT_EQ(body.preparationsOnMainThread(), 0);
    // The key is the generation alone for this tab.
    EXPECT_EQ(body.taskKey(), "2");

    // The same generation again: nothing runs.
    body.setPaneState(state({}, 2));
    EXPECT_EQ(clock.pendingTimers(), 0U);
    // Hidden while a run waits: it is dropped.
    body.setPaneState(state({}, 3));
    body.hide();
    // Well past the 180 ms delay, so a timer that survived hide() would have fired and led to a
    // second publish.
    clock.advance(500ms);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(body.publishCount(), 1);
}

TEST(SymbolsTabBody, WinnersLosersAndAProfitlessClose) {
    LocaleScope locale;
    FakeClock clock;
    SymbolsTabBody body(nullptr, clock);
    body.resize(760, 900);
    body.show();
    // AAPL sums to 420.5 - 20.25 = 400.25. KO has no profit and gets a zero row, and NFLX was only
    // forgone and gets none, which leaves five symbols.
    body.setPaneState(state(
        {event(Kind::opened, "AAPL", kStart), event(Kind::closed, "AAPL", kStart + 10, 420.5),
         event(Kind::closed, "AAPL", kStart + 20, -20.25),
         event(Kind::closed, "TSLA", kStart + 30, -310), event(Kind::forgone, "NFLX", kStart + 40),
         event(Kind::closed, "KO", kStart + 50),  // no profit
         event(Kind::closed, "NVDA", kStart + 60, 128),
         event(Kind::closed, "aapl", kStart + 70, 64)},
        1));
    ASSERT_TRUE(prepare(body, clock, 1));
    EXPECT_EQ(body.countLabel()->text(), "5 symbols \u00b7 closed trades");
    // isVisible() is true only when the parents are shown too, so these checks depend on the
    // body.show() above.
    EXPECT_FALSE(body.emptyLabel()->isVisible());
    EXPECT_TRUE(body.content()->isVisible());
    EXPECT_EQ(body.tile(0)->label(), "Best");
    EXPECT_EQ(body.tile(0)->value(), "+$400.25");
    EXPECT_EQ(body.tile(1)->value(), "-$310.00");
    // Net over all rows: 400.25 + 128 + 64 + 0 - 310 = 282.25.
    EXPECT_EQ(body.tile(2)->value(), "+$282.25");
    EXPECT_EQ(body.tile(0)->color(), Theme::green());
    EXPECT_EQ(body.tile(1)->color(), Theme::red());

    const auto& lines = body.table()->lines();
    ASSERT_EQ(lines.size(), 5U);
    const char* order[] = {"AAPL", "NVDA", "aapl", "KO", "TSLA"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[i].symbol, order[i]);
    EXPECT_EQ(lines[0].closes, "2 closes");
    EXPECT_EQ(lines[3].closes, "1 close");
    EXPECT_EQ(lines[3].pnl, "$0.00");
    // A zero row is neither green nor red; it takes the secondary text colour.
    EXPECT_EQ(lines[3].pnlColor, Theme::secondary(body.palette()));
    // The secondary colour (itself translucent) at 0.45.
    EXPECT_NEAR(lines[3].dot.alphaF(), Theme::secondary(body.palette()).alphaF() * 0.45, 0.01);
    EXPECT_EQ(lines[0].dot, lines[2].dot);  // one hue for both spellings
    // Dividers sit between rows, so five rows have four.
    EXPECT_EQ(body.table()->dividerCount(), 4);

    // The chart: one bar per row, best on the left, in the rows' colours, rounded.
    ASSERT_NE(body.plot(), nullptr);
    EXPECT_EQ(body.chartFrame()->height(), 220);
    ASSERT_EQ(body.plot()->plottableCount(), 1);
    // The cast gives null for any other plottable type, and the assertion below stops the test
    // before it is used.
    auto* bars = qobject_cast<quillex::charts::StyledBars*>(body.plot()->plottable(0));
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(bars->cornerRadius(), 3);
    ASSERT_EQ(bars->barColors().size(), 5U);
    // Bar i and table row i must share a colour, as the colour is what links the chart to the
    // table.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bars->barColors()[i], lines[i].dot);
    // Exact comparison works here because 420.5, 20.25 and their difference are exact in binary.
    EXPECT_EQ(bars->data()->at(0)->value, 400.25);
    EXPECT_EQ(body.plot()->yAxis->label(), "P/L (USD)");
    EXPECT_EQ(body.plot()->xAxis->tickLabelFont().pointSize(), 9);
    const auto yLabel = body.plot()->yAxis->tickVectorLabels();
    // Without this check an axis with no labels would pass the loop below without testing
    // anything.
    ASSERT_FALSE(yLabel.isEmpty());
    for (const QString& label : yLabel) EXPECT_TRUE(label.startsWith("~")) << label.toStdString();
    // An empty return value is treated as a screenshot that was not saved.
    EXPECT_FALSE(saveScreenshot(body, "symbols-tab-winners-losers-zero").isEmpty());

    // One symbol: best = worst = net, no divider.
    body.setPaneState(state({event(Kind::closed, "AMD", kStart, 12)}, 2));
    // The second publish of this body, hence 2.
    ASSERT_TRUE(prepare(body, clock, 2));
    EXPECT_EQ(body.tile(0)->value(), "+$12.00");
    EXPECT_EQ(body.tile(1)->value(), "+$12.00");
    EXPECT_EQ(body.tile(2)->value(), "+$12.00");
    EXPECT_EQ(body.table()->dividerCount(), 0);
    EXPECT_EQ(body.plot()->plottableCount(), 1);  // the bars are reused

    // No closes: the count is 0 and the empty text shows.
    body.setPaneState(state({event(Kind::opened, "AMD", kStart)}, 3));
    ASSERT_TRUE(prepare(body, clock, 3));
    EXPECT_EQ(body.countLabel()->text(), "0 symbols \u00b7 closed trades");
    EXPECT_TRUE(body.emptyLabel()->isVisible());
    EXPECT_EQ(body.emptyLabel()->text(), "No closed trades yet \u2014 bars appear after exits.");
    // The content and the empty text replace each other, so both sides are checked after the
    // switch.
    EXPECT_FALSE(body.content()->isVisible());
    EXPECT_EQ(body.preparationsOnMainThread(), 0);
}

TEST(SymbolsTabBody, ThirtySymbolsThinTheirLabels) {
    LocaleScope locale;
    FakeClock clock;
    SymbolsTabBody body(nullptr, clock);
    body.resize(620, 1500);
    body.show();
    body.setPaneState(state(symbolFixture(30), 1));
    ASSERT_TRUE(prepare(body, clock, 1));
    EXPECT_EQ(body.countLabel()->text(), "30 symbols \u00b7 closed trades");
    EXPECT_EQ(body.chartFrame()->height(), 520);
    EXPECT_EQ(body.plot()->xAxis->tickLabelFont().pointSize(), 7);
    // QCustomPlot works out its ticks during a replot, so the stride and the tick vector are read
    // only after one.
    body.plot()->replot();
    auto ticker = body.plot()->xAxis->ticker().dynamicCast<quillex::charts::CategoryAxisTicker>();
    ASSERT_TRUE(ticker);
    // The ticker keeps all 30 categories; only the axis's tick vector, checked below, gets
    // shorter. Thinning therefore drops labels and not bars.
    EXPECT_EQ(ticker->ticks().size(), 30);
    EXPECT_GT(ticker->currentStride(), 1);  // 30 labels do not fit in ~560 px
    EXPECT_LT(body.plot()->xAxis->tickVector().size(), 30);
    // Fits the widget to its content so the screenshot is neither cut off nor padded; the event
    // pass after it lets the layout settle.
    body.resize(620, body.sizeHint().height());
    QCoreApplication::processEvents();
    EXPECT_FALSE(saveScreenshot(body, "symbols-tab-30-symbols").isEmpty());
}

namespace {

// n symbols; symbol k has k + 1 closes (alternating win and loss) spread over `days`, and a
// forgone opening every third symbol; openings in the morning hours.
std::vector<TradeActivityEvent> timelineFixture(int symbols, double days) {
    std::vector<TradeActivityEvent> events;
    int serial = 0;
    for (int k = 0; k < symbols; ++k) {
        // The trailing number keeps names unique once the letters repeat: k = 0 gives "AA0" and k
        // = 26 gives "AA26".
        const std::string symbol = std::string(1, static_cast<char>('A' + k % 26)) +
                                   std::string(1, static_cast<char>('A' + (k * 7) % 26)) +
                                   std::to_string(k);
        for (int j = 0; j <= k; ++j, ++serial) {
            // serial runs on across symbols, and the fractional part of serial * 0.37 scatters the
            // closes over the whole span: 0, 0.37, 0.74, then 0.11. Times are therefore not in
            // list order.
            const double t = kStart + std::fmod(serial * 0.37, 1.0) * days * kDay;
            // The opening lies 0 to 4 hours before its close.
            events.push_back(event(Kind::opened, symbol, t - 3600 * (j % 5)));
            events.push_back(event(Kind::closed, symbol, t, j % 2 ? -25.0 : 40.0));
        }
        // The extra forgone event counts as activity. Symbol 0 reaches 2 that way, level with
        // symbol 1 and its two closes.
        if (k % 3 == 0)
            events.push_back(event(Kind::forgone, symbol, kStart + k * days * kDay / symbols));
    }
    return events;
}

int yRows(const TimelineTabBody& body) {
    auto ticker = body.timeline()->yAxis->ticker().dynamicCast<QCPAxisTickerText>();
    // -1 marks a ticker of another type, so that case cannot pass for an axis with zero rows.
    return ticker ? static_cast<int>(ticker->ticks().size()) : -1;
}

}  // namespace

TEST(TimelineTabBody, NineteenSymbolsToggleAndTheFlagSurvivesShrinking) {
    LocaleScope locale;
    FakeClock clock;
    TimelineTabBody body(nullptr, clock);
    // Connected before the click, since a spy records only signals emitted after its construction.
    QSignalSpy requests(&body, &ActivityTabBody::timelineShowAllSymbolsRequested);
    body.resize(820, 900);
    body.show();
    const auto nineteen = timelineFixture(19, 3 * 365);
    body.setPaneState(state(nineteen, 1));
    ASSERT_TRUE(prepare(body, clock, 1));
    EXPECT_TRUE(body.truncationLabel()->isVisible());
    EXPECT_EQ(body.truncationLabel()->text(), "Top 18 symbols by activity (19 total)");
    EXPECT_FALSE(body.samplingLabel()->isVisible());
    ASSERT_TRUE(body.toggleButton()->isVisible());
    EXPECT_EQ(body.toggleButton()->text(), "Show all symbols");
    EXPECT_EQ(yRows(body), 18);
    // 28 px per row plus 56 px, 560 for 18 rows.
    EXPECT_EQ(body.timelineFrame()->height(), 18 * 28 + 56);
    // The model's dot size is an area and a scatter style takes a width, so 52 becomes about 7.2
    // px and 40 about 6.3 px.
    EXPECT_EQ(body.winGraph()->scatterStyle().size(), std::sqrt(52.0));
    EXPECT_EQ(body.forgoneGraph()->scatterStyle().size(), std::sqrt(40.0));
    EXPECT_EQ(body.forgoneGraph()->scatterStyle().brush().color(),
              Theme::withOpacity(Theme::orange(), 0.85));
    // The most active symbol is on top.
    auto ticker = body.timeline()->yAxis->ticker().dynamicCast<QCPAxisTickerText>();
    // The y axis grows upwards, so the first-ranked symbol sits on the highest row number, 17 of 0
    // to 17.
    EXPECT_EQ(ticker->ticks().value(17).toStdString(), body.prepared()->selection.symbols[0]);
    body.resize(820, body.sizeHint().height());
    QCoreApplication::processEvents();
    EXPECT_FALSE(saveScreenshot(body, "timeline-tab-19-top-18").isEmpty());

    QTest::mouseClick(body.toggleButton(), Qt::LeftButton);
    // The click only sends a request. The body does not flip the flag itself and waits for the
    // next pane state.
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.at(0).at(0).toBool(), true);
    // The pane flips its flag and hands it back.
    body.setPaneState(state(nineteen, 1, true));
    // Checked before prepare on purpose, as the button text follows the flag at once and does not
    // wait for the worker.
    EXPECT_EQ(body.toggleButton()->text(), "Show top 18");
    ASSERT_TRUE(prepare(body, clock, 2));
    EXPECT_EQ(yRows(body), 19);
    EXPECT_FALSE(body.truncationLabel()->isVisible());
    // The button has to stay although nothing is cut now, or there would be no way back to the top
    // 18.
    EXPECT_TRUE(body.toggleButton()->isVisible());
    body.resize(820, body.sizeHint().height());
    QCoreApplication::processEvents();
    EXPECT_FALSE(saveScreenshot(body, "timeline-tab-19-all").isEmpty());

    // Shrinking below 19 hides the button; the flag stays and applies again later.
    body.setPaneState(state(timelineFixture(5, 30), 2, true));
    ASSERT_TRUE(prepare(body, clock, 3));
    EXPECT_FALSE(body.toggleButton()->isVisible());
    // The flag is kept while the button is hidden.
    EXPECT_TRUE(body.showAllSymbols());
    body.setPaneState(state(nineteen, 3, true));
    ASSERT_TRUE(prepare(body, clock, 4));
    EXPECT_EQ(yRows(body), 19);
    EXPECT_EQ(body.toggleButton()->text(), "Show top 18");
    EXPECT_TRUE(body.toggleButton()->isVisible());

    // 18 symbols: no cut, no button.
    body.setPaneState(state(timelineFixture(18, 30), 4, false));
    ASSERT_TRUE(prepare(body, clock, 5));
    EXPECT_FALSE(body.toggleButton()->isVisible());
    EXPECT_FALSE(body.truncationLabel()->isVisible());
    EXPECT_EQ(yRows(body), 18);

    // 25 symbols shown: smaller dots.
    body.setPaneState(state(timelineFixture(25, 30), 5, true));
    ASSERT_TRUE(prepare(body, clock, 6));
    // From 25 symbols the areas drop to 36 and 28, so a closed dot is 6 px wide.
    EXPECT_EQ(body.winGraph()->scatterStyle().size(), std::sqrt(36.0));
    EXPECT_EQ(body.forgoneGraph()->scatterStyle().size(), std::sqrt(28.0));
    EXPECT_EQ(body.preparationsOnMainThread(), 0);
}

TEST(TimelineTabBody, SamplingCaptionOneDayOpeningsOnlyAndNothing) {
    LocaleScope locale;
    FakeClock clock;
    TimelineTabBody body(nullptr, clock);
    body.resize(820, 700);
    body.show();

    // 1,200 closes and 1,201 forgone on one day.
    std::vector<TradeActivityEvent> events;
    const double morning = 1709562600;  // a Monday, 09:30 in New York
    // 1,200 closes are exactly at the sampling limit and 1,201 forgone are one over it, so
    // thinning one kind alone must bring up the caption.
    for (int i = 0; i < 1200; ++i) {
        events.push_back(
            event(Kind::closed, i % 4 ? "AAPL" : "MSFT", morning + i * 10, i % 3 ? 10.0 : -10.0));
    }
    for (int i = 0; i < 1201; ++i) {
        events.push_back(event(Kind::forgone, i % 2 ? "NVDA" : "AAPL", morning + i * 9));
    }
    // These openings reach 39 * 900 = 35,100 s, far beyond the last close.
    for (int i = 0; i < 40; ++i) events.push_back(event(Kind::opened, "AAPL", morning + i * 900));
    body.setPaneState(state(events, 1));
    ASSERT_TRUE(prepare(body, clock, 1));
    EXPECT_TRUE(body.samplingLabel()->isVisible());
    EXPECT_EQ(body.samplingLabel()->text(),
              "Showing 1,200/1,200 closes \u00b7 1,200/1,201 forgone (sampled for speed)");
    // The span covers the dots only: the last close is at 11,990 s and the last forgone at 10,800
    // s, and the later openings do not stretch it.
    EXPECT_NEAR(body.prepared()->spanDays, 1199 * 10 / kDay, 1e-12);
    // Wins and losses are two graphs, so only their sum matches the number of closes.
    EXPECT_EQ(body.winGraph()->dataCount() + body.lossGraph()->dataCount(), 1200);
    EXPECT_EQ(body.forgoneGraph()->dataCount(), 1200);
    EXPECT_TRUE(body.histogramBlock()->isVisible());
    ASSERT_NE(body.histogram(), nullptr);
    auto* purple = qobject_cast<quillex::charts::StyledBars*>(body.histogram()->plottable(0));
    ASSERT_NE(purple, nullptr);
    EXPECT_EQ(purple->fill(), quillex::charts::BarFill::gradient);
    body.resize(820, body.sizeHint().height());
    QCoreApplication::processEvents();
    EXPECT_FALSE(saveScreenshot(body, "timeline-tab-one-day").isEmpty());

    // Only openings: the empty text and the histogram.
    body.setPaneState(state({event(Kind::opened, "AAPL", morning)}, 2));
    ASSERT_TRUE(prepare(body, clock, 2));
    EXPECT_TRUE(body.emptyLabel()->isVisible());
    EXPECT_EQ(body.emptyLabel()->text(),
              "No closed or forgone trades yet \u2014 timeline fills in after exits.");
    EXPECT_FALSE(body.timelineBlock()->isVisible());
    EXPECT_TRUE(body.histogramBlock()->isVisible());

    // Nothing: the header and the empty text only.
    body.setPaneState(state({}, 3));
    ASSERT_TRUE(prepare(body, clock, 3));
    EXPECT_TRUE(body.emptyLabel()->isVisible());
    EXPECT_FALSE(body.timelineBlock()->isVisible());
    // With no openings there are no hours to count, so the histogram goes too.
    EXPECT_FALSE(body.histogramBlock()->isVisible());
    EXPECT_FALSE(body.toggleButton()->isVisible());
    EXPECT_EQ(body.preparationsOnMainThread(), 0);
}

TEST(TimelineTabBody, HourBarsInThePinnedZone) {
    // Hours are read in the local zone. Declared first, the scope is destroyed last and outlives
    // the body.
    quillex::testing::ZoneScope zone("America/New_York");
    LocaleScope locale;
    FakeClock clock;
    TimelineTabBody body(nullptr, clock);
    body.resize(820, 700);
    body.show();
    const double morning = 1709562600;  // 2024-03-04 09:30 in New York
    // Entries fall at 09:30, 09:59 and 11:30. The close at 12:30 must not add an hour.
    body.setPaneState(
        state({event(Kind::opened, "A", morning), event(Kind::opened, "B", morning + 29 * 60),
               event(Kind::opened, "C", morning + 2 * 3600),
               event(Kind::closed, "A", morning + 3 * 3600, 5)},
              1));
    ASSERT_TRUE(prepare(body, clock, 1));
    // The prepared list holds only hours with entries, 9 and 11. The gap at 10 is filled in by the
    // chart.
    ASSERT_EQ(body.prepared()->hours.size(), 2U);
    EXPECT_EQ(body.prepared()->hours[0].hour, 9);
    EXPECT_EQ(body.prepared()->hours[0].count, 2);
    auto ticker = body.histogram()->xAxis->ticker().dynamicCast<QCPAxisTickerText>();
    ASSERT_TRUE(ticker);
    // Every hour of the range is marked; the empty one has no bar.
    EXPECT_EQ(ticker->ticks().values(), (QList<QString>{"9:00", "10:00", "11:00"}));
    auto* data = qobject_cast<QCPBars*>(body.histogram()->plottable(0))->data().data();
    EXPECT_EQ(data->at(0)->value, 2);
    // The empty hour is present in the chart's data with the value 0, which keeps later bars at
    // the right index.
    EXPECT_EQ(data->at(1)->value, 0);
    EXPECT_EQ(data->at(2)->value, 1);
}

TEST(TimelineTabBody, OverYears) {
    LocaleScope locale;
    FakeClock clock;
    TimelineTabBody body(nullptr, clock);
    body.resize(820, 700);
    body.show();
    body.setPaneState(state(timelineFixture(12, 8 * 365), 1));
    ASSERT_TRUE(prepare(body, clock, 1));
    // The fixture's 78 closes scatter from fraction 0 to 0.99 of 2,920 days, so the span is about
    // 2,891 days.
    EXPECT_GT(body.prepared()->spanDays, 2400);
    body.resize(820, body.sizeHint().height());
    QCoreApplication::processEvents();
    EXPECT_FALSE(saveScreenshot(body, "timeline-tab-years").isEmpty());
}
