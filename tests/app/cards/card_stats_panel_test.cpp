// The statistics panel on a fake clock and a fake source: its states, the replay tick with the
// buffered events (read on a worker only), results of a superseded or changed card dropped,
// the store-backed source preferring the pending list; screenshots of each state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLocale>
#include <QTest>
#include <chrono>
#include <map>

#include "app/cards/CardStatsPanel.h"
#include "charts/Sparkline.h"
#include "platform/DefaultsStore.h"
#include "session/SessionActivityStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "support/PaintedTexts.h"
#include "support/PaletteSwitch.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/TextContrast.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeCardStatsSource.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"
#include "widgets/FontRoles.h"

using namespace quillex::app;
using namespace std::chrono_literals;
using quillex::session::TradeActivityEvent;
using quillex::testing::waitUntil;

namespace {

// Puts the panel through its states without real time passing in its timers: a test fills the fake
// source, binds a panel to a symbol and timeframe, then calls settle(), which moves the fake clock
// once and runs the event loop until the worker's result shows in content(). Clock, settings and
// source belong to the fixture, so they outlive the panels that the tests create as locals. The
// grid arithmetic and the store-backed source are tested outside the fixture, since neither needs
// a panel.
constexpr double kDay = 1797422400;  // Dec 16, 2026, noon UTC

// The id tells events apart, so two events built with the same id stand for one trade event; the
// replay test relies on that. Without a profit, isWin stays false, and a profit of exactly 0 is no
// win either.
TradeActivityEvent event(std::uint64_t id, TradeActivityEvent::Kind kind, double time,
                         std::optional<double> profit = std::nullopt, std::string symbol = "AAPL") {
    TradeActivityEvent e;
    e.id = quillex::platform::Uuid{0, id};
    e.time = time;
    e.symbol = std::move(symbol);
    e.granularity = "5m";
    e.kind = kind;
    e.profit = profit;
    e.isWin = profit && *profit > 0;
    return e;
}

TradeActivityEvent opening(std::uint64_t id, double time) {
    return event(id, TradeActivityEvent::Kind::opened, time);
}
TradeActivityEvent closing(std::uint64_t id, double time, double profit,
                           std::string symbol = "AAPL") {
    return event(id, TradeActivityEvent::Kind::closed, time, profit, std::move(symbol));
}

// Member order matters: the writer refers to the defaults and the settings refer to both, so they
// are built in that order and destroyed in reverse.
class CardStatsPanelTest : public ::testing::Test {
protected:
    // The expected header texts contain a date written as "Dec 16, 2026", so the default locale is
    // pinned whatever the machine uses. The destructor sets the C locale, which keeps US English
    // from leaking into later tests.
    CardStatsPanelTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~CardStatsPanelTest() override { QLocale::setDefault(QLocale::c()); }

    // Lets the preparation wait pass and the worker's result arrive.
    bool settle(const std::function<bool()>& done) {
        // The fake clock moves just this once, before the waiting begins. A preparation that is
        // scheduled during the wait needs another settle() or advance().
        clock.advance(200ms);
        return waitUntil(done);
    }

    quillex::platform::FakeClock clock;
    quillex::platform::DefaultsStore defaults{std::filesystem::path{}};
    quillex::testing::WriteThroughDefaultsWriter writer{defaults};
    quillex::settings::TradingSettingsStore settings{writer, defaults};
    FakeCardStatsSource source;
};

}  // namespace

TEST_F(CardStatsPanelTest, StatesAndScreenshots) {
    CardStatsPanel panel(source, settings, nullptr, clock);
    panel.resize(560, CardStatsPanel::kDefaultHeight);
    panel.show();
    panel.bind("AAPL", "5m");
    // An ASSERT, because the following lines dereference content(), which is empty until the first
    // result arrives.
    ASSERT_TRUE(settle([&] { return panel.content().has_value(); }));
    EXPECT_EQ(panel.headerTexts(), QStringList{QStringLiteral("Backtest stats")});
    EXPECT_EQ(panel.bodyText(), QStringLiteral("No trades yet on this card."));
    quillex::testing::saveScreenshot(panel, "card-stats-empty");

    source.setList({opening(1, kDay)});
    // Dereferencing without a check relies on the panel keeping its old content while a changed
    // list is prepared. A rebind is different: it empties content() at once.
    ASSERT_TRUE(settle([&] { return panel.content()->stats.openCount == 1; }));
    EXPECT_EQ(panel.headerTexts(),
              (QStringList{QStringLiteral("Backtest stats"), QStringLiteral("\u00b7 1 open"),
                           QStringLiteral("Last trade Dec 16, 2026")}));
    EXPECT_EQ(panel.bodyText(),
              QStringLiteral("No closed trades yet \u2014 position still riding."));
    quillex::testing::saveScreenshot(panel, "card-stats-open-only");

    source.setList({opening(1, kDay), closing(2, kDay + 600, 40)});
    ASSERT_TRUE(settle([&] { return panel.content()->stats.wins == 1; }));
    EXPECT_TRUE(panel.bodyText().isEmpty());
    EXPECT_FALSE(panel.showsSparkline()) << "one close: \"Needs 2+ closes\"";
    quillex::testing::saveScreenshot(panel, "card-stats-needs-two");

    std::vector<TradeActivityEvent> full{opening(1, kDay)};
    // The running sums are 100, 50, 80, 150, 130, 95, 215 and 230. Five of the eight profits are
    // positive, which is the win count awaited below, and the sums stay above zero.
    const double profits[] = {100, -50, 30, 70, -20, -35, 120, 15};
    for (std::size_t i = 0; i < std::size(profits); ++i) {
        // Ids 10 to 17 stay clear of the openings' ids 1 and 30, as a repeated id would count
        // once. The closes are ten minutes apart, the last at kDay + 4800.
        full.push_back(closing(10 + i, kDay + 600.0 * (i + 1), profits[i]));
    }
    // Later than the last close, so the full state also holds an opening that no close follows.
    full.push_back(opening(30, kDay + 9000));
    source.setList(full);
    ASSERT_TRUE(settle([&] { return panel.content()->stats.wins == 5; }));
    EXPECT_TRUE(panel.showsSparkline());
    // Nine points for eight closes: the curve starts at 0 before the first one.
    EXPECT_EQ(panel.sparkline()->points().size(), 9u);
    EXPECT_EQ(panel.sparkline()->valueDomain().lower, 0) << "min(0, low)";
    EXPECT_EQ(panel.sparkline()->valueDomain().upper, 230);
    quillex::testing::saveScreenshot(panel, "card-stats-full");
    EXPECT_EQ(source.bufferedReads.load(), 0) << "buffered events are read only while replaying";
}

// A desktop turning dark (and back) under a card with a sparkline: its dashed zero line is
// drawn as a panel opened in the new appearance draws it, pixel for pixel.
TEST_F(CardStatsPanelTest, TheZeroLineFollowsALiveSwitch) {
    std::vector<TradeActivityEvent> list;
    // The running sums 40, -50, -20, -40 and 20 cross zero, so the zero line runs through the
    // inside of the sparkline and not along its edge.
    const double profits[] = {40, -90, 30, -20, 60};
    for (std::size_t i = 0; i < std::size(profits); ++i)
        list.push_back(closing(10 + i, kDay + 600.0 * (i + 1), profits[i]));
    source.setList(list);
    auto shown = [&] {
        auto panel = std::make_unique<CardStatsPanel>(source, settings, nullptr, clock);
        panel->resize(560, CardStatsPanel::kDefaultHeight);
        panel->show();
        panel->bind("AAPL", "5m");
        // An EXPECT, because ASSERT macros return without a value and so can't be used in a lambda
        // that returns the panel.
        EXPECT_TRUE(settle([&] { return panel->showsSparkline(); }));
        return panel;
    };
    // The zero line's row of the sparkline, on the panel's own background.
    auto zeroLine = [](CardStatsPanel& panel) {
        const auto* line = panel.sparkline();
        // Value 0 is mapped to a height within the sparkline; the x of the result is not used.
        const int y = qRound(line->mapToWidget({0, 0}).y());
        // One fixed format without alpha, so comparing two images compares colours alone.
        const QImage image = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Three rows, from one above the line to one below, so a line that falls between two pixel
        // rows is still covered. geometry() is relative to the sparkline's parent, so the
        // rectangle fits the grabbed image as long as that parent is the panel.
        return image.copy(
            QRect(line->geometry().left(), line->geometry().top() + y - 1, line->width(), 3));
    };
    const auto before = shown();
    // The list copies the current palette before the first switch, so the second pass goes back to
    // the starting appearance.
    for (const QPalette& to : {quillex::testing::darkTestPalette(), QApplication::palette()}) {
        quillex::testing::ApplicationPaletteSwitch change(to);
        // Built after the switch, it has seen no other palette, while the first panel has lived
        // through the change. Equal strips mean the older one took over the new colours.
        const auto fresh = shown();
        EXPECT_EQ(zeroLine(*before), zeroLine(*fresh));
    }
}

// The grid gives each column what its texts need: spare room is shared out, a lack is taken
// from the sparkline (down to its minimum), then from the gaps between the columns, then from
// the one before the sparkline; only then do texts elide.
TEST(StatGridLayout, ColumnsGetTheirNeedsBeforeTheSparklineKeepsItsWidth) {
    using G = StatGridLayout;
    // The sparkline widths are written as sums: body, less the gap before the sparkline, less
    // three column gaps, less the needs. For "sparkline narrows" that is 342 - 12 - 30 - 200 =
    // 100. In the next case full gaps would leave 70, below the minimum of 80, so they tighten to
    // 18 in total and leave 82. In the fourth even tight gaps leave 77, so the last gap drops from
    // 12 to 6, giving 83.
    const struct {
        const char* name;
        double body;
        std::array<double, 4> needs;
        double sparkline;
        double spacing;
        bool whole;  // every column at least its need
        // Rows that leave this out expect the normal gap, including the one that is too narrow for
        // its texts.
        double bodySpacing = G::kBodySpacing;
    } cases[] = {
        {"wide: spare shared", 540, {40, 60, 40, 40}, G::kSparklineWidth, G::kColumnSpacing, true},
        {"sparkline narrows", 342, {70, 50, 40, 40}, 342 - 12 - 30 - 200, G::kColumnSpacing, true},
        {"then the gaps tighten",
         342,
         {85, 55, 45, 45},
         342 - 12 - 18 - 230,
         G::kTightColumnSpacing,
         true},
        {"last the gap before the sparkline",
         342,
         {70, 60, 55, 50},
         342 - 6 - 18 - 235,
         G::kTightColumnSpacing,
         true,
         G::kTightColumnSpacing},
        {"too narrow: even", 200, {90, 60, 50, 50}, 80, G::kTightColumnSpacing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 80 is the least width the sparkline may shrink to.
        const G g = statGridLayout(c.body, c.needs, 80);
        EXPECT_NEAR(g.sparklineWidth, std::max(80.0, c.sparkline), 0.01);
        EXPECT_EQ(g.columnSpacing, c.spacing);
        EXPECT_EQ(g.bodySpacing, c.bodySpacing);
        // Left edge and width of the last column, then the gap and the sparkline: the right end of
        // everything laid out.
        const double used = g.columnLeft(3) + g.columns[3] + g.bodySpacing + g.sparklineWidth;
        EXPECT_LE(used, c.body + 0.01) << "nothing reaches past the body";
        bool whole = true;
        for (std::size_t i = 0; i < 4; ++i) whole = whole && g.columns[i] >= c.needs[i] - 0.01;
        // Compared in both directions, so the too-narrow case must really leave some column short
        // of its need.
        EXPECT_EQ(whole, c.whole);
    }
}

// In a single-column card (390 wide, so a panel of 362) every label, value and caption shows
// whole, including a long win/loss caption.
TEST_F(CardStatsPanelTest, NarrowCardShowsEveryFigureWhole) {
    CardStatsPanel panel(source, settings, nullptr, clock);
    panel.resize(390 - 2 * 14, CardStatsPanel::kDefaultHeight);
    panel.show();
    panel.bind("AAPL", "5m");
    std::vector<TradeActivityEvent> list;
    for (int i = 0; i < 40; ++i) {
        list.push_back(opening(2 * i + 1, kDay + 600.0 * i));
        // Every third close, starting with the first, loses: 14 losses of 1234.56 against 26 wins
        // of 123.45. That gives two-digit counts and a total of -14074.14, which make for long
        // texts.
        list.push_back(closing(2 * i + 2, kDay + 600.0 * i + 300, i % 3 ? 123.45 : -1234.56));
    }
    source.setList(list);
    // Nothing has been prepared for this panel yet, so content() must be tested before it is
    // dereferenced.
    ASSERT_TRUE(settle([&] { return panel.content() && panel.content()->stats.wins > 0; }));
    panel.grab();  // paints
    EXPECT_TRUE(panel.elidedTexts().isEmpty()) << panel.elidedTexts().join(" | ").toStdString();
    EXPECT_TRUE(panel.showsSparkline());
    EXPECT_GE(panel.sparkline()->width(), StatGridLayout::kMinimumSparklineWidth);
    quillex::testing::saveScreenshot(panel, "card-stats-single-column");
}

// A panel too narrow for its figures cuts them with "…" at their own size, never smaller, and
// hovering a cut text (a figure, or the last line of a wrapped caption) shows it whole.
TEST_F(CardStatsPanelTest, AFigureWithoutRoomIsCutAtItsSizeAndWholeOnHover) {
    CardStatsPanel panel(source, settings, nullptr, clock);
    panel.resize(260, CardStatsPanel::kDefaultHeight);
    panel.show();
    panel.bind("AAPL", "5m");
    source.setList({closing(1, kDay, 123.45), closing(2, kDay + 600, -1234.56),
                    closing(3, kDay + 1200, 98765.43)});
    ASSERT_TRUE(settle([&] { return panel.content() && panel.content()->stats.wins == 2; }));
    const auto texts = quillex::testing::paintedTexts(panel);
    ASSERT_FALSE(panel.elidedTexts().isEmpty()) << "260 px is too narrow for every figure";
    const int smallest =
        quillex::widgets::roleFont(quillex::widgets::FontRole::caption2).pixelSize();
    int cut = 0;
    for (const auto& t : texts) {
        EXPECT_GE(t.pixelSize(), smallest) << t.text.toStdString();
        // A trailing ellipsis marks a cut text; whole texts are checked for their size alone.
        if (!t.text.endsWith(QChar(0x2026))) continue;
        ++cut;
        // The offset moves from the start of the text's baseline to a point inside its first
        // letters.
        const QString whole = panel.hoverTextAt(t.position + QPointF(2, -3));
        // Without its ellipsis, the visible part must occur somewhere in the hover text. It need
        // not be at the start, because the last line of a wrapped caption begins in the middle of
        // the whole text.
        EXPECT_TRUE(whole.contains(t.text.chopped(1)) && panel.elidedTexts().contains(whole))
            << "\"" << t.text.toStdString() << "\" hovers as \"" << whole.toStdString() << "\"";
    }
    // Without this, the checks in the loop could pass by finding no cut text at all.
    EXPECT_GE(cut, 1);
    EXPECT_TRUE(panel.hoverTextAt(QPointF(1, 1)).isEmpty()) << "nothing cut in the corner";
}

TEST_F(CardStatsPanelTest, ReplayTicksAddBufferedEventsOnAWorker) {
    CardStatsPanel panel(source, settings, nullptr, clock);
    panel.resize(560, CardStatsPanel::kDefaultHeight);
    panel.show();
    source.setList({closing(1, kDay, 10)});
    // Event 1 is in both lists under the same id, and event 2 is buffered only, so the loss
    // counted below can only come from the buffer.
    source.setBuffered({closing(1, kDay, 10), closing(2, kDay + 60, -5)});
    panel.bind("AAPL", "5m");
    panel.setReplaying(true);
    EXPECT_TRUE(panel.headerTexts().contains(QStringLiteral("\u00b7 updating")));
    ASSERT_TRUE(settle([&] { return panel.content().has_value(); }));
    // The buffered copy of event 1 counts once.
    EXPECT_EQ(panel.content()->stats.wins, 1);
    EXPECT_EQ(panel.content()->stats.losses, 1);
    quillex::testing::saveScreenshot(panel, "card-stats-replaying");

    const int reads = source.bufferedReads.load();
    source.setBuffered(
        {closing(1, kDay, 10), closing(2, kDay + 60, -5), closing(3, kDay + 120, 7)});
    // Changing the buffer is followed by a full second for the tick; settle() then adds the
    // preparation wait that the tick began.
    clock.advance(1s);  // the tick starts a fresh preparation under a new key
    ASSERT_TRUE(settle([&] { return panel.content()->stats.wins == 2; }));
    EXPECT_GT(source.bufferedReads.load(), reads);
    EXPECT_EQ(source.mainThreadBufferedReads.load(), 0);

    panel.setReplaying(false);
    EXPECT_FALSE(panel.headerTexts().contains(QStringLiteral("\u00b7 updating")));
    // Events 2 and 3 were only in the buffer, so the wins fall back from 2 to the single close of
    // the published list.
    ASSERT_TRUE(settle([&] { return panel.content()->stats.wins == 1; }));
    const int after = source.bufferedReads.load();
    clock.advance(3s);
    // The fake clock does not drive the worker thread, so some real time must pass before a stray
    // read could show in the counter.
    QTest::qWait(50);
    EXPECT_EQ(source.bufferedReads.load(), after) << "no ticks once the replay ended";
}

TEST_F(CardStatsPanelTest, ARebindClearsAtOnceAndDropsTheOldCardsResult) {
    CardStatsPanel panel(source, settings, nullptr, clock);
    panel.resize(560, CardStatsPanel::kDefaultHeight);
    panel.show();
    // One list serves all cards; the panel picks out the events of its own symbol.
    source.setList({closing(1, kDay, 10, "AAPL"),
                    event(2, TradeActivityEvent::Kind::opened, kDay, std::nullopt, "MSFT")});
    panel.bind("AAPL", "5m");
    ASSERT_TRUE(settle([&] { return panel.content().has_value(); }));
    EXPECT_EQ(panel.content()->stats.wins, 1);

    source.setList({closing(1, kDay, 10, "AAPL"), closing(3, kDay + 60, 20, "AAPL"),
                    event(2, TradeActivityEvent::Kind::opened, kDay, std::nullopt, "MSFT")});
    clock.advance(200ms);      // AAPL's new preparation is under way …
    panel.bind("MSFT", "5m");  // … when the card changes
    EXPECT_FALSE(panel.content().has_value());
    // Real time for the AAPL result to arrive, with the fake clock standing still.
    QTest::qWait(100);
    EXPECT_TRUE(!panel.content() || panel.content()->symbol == "MSFT");
    ASSERT_TRUE(settle([&] { return panel.content().has_value(); }));
    EXPECT_EQ(panel.content()->symbol, "MSFT");
    // MSFT has one opening and no close, so this figure can't come from AAPL's events.
    EXPECT_EQ(panel.content()->stats.openCount, 1);
}

TEST_F(CardStatsPanelTest, NeedFigureFollowsTheSettings) {
    CardStatsPanel panel(source, settings, nullptr, clock);
    panel.resize(560, CardStatsPanel::kDefaultHeight);
    panel.show();
    settings.setHoldUntilProfit(true);  // no break-even rate: need 50
    source.setList({closing(1, kDay, 10), closing(2, kDay + 60, -10)});
    panel.bind("AAPL", "5m");
    ASSERT_TRUE(settle([&] { return panel.content().has_value(); }));
    EXPECT_EQ(panel.content()->needPercent, 50);
    settings.setHoldUntilProfit(false);
    // The expected figure is read from the settings rather than written out, with 50 standing in
    // when there is no rate.
    const double need = settings.breakEvenWinRate().value_or(50);
    ASSERT_TRUE(settle([&] { return panel.content()->needPercent == need; }));
}

TEST(StoreCardStatsSource, PrefersThePendingList) {
    // Declared first, so it is in place before the defaults and the store are built and outlasts
    // both.
    quillex::testing::ScopedXdgHome home;
    quillex::platform::DefaultsStore defaults{std::filesystem::path{}};
    quillex::platform::FakeClock clock;
    quillex::session::SessionActivityStore store{{&clock, &defaults}};
    // Several rounds, because handling one posted event may post the next.
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
    bool runAll = true;
    store.setRunAllRunningPredicate([&] { return runAll; });
    StoreCardStatsSource source(store);
    store.replaceBacktestEvents({closing(1, kDay, 10)});
    // The lists are compared by pointer: the source must hand out the store's own list, not an
    // equal copy.
    EXPECT_EQ(source.currentEvents(), store.backtestEvents());
    auto lane = store.openIngestLane(0);
    store.appendEvent(closing(2, kDay + 60, 5), quillex::session::ActivityMode::backtest,
                      lane.get());
    // The appended event waits in the lane until this flush hands it to the store.
    store.flushIngestLane(*lane);
    ASSERT_NE(store.pendingBacktestEvents(), nullptr) << "Run All holds the publication back";
    EXPECT_EQ(source.currentEvents(), store.pendingBacktestEvents());
    // The pending list holds the published close together with the new one, so it can replace the
    // published list entirely.
    EXPECT_EQ(source.currentEvents()->size(), 2u);
}
