// The Log tab offscreen on a fake clock: preparation off the main thread keyed by generation
// and order, the Sort menu, reused rows, the notes and the empty text, outcome labels that
// follow the option-hold setting, and screenshots.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include "activity/TradeLogTabBody.h"
#include "platform/DefaultsStore.h"
#include "settings/CapitalFigures.h"
#include "settings/TradingSettingsStore.h"
#include "support/Screenshot.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/RecordingDefaultsWriter.h"
#include "widgets/Theme.h"

namespace quillex::activity {
namespace {

using namespace std::chrono_literals;
using platform::FakeClock;
using session::TradeActivityEvent;
using testing::waitUntil;
using widgets::Theme;
using Kind = TradeActivityEvent::Kind;

constexpr double kMarch = 1741969815;  // 2025-03-14 09:30:15 in Los Angeles

// Ids differ between calls because the counter lives as long as the process. Unlike the profit,
// which may be missing, the win flag must be given, and the two are not checked against each
// other.
TradeActivityEvent event(Kind kind, std::string symbol, std::string granularity, double time,
                         std::optional<double> profit, bool win) {
    static std::uint64_t next = 1;
    TradeActivityEvent e;
    e.id = platform::Uuid{0x7AB, next++};
    e.kind = kind;
    e.symbol = std::move(symbol);
    e.granularity = std::move(granularity);
    e.time = time;
    e.profit = profit;
    e.isWin = win;
    // The pattern depends on the time: a close more than 100 seconds after kMarch gets engulfing,
    // anything else hammer. The book's first close, at kMarch itself, therefore reads "Hammer /
    // Shooting Star" in the row test.
    e.pattern = kind == Kind::closed && time > kMarch + 100 ? signals::Pattern::engulfing
                                                            : signals::Pattern::hammer;
    return e;
}

// A close at exactly 0 or without a profit is not a win, so its row reads "Loss", or "Expired"
// once the hold setting is on.
TradeActivityEvent closed(std::string symbol, std::string granularity, double time,
                          std::optional<double> profit) {
    return event(Kind::closed, std::move(symbol), std::move(granularity), time, profit,
                 profit && *profit > 0);
}

// A small book: two cards with several closes, a profit-less close and one at exactly 0.
std::vector<TradeActivityEvent> book() {
    // Eight events, six of them closes, so six rows are expected. The times rise down the list,
    // which makes the oldest-first order the list order without 0 and 6.
    return {
        event(Kind::opened, "AAPL", "15m", kMarch - 600, std::nullopt, false),        // 0
        closed("AAPL", "15m", kMarch, 212.4),                                         // 1
        closed("MSFT", "5m", kMarch + 3600, -48.25),                                  // 2
        closed("AAPL", "15m", kMarch + 86400, -30),                                   // 3
        closed("NVDA", "1h", kMarch + 2 * 86400, std::nullopt),                       // 4
        closed("TSLA", "5m", kMarch + 3 * 86400, 0.0),                                // 5
        event(Kind::forgone, "TSLA", "5m", kMarch + 3 * 86400, std::nullopt, false),  // 6
        closed("MSFT", "5m", kMarch + 4 * 86400, 95.1),                               // 7
    };
}

// Even positions are MSFT and odd ones AAPL, one second apart. Profits repeat from −3 to 3:
// position 0 gives −3, position 6 gives 3 and position 7 gives −3 again, so a longer list has many
// tied profits.
std::vector<TradeActivityEvent> manyCloses(std::size_t n) {
    std::vector<TradeActivityEvent> events;
    for (std::size_t i = 0; i < n; ++i) {
        events.push_back(closed(i % 2 ? "AAPL" : "MSFT", "5m", kMarch + static_cast<double>(i),
                                static_cast<double>(i % 7) - 3));
    }
    return events;
}

ActivityPaneState paneState(std::vector<TradeActivityEvent> events, std::uint64_t generation) {
    ActivityPaneState state;
    std::int64_t closes = 0;
    // The closes must be counted before the next line moves the list away. The comparison adds 1
    // for a close and 0 for another kind, so the summary agrees with the list.
    for (const auto& e : events) closes += e.kind == Kind::closed;
    // The list is shared as const, so the state and whoever prepares rows from it on another
    // thread can hold the same events without either changing them.
    state.events = std::make_shared<const std::vector<TradeActivityEvent>>(std::move(events));
    state.generation = generation;
    state.activitySummary.closedTrades = closes;
    return state;
}

// The settings store with the process-wide option-hold mode reading it, as at start-up.
struct Settings {
    // The writer and the store take references to defaults, so this order relies on the members'
    // declaration order below. The hold setting is then switched off to give each test the same
    // start.
    Settings() : writer(defaults), store(writer, defaults) {
        store.setHoldUntilProfit(false);
        // The source reads the store at each call, so a later change of the setting is seen
        // without installing it again. It captures this object, so the object must stay where it
        // is while the source is installed.
        settings::installCapitalSources({[this] {
                                             settings::CapitalSettings s;
                                             s.holdUntilProfit = store.holdUntilProfit();
                                             s.holdExpiryMonths = store.holdExpiryMonths();
                                             return s;
                                         },
                                         {},
                                         {},
                                         {}});
    }
    // The installed source points into this object and is process-wide. Replacing it here, before
    // the members are destroyed, keeps later calls from reaching a store that is gone.
    ~Settings() { settings::installCapitalSources({}); }
    // Must stay the first member: members are built in declaration order, and the two below refer
    // to this one from their construction until their end.
    platform::DefaultsStore defaults{{}};
    testing::RecordingDefaultsWriter writer;
    settings::TradingSettingsStore store;
};

// A result arrives from another thread, so the tests wait for it instead of reading the model
// straight after advancing the clock. Generation and order are both checked, because a model from
// the previous step may still be in place.
bool settled(const TradeLogTabBody& body, std::uint64_t generation, LogSortMode mode) {
    return waitUntil([&] {
        return body.model() && body.model()->generation == generation &&
               body.model()->mode == mode && !body.isLoading();
    });
}

// Goes by the shown rows and not by rowWidgetCount, which can be larger when row widgets are kept
// for reuse.
std::vector<QString> cardLabels(const TradeLogTabBody& body) {
    std::vector<QString> labels;
    for (int i = 0; i < body.shownRowCount(); ++i)
        labels.push_back(body.row(i)->cardLabel()->text());
    return labels;
}

class TradeLogTabBodyTest : public ::testing::Test {
protected:
    // Money, dates and grouped counts are expected in US English form, so the locale is set before
    // a body is made.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Each body is a local of its test and so is destroyed before these members. It is given a
    // pointer to the store and the clock, so that order matters.
    Settings settings;
    FakeClock clock;
};

TEST_F(TradeLogTabBodyTest, PreparesOffMainThenResortsFromTheMenuReusingRows) {
    TradeLogTabBody body(&settings.store, LogSortMode::bestByCard, nullptr, clock);
    body.resize(480, 640);
    body.show();

    // Before any state: the heading row and caption only.
    EXPECT_EQ(body.headingLabel()->text(), "Best by card");
    EXPECT_EQ(body.detailLabel()->text(),
              QStringLiteral("Ranked by card P/L (symbol \u00B7 TF), then trade P/L"));
    // Fatal, since the checks that follow address menu items up to position 6. Item positions are
    // those of the sort modes: 0 is best by card, 2 worst trade, 3 newest, 6 timeframe.
    ASSERT_EQ(body.sortMenu()->count(), 7);
    EXPECT_EQ(body.sortMenu()->itemText(0), "Best card");
    EXPECT_EQ(body.sortMenu()->itemText(6), "Timeframe");
    EXPECT_EQ(body.sortMenu()->currentIndex(), 0);
    EXPECT_EQ(body.sortMenu()->maximumWidth(), 160);
    EXPECT_EQ(body.sortMenu()->accessibleName(), "Sort");
    EXPECT_TRUE(body.loadingBox()->isHidden());
    EXPECT_TRUE(body.emptyLabel()->isHidden());

    body.setPaneState(paneState(book(), 1));
    EXPECT_EQ(body.taskKey(), "1|bestByCard");
    // Nothing starts until 180 ms have passed on the fake clock. Stopping at 179 and adding 1 pins
    // that wait exactly, with no real time involved.
    clock.advance(179ms);
    EXPECT_FALSE(body.isLoading());
    clock.advance(1ms);
    EXPECT_TRUE(body.isLoading());
    EXPECT_FALSE(body.loadingBox()->isHidden());
    ASSERT_TRUE(settled(body, 1, LogSortMode::bestByCard));
    // Stays at 0 throughout: sorting and text building must not run on the thread that draws the
    // tab.
    EXPECT_EQ(body.preparationsOnMainThread(), 0);
    EXPECT_TRUE(body.loadingBox()->isHidden());
    EXPECT_TRUE(body.showingTopNoteLabel()->isHidden());
    EXPECT_TRUE(body.omittedNoteLabel()->isHidden());

    // Cards: AAPL·15m 182.4, MSFT·5m 46.85, TSLA·5m 0, NVDA·1h 0 (no profit).
    ASSERT_EQ(body.shownRowCount(), 6);
    // The −30 close comes second although other trades did better, because its card's total of
    // 182.4 leads. TSLA and NVDA both total 0, and TSLA's profit of 0 beats NVDA's missing one.
    EXPECT_EQ(
        cardLabels(body),
        (std::vector<QString>{QStringLiteral("AAPL \u00B7 15m"), QStringLiteral("AAPL \u00B7 15m"),
                              QStringLiteral("MSFT \u00B7 5m"), QStringLiteral("MSFT \u00B7 5m"),
                              QStringLiteral("TSLA \u00B7 5m"), QStringLiteral("NVDA \u00B7 1h")}));
    const TradeLogRowView* best = body.row(0);
    EXPECT_EQ(best->profitLabel()->text(), "+$212.40");
    // Small text: its colour as fitted for its size.
    const std::vector<QColor> surfaces = Theme::plainTextSurfaces(body.palette());
    // The expected colour is built with the same Theme helpers, not written as a fixed value, so
    // it follows the palette and the label's font size.
    EXPECT_EQ(best->profitLabel()->palette().color(QPalette::WindowText),
              Theme::forFont(Theme::readableTextTint(Theme::green(), surfaces), surfaces,
                             best->profitLabel()->font()));
    EXPECT_EQ(best->outcomeLabel()->text(), "Win");
    // Caption-sized: with the caption margin.
    EXPECT_EQ(best->outcomeLabel()->palette().color(QPalette::WindowText),
              Theme::forFont(
                  Theme::readableTextTint(Theme::green(), Theme::plainTextSurfaces(body.palette())),
                  Theme::plainTextSurfaces(body.palette()), best->outcomeLabel()->font()));
    EXPECT_TRUE(best->detailLabel()->text().startsWith(
        QStringLiteral("Hammer / Shooting Star \u00B7 Mar 14, 2025, 9:30")));
    const TradeLogRowView* loss = body.row(1);
    EXPECT_EQ(loss->profitLabel()->text(), "-$30.00");
    EXPECT_EQ(loss->profitLabel()->palette().color(QPalette::WindowText),
              Theme::forFont(Theme::readableTextTint(Theme::red(), surfaces), surfaces,
                             loss->profitLabel()->font()));
    EXPECT_EQ(loss->outcomeLabel()->text(), "Loss");
    // Caption-sized: with the caption margin.
    EXPECT_EQ(loss->outcomeLabel()->palette().color(QPalette::WindowText),
              Theme::forFont(
                  Theme::readableTextTint(Theme::red(), Theme::plainTextSurfaces(body.palette())),
                  Theme::plainTextSurfaces(body.palette()), loss->outcomeLabel()->font()));
    // A profit of 0 is shown in the neutral secondary colour, yet its outcome reads "Loss": the
    // colour follows the amount, the label follows the win flag.
    const TradeLogRowView* zero = body.row(4);
    EXPECT_EQ(zero->profitLabel()->text(), "$0.00");
    EXPECT_EQ(
        zero->profitLabel()->palette().color(QPalette::WindowText),
        Theme::forFont(Theme::secondary(body.palette()), surfaces, zero->profitLabel()->font()));
    EXPECT_EQ(zero->outcomeLabel()->text(), "Loss");
    const TradeLogRowView* profitless = body.row(5);
    EXPECT_TRUE(profitless->profitLabel()->isHidden());
    EXPECT_EQ(profitless->outcomeLabel()->text(), "Loss");
    QCoreApplication::processEvents();
    EXPECT_FALSE(testing::saveScreenshot(body, "trade-log-profitless-row").isEmpty());
    // The pane's narrowest content width: the left column gives way, the P/L stays whole.
    body.resize(300, 640);
    QCoreApplication::processEvents();
    // A width equal to the size hint means the amount is not squeezed. The events are processed
    // first so that the new layout has been applied.
    EXPECT_EQ(best->profitLabel()->width(), best->profitLabel()->sizeHint().width());
    EXPECT_FALSE(testing::saveScreenshot(body, "trade-log-narrow").isEmpty());
    body.resize(480, 640);

    // The menu: heading and caption change at once, the rows after the preparation.
    std::vector<LogSortMode> picked;
    QObject::connect(&body, &TradeLogTabBody::logSortPicked,
                     [&](LogSortMode mode) { picked.push_back(mode); });
    // Qt emits activated for a choice made by the user, so emitting it stands for picking the
    // third item, worst trades.
    Q_EMIT body.sortMenu()->activated(2);
    EXPECT_EQ(body.logSort(), LogSortMode::worstTrade);
    EXPECT_EQ(body.headingLabel()->text(), "Worst trades");
    EXPECT_EQ(body.detailLabel()->text(), "Lowest trade P/L first");
    EXPECT_EQ(picked, (std::vector<LogSortMode>{LogSortMode::worstTrade}));
    EXPECT_EQ(body.taskKey(), "1|worstTrade");
    EXPECT_FALSE(body.isLoading());  // rows already shown: no loading box on a re-sort
    clock.advance(180ms);
    ASSERT_TRUE(settled(body, 1, LogSortMode::worstTrade));
    EXPECT_TRUE(body.loadingBox()->isHidden());
    EXPECT_EQ(body.row(0)->profitLabel()->text(), "-$48.25");
    EXPECT_TRUE(body.row(5)->profitLabel()->isHidden());  // a missing profit sorts last
    // Still six: the re-sort filled the existing row widgets instead of making new ones.
    EXPECT_EQ(body.rowWidgetCount(), 6);

    // Set by the pane (a new body taking the kept order): no signal.
    body.setLogSort(LogSortMode::newest);
    EXPECT_EQ(body.sortMenu()->currentIndex(), 3);
    EXPECT_EQ(body.headingLabel()->text(), "Newest closes");
    // The count is still 1, from the menu choice. A programmatic change moves the menu and the
    // heading but does not report a pick, so the pane does not get its own change back.
    EXPECT_EQ(picked.size(), 1U);
    clock.advance(180ms);
    ASSERT_TRUE(settled(body, 1, LogSortMode::newest));
    EXPECT_EQ(body.row(0)->cardLabel()->text(), QStringLiteral("MSFT \u00B7 5m"));
    EXPECT_EQ(body.preparationsOnMainThread(), 0);

    // The order given to the constructor sets menu and heading at once, with no state and without
    // being shown.
    TradeLogTabBody kept(&settings.store, LogSortMode::timeframe, nullptr, clock);
    EXPECT_EQ(kept.sortMenu()->currentIndex(), 6);
    EXPECT_EQ(kept.headingLabel()->text(), "By timeframe");
}

TEST_F(TradeLogTabBodyTest, NotesFollowTheSummaryAndNoClosesShowTheEmptyText) {
    TradeLogTabBody body(&settings.store, LogSortMode::bestTrade, nullptr, clock);
    body.resize(480, 900);
    body.show();
    struct Case {
        std::size_t closes;
        const char* top;  // empty: no notes
        const char* omitted;
    };
    // The sequence matters: 80 closes just fit, 81 bring up the notes, 1234 add digit grouping,
    // and 3 must hide the notes and the surplus rows again.
    const Case cases[] = {
        {80, "", ""},
        {81, "Showing top 80 of 81 closes", "+ 1 more closes omitted for speed"},
        {1234, "Showing top 80 of 1,234 closes", "+ 1,154 more closes omitted for speed"},
        {3, "", ""},
    };
    std::uint64_t generation = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closes);
        // Each case needs a new generation, since a state with the same generation and order
        // starts no preparation.
        body.setPaneState(paneState(manyCloses(c.closes), ++generation));
        clock.advance(180ms);
        ASSERT_TRUE(settled(body, generation, LogSortMode::bestTrade));
        // In the last case 3 rows show while 80 row widgets remain, so surplus rows are hidden and
        // kept.
        EXPECT_EQ(body.shownRowCount(), static_cast<int>(std::min<std::size_t>(c.closes, 80)));
        EXPECT_EQ(body.showingTopNoteLabel()->isHidden(), *c.top == '\0');
        EXPECT_EQ(body.omittedNoteLabel()->isHidden(), *c.omitted == '\0');
        if (*c.top) {
            EXPECT_EQ(body.showingTopNoteLabel()->text(), c.top);
            EXPECT_EQ(body.omittedNoteLabel()->text(), c.omitted);
        }
        if (c.closes == 1234) {
            QCoreApplication::processEvents();  // the layout settles on the next turn
            const QRect all = body.rect();
            EXPECT_FALSE(testing::saveScreenshot(body.grab(QRect(0, 0, all.width(), 260)).toImage(),
                                                 "trade-log-capped-top")
                             .isEmpty());
            EXPECT_FALSE(testing::saveScreenshot(
                             body.grab(QRect(0, all.height() - 200, all.width(), 200)).toImage(),
                             "trade-log-capped-bottom")
                             .isEmpty());
        }
        // Rows are made once and reused.
        EXPECT_EQ(body.rowWidgetCount(), 80);
        EXPECT_TRUE(body.emptyLabel()->isHidden());
    }

    // Only openings and forgone openings: the empty text, no rows, no notes.
    std::vector<TradeActivityEvent> none = {
        event(Kind::opened, "AAPL", "5m", kMarch, std::nullopt, false),
        event(Kind::forgone, "AAPL", "5m", kMarch, std::nullopt, false)};
    // The list holds two events but no closes, so the empty text has to depend on closes and not
    // on whether the list is empty.
    body.setPaneState(paneState(none, ++generation));
    clock.advance(180ms);
    ASSERT_TRUE(settled(body, generation, LogSortMode::bestTrade));
    EXPECT_EQ(body.shownRowCount(), 0);
    EXPECT_FALSE(body.emptyLabel()->isHidden());
    EXPECT_EQ(body.emptyLabel()->text(), "No closed trades yet.");
    EXPECT_TRUE(body.showingTopNoteLabel()->isHidden());
    EXPECT_TRUE(body.omittedNoteLabel()->isHidden());
    EXPECT_FALSE(body.headingLabel()->isHidden());
    EXPECT_FALSE(body.detailLabel()->isHidden());
    EXPECT_FALSE(body.sortMenu()->isHidden());
    QCoreApplication::processEvents();
    body.resize(480, 220);
    EXPECT_FALSE(testing::saveScreenshot(body, "trade-log-empty").isEmpty());
}

TEST_F(TradeLogTabBodyTest, OutcomesFollowTheOptionHoldSetting) {
    TradeLogTabBody body(&settings.store, LogSortMode::oldest, nullptr, clock);
    body.resize(480, 640);
    body.show();
    body.setPaneState(paneState(book(), 7));
    clock.advance(180ms);
    ASSERT_TRUE(settled(body, 7, LogSortMode::oldest));
    // Reads the labels afresh at each call, so the same helper shows the texts before and after
    // the setting changes.
    auto outcomes = [&] {
        std::vector<QString> texts;
        for (int i = 0; i < body.shownRowCount(); ++i)
            texts.push_back(body.row(i)->outcomeLabel()->text());
        return texts;
    };
    // Oldest first gives 212.4, −48.25, −30, no profit, 0 and 95.1. The first and last are wins.
    EXPECT_EQ(outcomes(), (std::vector<QString>{"Win", "Loss", "Loss", "Loss", "Loss", "Win"}));

    // Switched on: every non-winning row reads "Expired" at once, without a new preparation.
    const std::uint64_t token = body.loadToken();
    settings.store.setHoldExpiryMonths(6);
    settings.store.setHoldUntilProfit(true);
    EXPECT_EQ(outcomes(),
              (std::vector<QString>{"Win", "Expired", "Expired", "Expired", "Expired", "Win"}));
    // An unchanged token shows that no new load began: the labels were rewritten in place from
    // rows already prepared.
    EXPECT_EQ(body.loadToken(), token);
    QCoreApplication::processEvents();
    // "Expired" is wider than "Loss", so the column must grow with the new text instead of cutting
    // it off.
    EXPECT_EQ(body.row(1)->outcomeLabel()->width(),
              body.row(1)->outcomeLabel()->sizeHint().width());
    EXPECT_FALSE(testing::saveScreenshot(body, "trade-log-expired").isEmpty());

    // Rows applied while it is on read it too.
    body.setLogSort(LogSortMode::bestTrade);
    clock.advance(180ms);
    ASSERT_TRUE(settled(body, 7, LogSortMode::bestTrade));
    // With the best trade first, row 5 is the close without a profit.
    EXPECT_EQ(body.row(5)->outcomeLabel()->text(), "Expired");

    settings.store.setHoldUntilProfit(false);
    EXPECT_EQ(body.row(5)->outcomeLabel()->text(), "Loss");
    EXPECT_EQ(body.row(0)->outcomeLabel()->text(), "Win");
}

TEST_F(TradeLogTabBodyTest, HiddenPreparesNothingAndANewerStateSupersedes) {
    TradeLogTabBody body(&settings.store, LogSortMode::newest, nullptr, clock);
    body.resize(480, 640);
    body.setPaneState(paneState(book(), 1));
    // Far longer than the 180 ms wait, so the missing model is due to the body being hidden and
    // not to the clock.
    clock.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(body.model().has_value());
    EXPECT_FALSE(body.isLoading());

    // Showing the body takes up the state it was given while hidden, after the usual wait.
    body.show();
    clock.advance(180ms);
    ASSERT_TRUE(settled(body, 1, LogSortMode::newest));

    // Two states within the wait: one preparation, the newer.
    body.setPaneState(paneState(manyCloses(3), 2));
    clock.advance(100ms);
    body.setPaneState(paneState(manyCloses(5), 3));
    clock.advance(100ms);
    // 200 ms after generation 2 arrived nothing has been prepared, because the second state
    // restarted the wait. That one is due at 100 + 180 = 280 ms, which the next advance of 80
    // reaches.
    EXPECT_EQ(body.model()->generation, 1U);
    clock.advance(80ms);
    ASSERT_TRUE(settled(body, 3, LogSortMode::newest));
    EXPECT_EQ(body.shownRowCount(), 5);

    // A state that arrives while the older one is being prepared drops the older result.
    body.setPaneState(paneState(manyCloses(40), 4));
    clock.advance(180ms);  // generation 4 now runs on the pool
    body.setPaneState(paneState(manyCloses(7), 5));
    // Expects the wait to run out. The fake clock stands still meanwhile, so generation 5 cannot
    // start, and a model of generation 4 could come only from the superseded preparation.
    EXPECT_FALSE(waitUntil([&] { return body.model()->generation == 4; }, 300));
    clock.advance(180ms);
    ASSERT_TRUE(settled(body, 5, LogSortMode::newest));
    EXPECT_EQ(body.shownRowCount(), 7);

    // The same generation and order again: nothing new starts.
    const std::uint64_t token = body.loadToken();
    // The list is a new object with equal content, but the key "5|newest" is what counts. A state
    // with changed events therefore needs a new generation to be noticed.
    body.setPaneState(paneState(manyCloses(7), 5));
    EXPECT_EQ(body.loadToken(), token);
    EXPECT_EQ(body.preparationsOnMainThread(), 0);
}

}  // namespace
}  // namespace quillex::activity
