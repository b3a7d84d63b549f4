// The trade-outcome scatter and the hold-duration panel on a fake clock, offscreen: the empty,
// loading and content states, keys and re-runs, wording by source and option-hold mode, and
// screenshots of both panels.
#include <gtest/gtest.h>

#include <QLocale>
#include <memory>
#include <vector>

#include "charts/ChartPlot.h"
#include "charts/HoldDurationAnalysisView.h"
#include "charts/TradeOutcomeScatterView.h"
#include "platform/DefaultsStore.h"
#include "settings/CapitalFigures.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "support/Screenshot.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"
#include "widgets/StatTile.h"
#include "widgets/StatusBoxes.h"

using namespace quillex::charts;
using namespace std::chrono_literals;
using quillex::platform::FakeClock;
using quillex::platform::Uuid;
using quillex::session::ActivityEventList;
using quillex::session::ActivityMode;
using quillex::session::TradeActivityEvent;
using quillex::settings::CapitalSettings;
using quillex::settings::TradingSettingsStore;
using quillex::testing::waitUntil;
using Kind = TradeActivityEvent::Kind;

namespace {

// Seconds, like the event times built from it. Days are turned into 86400 seconds each where they
// are added.
constexpr double kStart = 1.6e9;

// The option-hold mode the panels read, through the process-wide sources.
struct OptionHold {
    // The installed function captures this object and reads settings at each call. A test can
    // therefore change mode.settings later and the panels pick it up on their next read. The
    // object must stay where it was built and outlive the views, so tests declare it first.
    explicit OptionHold(bool on) {
        settings.holdUntilProfit = on;
        settings.holdExpiryMonths = on ? 6 : 0;
        quillex::settings::installCapitalSources({[this] { return settings; }, {}, {}, {}});
    }
    // The sources are process-wide. Taking them out here keeps a later test from calling into a
    // destroyed object.
    ~OptionHold() { quillex::settings::installCapitalSources({}); }
    CapitalSettings settings;
};

// Each call builds a new shared, read-only list, so two equal inputs differ in address. An empty
// argument gives an empty list, not a null pointer.
ActivityEventList list(std::vector<TradeActivityEvent> events) {
    return std::make_shared<const std::vector<TradeActivityEvent>>(std::move(events));
}

// The number n becomes the id, and the scatter's task key uses the last event's id, so events in
// one list should have different numbers. Only closings get a profit: 40 to 129 for a win and -35
// for a loss.
TradeActivityEvent make(Kind kind, std::uint64_t n, double time, bool win = false,
                        std::string granularity = "15m", std::string symbol = "AAPL") {
    TradeActivityEvent e;
    e.id = Uuid{0xABC, n};
    e.kind = kind;
    e.time = time;
    e.isWin = win;
    e.symbol = std::move(symbol);
    e.granularity = std::move(granularity);
    e.pattern = quillex::signals::Pattern::seven;
    if (kind == Kind::closed) e.profit = win ? 40.0 + static_cast<double>(n % 90) : -35.0;
    return e;
}

// n closes spread evenly over `days`, two wins in three.
std::vector<TradeActivityEvent> closes(std::size_t n, double days = 30) {
    std::vector<TradeActivityEvent> events;
    // The first close falls on kStart and the last on kStart + days, so three closes over 30 days
    // sit at days 0, 15 and 30. The max keeps a single close from dividing by zero.
    for (std::size_t i = 0; i < n; ++i) {
        const double t = kStart + days * 86400.0 * static_cast<double>(i) /
                                      static_cast<double>(std::max<std::size_t>(1, n - 1));
        TradeActivityEvent e = make(Kind::closed, i, t, i % 3 != 2);
        // This replaces the profit from make with a wider spread. Wins start at 20 and losses at
        // -15, so the sign still agrees with the win flag.
        e.profit = (i % 3 != 2) ? 20.0 + static_cast<double>(i % 300) * 4
                                : -15.0 - static_cast<double>(i % 200) * 3;
        events.push_back(e);
    }
    return events;
}

// Openings and closings over several timeframes with holds in several buckets.
std::vector<TradeActivityEvent> mixedHolds() {
    std::vector<TradeActivityEvent> events;
    const char* timeframes[] = {"5m", "15m", "1h", "3m"};
    const double lengthsDays[] = {0.2, 1.5, 4, 9, 20, 45, 100, 400, 900};
    std::uint64_t n = 0;
    for (int k = 0; k < 40; ++k) {
        const std::string tf = timeframes[k % 4];
        const double open = kStart + k * 3600.0;
        // Stepping by 7 through nine lengths visits each one once in any nine trades, since 7 and
        // 9 share no factor. Trade 1, for example, takes index 7, a hold of 400 days.
        const double length = lengthsDays[(k * 7) % 9] * 86400.0;
        events.push_back(make(Kind::opened, n++, open, false, tf, "S" + std::to_string(k)));
        TradeActivityEvent c =
            make(Kind::closed, n++, open + length, k % 3 != 0, tf, "S" + std::to_string(k));
        // The entry time names the opening this closing belongs to, which matters once many
        // positions are open together.
        c.entryTime = open;
        events.push_back(c);
    }
    // Each closing was added right after its opening, though it may lie 900 days later. Sorting
    // puts the list in time order, and the stable sort keeps the order of creation for equal
    // times.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    return events;
}

// Advance the fake clock past the delay before calling this, or no preparation starts and the wait
// runs out. It suits a view's first run. After a later setInput the old result is still present,
// so the tests wait for a figure of the new input instead.
template <typename View>
bool settled(View& view) {
    return waitUntil([&] { return view.prepared().has_value() && !view.isLoading(); });
}

}  // namespace

TEST(TradeOutcomeScatterView, EmptyThenLoadingThenContentAndRerunsByKey) {
    OptionHold mode(false);
    FakeClock clock;
    TradeOutcomeScatterView view(list(closes(3)), ActivityMode::backtest, nullptr, clock);
    view.resize(760, 520);
    view.show();
    EXPECT_TRUE(view.emptyBox()->isVisible());
    EXPECT_FALSE(view.loadingBox()->isVisible());
    // Together with the next step this pins the delay: still the empty box at 179 ms, the loading
    // box at 180 ms.
    clock.advance(179ms);
    EXPECT_TRUE(view.emptyBox()->isVisible());
    clock.advance(1ms);
    EXPECT_TRUE(view.loadingBox()->isVisible());
    EXPECT_FALSE(view.emptyBox()->isVisible());
    ASSERT_TRUE(settled(view));
    EXPECT_FALSE(view.loadingBox()->isVisible());
    // Closes 0 and 1 win and close 2 loses, so the rate is 2 / 3, shown rounded as 67%.
    EXPECT_EQ(view.winsTile()->value(), "2");
    EXPECT_EQ(view.lossesTile()->value(), "1");
    EXPECT_EQ(view.winRateTile()->value(), "67%");
    EXPECT_EQ(view.caption()->text(), "Close time \u00b7 realized P/L");
    // The key joins the number of events, the last event's id and the mode. A change to any of
    // them starts a new run.
    EXPECT_EQ(view.taskKey(), "3-" + QString::fromStdString(Uuid{0xABC, 2}.text()) + "-backtest");

    // An appended event: figures stay, no loading box, then the new ones.
    auto grown = closes(4);
    view.setInput(list(grown), ActivityMode::backtest);
    clock.advance(180ms);
    EXPECT_FALSE(view.loadingBox()->isVisible());
    // The fourth close is a third win, so a tile still showing 2 proves that the old figures
    // remain until the new run delivers.
    EXPECT_EQ(view.winsTile()->value(), "2");
    ASSERT_TRUE(waitUntil([&] { return view.prepared()->totalCloses == 4; }));

    // Same count and last id: no run. A mode switch: a run and the other caption.
    const QString key = view.taskKey();
    // A change inside the list leaves count and last id alone. The key stays equal and no timer
    // starts, so edited events do not show up without one of those changing.
    grown[1].profit = 999;
    view.setInput(list(grown), ActivityMode::backtest);
    EXPECT_EQ(view.taskKey(), key);
    EXPECT_EQ(clock.pendingTimers(), 0U);
    view.setInput(list(grown), ActivityMode::live);
    // The caption follows the mode at once, before the clock moves. The figures wait for the
    // single timer checked below.
    EXPECT_EQ(view.caption()->text(), "Session closes \u00b7 realized P/L");
    EXPECT_EQ(clock.pendingTimers(), 1U);

    // Rapid swaps end on the last input.
    view.setInput(list(closes(10)), ActivityMode::live);
    // 100 ms is short of the delay, so the run for ten closes is still waiting when seven closes
    // replace it. The later advance takes the clock past both due times, and only the last input
    // may win.
    clock.advance(100ms);
    view.setInput(list(closes(7)), ActivityMode::live);
    clock.advance(180ms);
    ASSERT_TRUE(waitUntil([&] { return view.prepared()->totalCloses == 7; }));
    // Extra turns of the event loop give a late result from an earlier input the chance to arrive
    // and overwrite the seven.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(view.prepared()->totalCloses, 7);
    // The calculation must stay off the main thread, where a large list would hold up the window.
    EXPECT_EQ(view.preparationsOnMainThread(), 0);
}

TEST(TradeOutcomeScatterView, NoClosesSamplingNoteAndPointSizes) {
    OptionHold mode(false);
    FakeClock clock;
    TradeOutcomeScatterView view(list({make(Kind::opened, 1, kStart)}), ActivityMode::backtest,
                                 nullptr, clock);
    view.show();
    clock.advance(180ms);
    ASSERT_TRUE(settled(view));
    EXPECT_EQ(view.winsTile()->value(), "0");
    EXPECT_EQ(view.lossesTile()->value(), "0");
    // Without closes there is nothing to divide by, so the rate is a dash rather than 0%.
    EXPECT_EQ(view.winRateTile()->value(), "\u2014");
    EXPECT_TRUE(view.emptyBox()->isVisible());
    // No plot is built for a list without closes. Callers have to check for null before using it.
    EXPECT_EQ(view.plot(), nullptr);

    struct Row {
        std::size_t closes;
        double size;
        bool note;
    };
    // The rows sit on both sides of each limit. Up to 250 closes use size 56, up to 800 use 40,
    // and more use 28. The sampling note starts at 901, because 900 closes are still drawn in
    // full.
    const Row rows[] = {{250, 56, false}, {251, 40, false}, {800, 40, false},
                        {801, 28, false}, {900, 28, false}, {901, 28, true}};
    for (const Row& row : rows) {
        view.setInput(list(closes(row.closes)), ActivityMode::backtest);
        clock.advance(180ms);
        // The result of the previous row is still there, so the wait looks for this row's own
        // count.
        ASSERT_TRUE(waitUntil(
            [&] { return view.prepared()->totalCloses == static_cast<long long>(row.closes); }));
        EXPECT_FALSE(view.emptyBox()->isVisible());
        ASSERT_NE(view.plot(), nullptr);
        ASSERT_GE(view.plot()->graphCount(), 1);
        // The size is an area-like figure and the plot takes a diameter, hence the root: 40
        // becomes about 6.3 pixels.
        EXPECT_DOUBLE_EQ(view.plot()->graph(0)->scatterStyle().size(), std::sqrt(row.size))
            << row.closes;
        EXPECT_EQ(view.samplingNote()->isVisible(), row.note) << row.closes;
    }
    EXPECT_EQ(view.samplingNote()->text(), "Showing 900 of 901 closes (sampled for speed)");
}

TEST(TradeOutcomeScatterView, OptionHoldWordingAndScreenshots) {
    OptionHold mode(false);
    FakeClock clock;
    // 1000 closes over 1095 days exceed both the sampling limit and the 800 days checked below.
    TradeOutcomeScatterView view(list(closes(1000, 3 * 365)), ActivityMode::backtest, nullptr,
                                 clock);
    view.resize(760, 560);
    view.show();
    clock.advance(180ms);
    ASSERT_TRUE(settled(view));
    EXPECT_EQ(view.title(), "Win / loss outcomes");
    EXPECT_EQ(view.lossesTile()->label(), "Losses");
    EXPECT_GT(view.prepared()->spanDays, 800);
    EXPECT_FALSE(quillex::testing::saveScreenshot(view, "trade-outcome-scatter-3y").isEmpty());

    // The installed function reads these fields through the mode object, so the next view sees
    // hold-to-expiry without installing the sources again.
    mode.settings.holdUntilProfit = true;
    mode.settings.holdExpiryMonths = 6;
    TradeOutcomeScatterView expiry(list(closes(120, 60)), ActivityMode::live, nullptr, clock);
    expiry.resize(760, 560);
    expiry.show();
    clock.advance(180ms);
    ASSERT_TRUE(settled(expiry));
    // Title, tile label and explanation must switch together, or the panel would call the same red
    // dots by two names.
    EXPECT_EQ(expiry.title(), "Win / expired outcomes");
    EXPECT_EQ(expiry.lossesTile()->label(), "Expired");
    EXPECT_EQ(expiry.explanation()->text(),
              "Each dot is one closed trade. Green = win, red = expired. Y-axis is realized P/L "
              "($); dashed line is break-even.");
    EXPECT_FALSE(
        quillex::testing::saveScreenshot(expiry, "trade-outcome-scatter-expiry").isEmpty());
}

TEST(HoldDurationAnalysisView, EmptyPanelThenTilesWithDashes) {
    OptionHold mode(false);
    FakeClock clock;
    HoldDurationAnalysisView view(list({}), ActivityMode::backtest, nullptr, clock);
    view.resize(760, 400);
    view.show();
    EXPECT_TRUE(view.emptyBox()->isVisible());
    // Even an empty list goes through the delay and a preparation, which is why the loading box
    // appears before the tiles do.
    clock.advance(180ms);
    EXPECT_TRUE(view.loadingBox()->isVisible());
    ASSERT_TRUE(settled(view));
    // The first four tiles describe holds and have no value without one. The fifth is a count, for
    // which 0 is a true answer.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(view.tile(i)->value(), "\u2014");
    EXPECT_EQ(view.tile(4)->value(), "0");
    EXPECT_TRUE(view.tileRow()->isVisible());
    // The empty box stays next to the tile row and takes the place of the histogram, not of the
    // whole panel.
    EXPECT_TRUE(view.emptyBox()->isVisible());
    EXPECT_FALSE(view.histogramBlock()->isVisible());
    EXPECT_EQ(view.caption()->text(), "Matched open\u2192close holds");
    EXPECT_FALSE(quillex::testing::saveScreenshot(view, "hold-duration-empty").isEmpty());
    EXPECT_EQ(view.preparationsOnMainThread(), 0);
}

TEST(HoldDurationAnalysisView, HistogramTableAndCounts) {
    OptionHold mode(false);
    // The grouped count "1,234" checked further down depends on the default locale, so it is set
    // before the view exists. The last line of the test puts the C locale back.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    FakeClock clock;
    // Holds only in "1–3d" and "2–5y", one timeframe.
    std::vector<TradeActivityEvent> events{
        make(Kind::opened, 1, kStart), make(Kind::opened, 2, kStart + 10),
        make(Kind::closed, 3, kStart + 3600, true),
        make(Kind::closed, 4, kStart + 10 + 1000 * 86400.0, false)};
    // Two positions in the same symbol and timeframe are open together. The entry time ties the
    // long hold to the second opening, while the first closing is left without one.
    events[3].entryTime = kStart + 10;
    HoldDurationAnalysisView view(list(events), ActivityMode::live, nullptr, clock);
    view.show();
    clock.advance(180ms);
    ASSERT_TRUE(settled(view));
    EXPECT_EQ(view.caption()->text(), "Session holds");
    ASSERT_NE(view.histogram(), nullptr);
    // The bucket names exist only on a text ticker. The cast gives null for any other kind, and
    // the assertion stops before it is used.
    auto* ticker = dynamic_cast<QCPAxisTickerText*>(view.histogram()->xAxis->ticker().data());
    ASSERT_NE(ticker, nullptr);
    // Ticks are kept by position, so their values come in axis order. The one-hour hold is counted
    // under the first label, and 1000 days, about 2.7 years, under the second. Buckets without
    // holds get no tick.
    EXPECT_EQ(ticker->ticks().values(), (QList<QString>{"1\u20133d", "2\u20135y"}));
    EXPECT_FALSE(view.histogram()->xAxis->grid()->visible());
    EXPECT_EQ(view.histogramSubtitle()->text(),
              "Hold length by bucket \u2014 green wins, red losses.");
    EXPECT_TRUE(view.timeframeBlock()->isVisible());
    // Dividers stand between rows, so one timeframe needs none and the two timeframes below need
    // one.
    EXPECT_EQ(view.tableDividerCount(), 0);
    EXPECT_EQ(view.table()->rowCount(), 2);  // header and one row

    // 1234 pairs in two timeframes: grouped count, one divider.
    std::vector<TradeActivityEvent> many;
    // Openings are 60 seconds apart and each closes after 30, so one position is open at a time.
    // The list is already in time order and the pairs are clear without entry times.
    for (std::uint64_t k = 0; k < 1234; ++k) {
        const std::string tf = k % 2 ? "5m" : "1h";
        many.push_back(make(Kind::opened, 2 * k, kStart + k * 60.0, false, tf));
        many.push_back(make(Kind::closed, 2 * k + 1, kStart + k * 60.0 + 30, k % 4 == 0, tf));
    }
    view.setInput(list(many), ActivityMode::live);
    clock.advance(180ms);
    ASSERT_TRUE(waitUntil([&] { return view.prepared()->sampleCount == 1234; }));
    EXPECT_EQ(view.tile(4)->value(), "1,234");
    EXPECT_EQ(view.tableDividerCount(), 1);
    QLocale::setDefault(QLocale::c());
}

TEST(HoldDurationAnalysisView, OptionHoldWordingFollowsASettingsChange) {
    quillex::platform::DefaultsStore defaults({});
    quillex::testing::WriteThroughDefaultsWriter writer(defaults);
    TradingSettingsStore store(writer, defaults);
    store.setHoldUntilProfit(false);
    // The process-wide mode reads the store, as start-up installs it.
    quillex::settings::installCapitalSources({[&store] {
                                                  // The settings are built afresh from the store on
                                                  // every read, so a panel that asks again after a
                                                  // change gets the new values.
                                                  CapitalSettings s;
                                                  s.holdUntilProfit = store.holdUntilProfit();
                                                  s.holdExpiryMonths = store.holdExpiryMonths();
                                                  return s;
                                              },
                                              {},
                                              {},
                                              {}});
    FakeClock clock;
    // Both views are also given the store, so they can react to a settings change without new
    // input.
    HoldDurationAnalysisView view(list(mixedHolds()), ActivityMode::backtest, nullptr, clock,
                                  &store);
    TradeOutcomeScatterView scatter(list(closes(5)), ActivityMode::backtest, nullptr, clock,
                                    &store);
    view.resize(820, 900);
    view.show();
    clock.advance(180ms);
    ASSERT_TRUE(settled(view));
    EXPECT_EQ(view.prepared()->lossLabel, "Losses");
    EXPECT_EQ(view.footnote()->text(),
              "Histogram pairs each close to its own entry time (fixes multi-open cards).");
    EXPECT_GE(view.prepared()->byTimeframe.size(), 3U);
    EXPECT_FALSE(quillex::testing::saveScreenshot(view, "hold-duration-mixed").isEmpty());

    const QString key = view.taskKey();
    // The months are set first, so by the time the hold switch turns on, the expiry it needs is
    // already in place.
    store.setHoldExpiryMonths(6);
    store.setHoldUntilProfit(true);
    // The scatter changes its title at once, with the clock standing still. The loss label of the
    // hold panel belongs to the prepared result and needs the delay and another run.
    EXPECT_EQ(scatter.title(), "Win / expired outcomes");
    clock.advance(180ms);
    ASSERT_TRUE(waitUntil([&] { return view.prepared()->lossLabel == "Expired"; }));
    // The key is unchanged although a run took place. A settings change therefore has to trigger
    // its run by another path than a comparison of keys.
    EXPECT_EQ(view.taskKey(), key);
    // Plottable 1 is the series of red bars. Its name must follow the new wording along with the
    // subtitle.
    EXPECT_EQ(view.histogram()->plottable(1)->name(), "Expired");
    EXPECT_EQ(view.histogramSubtitle()->text(),
              "Hold length by bucket \u2014 green wins, red expired.");
    EXPECT_EQ(view.footnote()->text(),
              "Histogram pairs each close to its own entry time (fixes multi-open cards). With "
              "hold expiry, bars past your tenor are mostly EXPIRED \u2014 tiny green 1y+ slices "
              "were often a short TP win mis-attached to an older open.");
    // Widgets added to a shown layout appear when the event loop next turns, as on screen.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.histogram()->isHidden());
    EXPECT_FALSE(quillex::testing::saveScreenshot(view, "hold-duration-mixed-expiry").isEmpty());
    // The installed function refers to the local store, so it is removed before the store goes out
    // of scope.
    quillex::settings::installCapitalSources({});
}
