// The watchlist card bound to fake models in a test environment (fake clock and activity):
// layout geometry, header and price texts, the run button, clicks, the coalesced refresh, a
// rebind with stale answers arriving, the markers chart, and screenshots of each state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QTest>
#include <chrono>
#include <future>
#include <map>

#include "app/cards/BotCardView.h"
#include "app/cards/CandlestickChartView.h"
#include "app/cards/CardGridLayout.h"
#include "app/cards/CardStatsPanel.h"
#include "app/cards/IndicatorStripView.h"
#include "platform/DefaultsStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "support/PaintedTexts.h"
#include "support/Screenshot.h"
#include "support/TextContrast.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeCardModel.h"
#include "support/fakes/FakeCardStatsSource.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"
#include "widgets/BusySpinner.h"
#include "widgets/Buttons.h"
#include "widgets/FontRoles.h"

using namespace quillex::app;
using namespace std::chrono_literals;
using quillex::session::TradeActivityEvent;
using quillex::testing::saveScreenshot;
using quillex::testing::waitUntil;
using Side = quillex::engine::BotStarter::OpenPositionSide;

namespace {

// Base time in seconds for candles, levels and events. They are all placed relative to it, so an
// event can be put on a given candle as kStart + 300 * index.
constexpr double kStart = 1'797'422'400;

// Builds the same series for the same arguments, which the picture comparisons need. Candles are
// 300 seconds apart and each one opens at the close before it, so a longer series with the same
// start begins with the shorter one.
quillex::engine::CandleList candles(int count, double start = kStart) {
    auto list = std::make_shared<std::vector<quillex::signals::Candlestick>>();
    double price = 187;
    for (int i = 0; i < count; ++i) {
        quillex::signals::Candlestick c;
        c.timestamp = start + 300.0 * i;
        c.open = price;
        // The steps repeat every five candles: -1.9, 0.1, 2.1, -0.9 and 1.1, together +0.5. The
        // price therefore swings both ways but drifts up slowly, about 6 over 60 candles.
        price += (i * 7 % 5) - 1.9;
        c.close = price;
        // The wicks extend past the body on both sides, so high and low enclose open and close for
        // rising and falling candles alike.
        c.high = std::max(c.open, c.close) + 0.6;
        c.low = std::min(c.open, c.close) - 0.5;
        // The remainder runs from 0 to 10, which keeps the volume between 1000 and 3000.
        c.volume = 1000 + (i * 37 % 11) * 200;
        list->push_back(c);
    }
    return list;
}

// The argument is the number of positions still open at the end of the run; the other figures are
// fixed, and 24 months matches the period the fixture sets.
std::shared_ptr<const quillex::capital::BacktestSummary> summary(std::int64_t open) {
    auto s = std::make_shared<quillex::capital::BacktestSummary>();
    s->months = 24;
    s->totalTrades = 1234;
    s->winRate = 50;
    s->netPnL = 812.4;
    s->openPositionsAtEnd = open;
    s->deployedAtEnd = 1500;
    return s;
}

// Symbol and timeframe are those of the default card model, whose key is AAPL_5m, so these events
// belong to a card bound to it. Each event in a list needs its own id.
TradeActivityEvent event(std::uint64_t id, TradeActivityEvent::Kind kind, double time,
                         bool win = false) {
    TradeActivityEvent e;
    e.id = quillex::platform::Uuid{0, id};
    e.kind = kind;
    e.time = time;
    e.symbol = "AAPL";
    e.granularity = "5m";
    e.isWin = win;
    return e;
}

// Builds a card environment on a fake clock, in-memory style fakes and two lookup functions. Tests
// change a model's values, call publish(), and then use settle() to let the card catch up before
// they read it.
class BotCardViewTest : public ::testing::Test {
protected:
    BotCardViewTest() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The run button's "2Y" label and the 24 passed to each run come from this setting.
        settings.setBacktestMonths(24);
        CardEnvironment::Services services;
        services.clock = &clock;
        services.settings = &settings;
        services.activity = &source;
        services.coverageLabel = [this](const std::string& symbol,
                                        const std::string&) -> std::optional<std::string> {
            // Holds back the answer for this symbol until the test releases the gate. A shared
            // future stays ready once it is set, so after the first release later lookups of SLOW
            // return at once.
            if (symbol == "SLOW") gate.wait();
            // These symbols have no cached history. Two of them serve the test of the bundled
            // samples, where the texts differ although the lookup gives the same answer.
            if (symbol == "NONE" || symbol == "TQQQ" || symbol == "TECL") return std::nullopt;
            return "Cached Mar 2025 \u2013 " + symbol;
        };
        services.displayName = [](const std::string& symbol) -> std::optional<std::string> {
            if (symbol == "AAPL") return "Apple Inc.";
            return std::nullopt;
        };
        env = std::make_unique<CardEnvironment>(std::move(services));
    }
    ~BotCardViewTest() override {
        // Frees a lookup still waiting on the gate before the environment is destroyed. Setting a
        // promise twice throws, so a test that has released the gate itself must put a new promise
        // in its place.
        release.set_value();
        QLocale::setDefault(QLocale::c());
    }

    // Shows the card at the grid's width and lets its first refresh and coverage land.
    void show(BotCardView& card) {
        // The height is read from the card at this moment, so a fit height has to be set before
        // show() is called.
        card.resize(380, card.cardHeight());
        card.show();
        settle(card);
    }
    // Works in three steps: it moves the fake clock until the card is no longer marked, gives
    // answers from worker threads real time to arrive, and then applies whatever refresh they
    // caused. The result of the first wait is not checked, so a card that stays dirty shows up in
    // the assertions that follow.
    void settle(BotCardView& card) {
        // A Run All tick needs the fake clock to move.
        waitUntil(
            [&] {
                clock.advance(100ms);
                return !card.isDirty();
            },
            2000);
        // The condition never holds, so this spends its whole time limit while the wait goes on.
        waitUntil([] { return false; }, 60);  // worker answers (coverage, index) arrive
        QCoreApplication::processEvents();
        card.flushRefresh();
    }

    quillex::platform::FakeClock clock;
    quillex::platform::DefaultsStore defaults{std::filesystem::path{}};
    quillex::testing::WriteThroughDefaultsWriter writer{defaults};
    quillex::settings::TradingSettingsStore settings{writer, defaults};
    FakeCardStatsSource source;
    std::promise<void> release;
    // Has to be declared after the promise it takes its future from.
    std::shared_future<void> gate{release.get_future().share()};
    // Declared last so that it is destroyed first: it was given pointers to the clock, settings
    // and activity source, and its lookup uses the gate.
    std::unique_ptr<CardEnvironment> env;
};

}  // namespace

// Measures the card first without candles and then with them. The chart area's 278 pixels are the
// chart's 220 plus 58, so the placeholder takes the same room as the chart and its surroundings.
TEST_F(BotCardViewTest, StandardLayoutGeometry) {
    FakeCardModel model;
    BotCardView card(*env);
    card.bind(&model);
    show(card);
    EXPECT_EQ(card.height(), 656);
    EXPECT_TRUE(card.positionStrip()->isVisible());
    EXPECT_EQ(card.positionStrip()->height(), 46);
    EXPECT_EQ(card.backtestStrip()->height(), 82);
    EXPECT_EQ(card.statsPanel(), nullptr) << "no statistics panel in the standard layout";
    EXPECT_TRUE(card.chartArea()->showsPlaceholder());
    EXPECT_EQ(card.chartArea()->height(), 278) << "placeholder: chart height + 58";
    EXPECT_EQ(card.chartArea()->placeholderText(), QStringLiteral("Waiting for candles\u2026"));
    saveScreenshot(card, "bot-card-placeholder");

    model.v.latestCandleSticks = candles(60);
    // The additional line makes the position strip grow from 46 to 60 pixels, and the last check
    // shows that the content still ends above the card's 14-pixel margin.
    model.v.exitDistanceSummary = "exit in 2.1%";
    model.publish();
    settle(card);
    EXPECT_EQ(card.chartView()->height(), 220);
    EXPECT_EQ(card.indicatorStrip()->height(), 54);
    EXPECT_EQ(card.positionStrip()->height(), 60);
    EXPECT_LE(card.chartArea()->geometry().bottom(), 656 - 14) << "everything fits the card";
}

// The busy spinner over "Waiting for candles…" turns only while the card waits for candles
// and is seen: hidden, off the viewport or with candles in, no timer runs.
TEST_F(BotCardViewTest, WaitingSpinnerTurnsOnlyWhileSeen) {
    // The switch is static, so it also applies to the spinner that the card below creates.
    quillex::widgets::BusySpinner::setAnimationsFrozen(false);
    FakeCardModel model;
    BotCardView card(*env);
    card.bind(&model);
    show(card);
    const quillex::widgets::BusySpinner* spinner = card.chartArea()->spinner();
    EXPECT_FALSE(spinner->isVisible()) << "idle: no spinner";
    EXPECT_FALSE(spinner->isTurning());

    // Without candles it is the running backtest that brings up the spinner; the placeholder text
    // is the same as in the idle state above.
    model.v.isBacktestRunning = true;
    model.publish();
    settle(card);
    EXPECT_EQ(card.chartArea()->placeholderText(), QStringLiteral("Waiting for candles\u2026"));
    ASSERT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isTurning());
    const QRect ring = spinner->geometry();
    // One pixel of tolerance covers the rounding of a centre in an odd or even width.
    EXPECT_NEAR(ring.center().x(), card.chartArea()->width() / 2, 1) << "centred over the text";
    EXPECT_GT(ring.top(), 0);

    // No settle() follows, so the spinner has to stop and start within the call itself, and the
    // same goes for hide() and show() below.
    card.setOnViewport(false);
    EXPECT_FALSE(spinner->isTurning()) << "off the viewport";
    card.setOnViewport(true);
    EXPECT_TRUE(spinner->isTurning());

    card.hide();
    EXPECT_FALSE(spinner->isTurning()) << "hidden card";
    card.show();
    EXPECT_TRUE(spinner->isTurning());

    model.v.latestCandleSticks = candles(60);
    model.publish();
    settle(card);
    EXPECT_FALSE(spinner->isVisible()) << "candles in: the chart replaces the placeholder";
    EXPECT_FALSE(spinner->isTurning());

    // Both values change in one publish: the placeholder returns, but without a run there is
    // nothing to wait for and the spinner stays still.
    model.v.latestCandleSticks = nullptr;
    model.v.isBacktestRunning = false;
    model.publish();
    settle(card);
    EXPECT_FALSE(spinner->isTurning()) << "no candles, not running";
}

TEST_F(BotCardViewTest, FitLayoutGeometry) {
    FakeCardModel model;
    model.v.latestCandleSticks = candles(30);
    BotCardView card(*env);
    card.bind(&model);
    // Each pair is the requested and the resulting height. 500 is raised to the minimum of 600,
    // while 900 and 600 are taken as they are. One card goes through all three, so switching
    // between heights is covered too.
    for (auto [fit, height] : {std::pair{500, 600}, {900, 900}, {600, 600}}) {
        card.setFitHeight(fit);
        show(card);
        EXPECT_EQ(card.height(), height);
        ASSERT_NE(card.statsPanel(), nullptr);
        EXPECT_TRUE(card.statsPanel()->isVisible());
        EXPECT_FALSE(card.positionStrip()->isVisible());
        const int rest = card.chartArea()->height();
        // The chart gets the area's height less 58 pixels, but at least 120: an area of 400 would
        // give 342, one of 150 would give 120.
        EXPECT_EQ(card.chartView()->height(), std::max(120, rest - 58)) << fit;
        EXPECT_GE(card.chartView()->height(), 120);
        EXPECT_LE(card.chartArea()->geometry().bottom(), height - 14 + 1);
    }
    // The loop ends at the minimum height of 600. This shows that even there the 120-pixel floor
    // does not come into play and the chart fills its share exactly.
    EXPECT_EQ(card.chartView()->height(), card.chartArea()->height() - 58);
    saveScreenshot(card, "bot-card-fit-layout");
    // Without a fit height the card returns to its standard size. The statistics panel still
    // exists after the switch and is merely hidden, unlike on a card that has not had the fit
    // layout.
    card.setFitHeight(std::nullopt);
    show(card);
    EXPECT_EQ(card.height(), 656);
    EXPECT_FALSE(card.statsPanel()->isVisible());
}

TEST_F(BotCardViewTest, HeaderAndPriceTexts) {
    FakeCardModel model;
    BotCardView card(*env);
    card.bind(&model);
    show(card);
    EXPECT_EQ(card.badgeTexts(), (QStringList{"AAPL", "Cached Mar 2025 \u2013 AAPL", "5m"}));
    EXPECT_EQ(card.nameText(), QStringLiteral("Apple Inc."));
    // No price has been published yet, so a dash stands in its place; a profit of zero carries no
    // sign and the neutral tint.
    EXPECT_EQ(card.priceText(), QStringLiteral("\u2014"));
    EXPECT_EQ(card.profitText(), QStringLiteral("$0.00"));
    EXPECT_EQ(card.profitTint(), CardTint::secondary);

    model.v.currentPrice = "187.42";
    model.v.totalRealProfit = 12.5;
    model.v.isCardFolded = true;
    model.v.isBacktestRunning = true;
    // The label names the current job in the form "symbol · timeframe". Here it names this card.
    env->setRunAll(true, "AAPL \u00b7 5m");
    model.publish();
    settle(card);
    EXPECT_EQ(card.priceText(), QStringLiteral("$187.42"));
    EXPECT_EQ(card.profitText(), QStringLiteral("+$12.50"));
    EXPECT_EQ(card.profitTint(), CardTint::green);
    EXPECT_EQ(card.badgeTexts(),
              (QStringList{"AAPL", "Cached Mar 2025 \u2013 AAPL", "FOLDED", "Running", "5m"}));
    // Run All is still on and its label still names this card, but its own backtest is not
    // running, so the badge at index 3 changes from "Running" to "NEXT".
    model.v.isBacktestRunning = false;
    model.publish();
    clock.advance(100ms);
    settle(card);
    EXPECT_EQ(card.badgeTexts()[3], QStringLiteral("NEXT"));
    env->setRunAll(false, "");

    // Neither lookup knows this symbol, so binding to it must clear both the company name and the
    // coverage badge left by the previous card.
    FakeCardModel unknown("NONE", "15m");
    card.bind(&unknown);
    settle(card);
    EXPECT_TRUE(card.nameText().isEmpty()) << "no name line for an unknown ticker";
    EXPECT_EQ(card.badgeTexts(), (QStringList{"NONE", "15m"})) << "no cached window, no badge";
}

// Follows one card through the states of its run button: ready, running, downloading, queued in
// Run All, held at start-up, a changed period and the fit layout. The model records each run with
// its months and counts the cancels.
TEST_F(BotCardViewTest, RunButtonAndClicks) {
    FakeCardModel model;
    BotCardView card(*env);
    card.bind(&model);
    show(card);
    int details = 0;
    QString key;
    QObject::connect(&card, &BotCardView::detailsRequested, [&](const QString& k) {
        ++details;
        key = k;
    });
    auto* button = card.runButton();
    EXPECT_EQ(button->text(), QStringLiteral("Run 2Y Backtest"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(model.runs, std::vector<std::int64_t>{24});
    EXPECT_EQ(details, 0) << "the button keeps its own click";
    // A point on the card outside the button. The signal carries symbol and timeframe joined by an
    // underscore.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(200, 60));
    EXPECT_EQ(details, 1);
    EXPECT_EQ(key, QStringLiteral("AAPL_5m"));

    // Only its own running backtest makes it unavailable, and the pressed button keeps the
    // keyboard focus; Run All hides it.
    FakeCardModel other("MSFT", "5m");
    other.v.isBacktestRunning = true;
    other.publish();
    settle(card);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->isUnavailable());
    // Focus is given before the run starts because Qt takes it away from a widget that becomes
    // disabled. The button is therefore marked unavailable while running, and the checks below
    // expect it to keep the focus yet ignore Space and clicks.
    button->setFocus();
    model.v.isBacktestRunning = true;
    model.publish();
    settle(card);
    EXPECT_EQ(button->text(), QStringLiteral("Running\u2026"));
    EXPECT_TRUE(button->isUnavailable());
    EXPECT_TRUE(button->hasFocus());
    EXPECT_NE(button->currentTitleColor(), QColor(Qt::white)) << "looks disabled";
    QTest::keyClick(button, Qt::Key_Space);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(model.runs, std::vector<std::int64_t>{24}) << "presses while running do nothing";
    // While its own run waits for its history, the button cancels the download.
    model.v.isCardDownloading = true;
    // The same button now has another task, so the click has to raise the cancel count and leave
    // the list of runs unchanged.
    model.publish();
    settle(card);
    EXPECT_EQ(button->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(button->isUnavailable());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(model.downloadCancels, 1);
    EXPECT_EQ(model.runs, std::vector<std::int64_t>{24});
    model.v.isCardDownloading = false;
    model.v.isBacktestRunning = false;
    model.publish();
    // The label names another card, so this one is waiting: the button is hidden and the backtest
    // strip explains why.
    env->setRunAll(true, "MSFT \u00b7 5m");
    clock.advance(100ms);
    settle(card);
    EXPECT_FALSE(card.isRunButtonShown());
    EXPECT_EQ(card.backtestStrip()->model().lines[0].text,
              QStringLiteral("Queued \u2014 waiting for this card\u2019s turn"));
    env->setRunAll(false, "");
    settle(card);
    EXPECT_TRUE(card.isRunButtonShown());

    // Held at start-up: disabled with its reason.
    env->setBacktestsHeld(true);
    settle(card);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Preparing bundled starter history\u2026"));
    env->setBacktestsHeld(false);
    // 18 months are not a whole number of years, so the label counts months, where 24 gave "2Y".
    env->setBacktestMonths(18);
    settle(card);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Run 18M Backtest"));
    // The fit layout shortens the label, and the click that follows must start a run with the new
    // period: the recorded list becomes 24, 18.
    card.setFitHeight(700);
    settle(card);
    EXPECT_EQ(card.runButton()->text(), QStringLiteral("Run 18M"));
    QTest::mouseClick(card.runButton(), Qt::LeftButton);
    EXPECT_EQ(model.runs, (std::vector<std::int64_t>{24, 18}));
}

// Counts refreshes in four situations: normal changes, Run All, a card off the viewport and an
// unbound card.
TEST_F(BotCardViewTest, CoalescedRefresh) {
    FakeCardModel model;
    BotCardView card(*env);
    card.bind(&model);
    show(card);

    // Outside Run All: many changes in one turn, one refresh on the next turn.
    const auto before = card.refreshCount();
    // Fifty changes without a turn of the event loop in between must lead to a single refresh,
    // once events are processed.
    for (int i = 0; i < 50; ++i) {
        model.v.backtestProgress = std::to_string(i);
        model.publish();
    }
    EXPECT_EQ(card.refreshCount(), before) << "a change only marks the card";
    QCoreApplication::processEvents();
    EXPECT_EQ(card.refreshCount(), before + 1);

    // During Run All: at most one refresh per 100 ms tick.
    env->setRunAll(true, "X \u00b7 5m");
    QCoreApplication::processEvents();
    // Taken after the events are processed, so the refresh caused by switching Run All on is not
    // counted.
    const auto runStart = card.refreshCount();
    // 1000 steps of 1 ms make one second of fake time, or ten ticks of 100 ms. The bounds of 9 and
    // 11 leave room for where the first and last tick fall.
    for (int i = 0; i < 1000; ++i) {
        model.v.backtestProgressFraction = i / 1000.0;
        model.publish();
        clock.advance(1ms);
        // The event loop turns every 10 ms of fake time, ten times per tick, so the low count
        // comes from the card's own limit and not from a lack of chances to refresh.
        if (i % 10 == 0) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    EXPECT_LE(card.refreshCount() - runStart, 11u);
    EXPECT_GE(card.refreshCount() - runStart, 9u);
    env->setRunAll(false, "");
    QCoreApplication::processEvents();

    // Off the viewport: nothing until it returns.
    card.setOnViewport(false);
    const auto hidden = card.refreshCount();
    // The change is remembered while the card is out of view and leads to exactly one refresh when
    // it comes back.
    model.publish();
    QCoreApplication::processEvents();
    EXPECT_EQ(card.refreshCount(), hidden);
    card.setOnViewport(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(card.refreshCount(), hidden + 1);

    // An unbound card ignores its old engine.
    card.unbind();
    model.publish();
    QCoreApplication::processEvents();
    EXPECT_EQ(card.refreshCount(), hidden + 1);
}

// The first model's coverage lookup is blocked by the gate, the card is bound to another model,
// and then the old answer is let through. It must not replace the new card's badge.
TEST_F(BotCardViewTest, ReboundCardShowsOnlyItsNewValues) {
    FakeCardModel slow("SLOW", "5m");
    slow.v.currentPrice = "1.00";
    slow.v.isCardFolded = true;
    FakeCardModel fresh("MSFT", "5m");
    fresh.v.currentPrice = "420.00";
    BotCardView card(*env);
    card.bind(&slow);  // its coverage waits on the gate
    card.resize(380, 656);
    card.show();
    card.bind(&fresh);
    settle(card);
    release.set_value();  // the stale coverage answer arrives now
    // The fixture's destructor sets the promise again, which would throw on one that is already
    // used.
    release = std::promise<void>();
    settle(card);
    EXPECT_EQ(card.badgeTexts(), (QStringList{"MSFT", "Cached Mar 2025 \u2013 MSFT", "5m"}));
    EXPECT_EQ(card.priceText(), QStringLiteral("$420.00"));
    // The first model was folded, so full opacity shows that its look has not been carried over.
    EXPECT_EQ(card.appearance().opacity, 1);
    // A change in the model the card was bound to before must no longer mark it for a refresh.
    slow.publish();
    QCoreApplication::processEvents();
    EXPECT_FALSE(card.isDirty());
}

// The chart, strips and container keep their drawings in images: a warmed-up card recycled
// from another card, or handed new candles, must paint exactly what a fresh card paints.
TEST_F(BotCardViewTest, RecycledOrChangedCardPaintsLikeAFreshOne) {
    auto levels = std::make_shared<std::vector<quillex::engine::CardChartLevel>>();
    levels->push_back({"a", quillex::engine::CardChartLevel::Kind::entry, 186.5, true, kStart});
    // Differs from the second model in symbol, timeframe, price, candles, levels, summary, hold
    // text and position, so whatever remains from it in a kept image shows up in the comparison.
    // Its candles start a day earlier, 86400 seconds.
    FakeCardModel before("TSLA", "1h");
    before.v.currentPrice = "9.00";
    before.v.latestCandleSticks = candles(80, kStart - 86400);
    before.v.chartLevels = levels;
    before.v.backtestSummary = summary(2);
    before.v.holdSummary = "LONG 2 · avg $186.50";
    before.v.openPositionSide = Side::long_;
    auto shown = [](FakeCardValues& v, int count) {
        v.currentPrice = "187.42";
        v.latestCandleSticks = candles(count);
        v.indicators = {31.5, 18.2, 22.9};
    };
    FakeCardModel after("MSFT", "5m");
    shown(after.v, 60);

    BotCardView recycled(*env);
    recycled.resize(380, recycled.cardHeight());
    recycled.warmUp();
    recycled.bind(&before);
    show(recycled);
    recycled.bind(&after);
    settle(recycled);
    // Builds a fresh card on a copy of the values as they are at the time of the call and compares
    // the two cards pixel by pixel. The name passed in appears in the failure message.
    const auto paintsLikeAFreshCard = [&](const char* what) {
        FakeCardModel same("MSFT", "5m");
        same.v = after.v;
        BotCardView fresh(*env);
        fresh.bind(&same);
        show(fresh);
        // The focus may sit on a different child in each card, and its frame would make the
        // pictures differ.
        for (BotCardView* card : {&recycled, &fresh})  // no focus frame on either
            if (QWidget* focused = card->focusWidget()) focused->clearFocus();
        // Both cards' cache answers come from a pool thread; on a busy machine the fresh
        // card's may land after its settle. A real difference stays.
        waitUntil(
            [&] {
                settle(fresh);
                settle(recycled);
                return recycled.grab().toImage() == fresh.grab().toImage();
            },
            3000);
        EXPECT_EQ(recycled.grab().toImage(), fresh.grab().toImage()) << what;
    };
    paintsLikeAFreshCard("recycled");

    // The series starts at the same time as before, so the first 60 candles are unchanged and ten
    // are added at the end: an image kept from the shorter series would be wrong.
    shown(after.v, 70);
    after.publish();
    settle(recycled);
    paintsLikeAFreshCard("new candles");
}

// Opening a position fades in over 250 ms and folding over 200 ms, while the first look and that
// of a newly bound card appear without a transition.
TEST_F(BotCardViewTest, LookChangesAnimateOnlyOnTheSameCard) {
    FakeCardModel model;
    BotCardView card(*env);
    card.bind(&model);
    show(card);
    EXPECT_EQ(card.lookTransition(), 0ms);  // the first look shows at once

    model.v.openPositionSide = Side::long_;
    model.publish();
    // The refresh is applied directly, as settle() spends real time in which the transition would
    // run on or finish.
    card.flushRefresh();
    EXPECT_EQ(card.lookTransition(), 250ms);
    ASSERT_TRUE(waitUntil([&] { return card.lookTransition() == 0ms; }, 2000));
    // Once the transition is over, the look on screen must equal the one worked out from the
    // card's appearance and palette.
    EXPECT_EQ(card.shownLook(), paintedLook(card.appearance(), card.palette()));

    model.v.isCardFolded = true;
    model.publish();
    card.flushRefresh();
    EXPECT_EQ(card.lookTransition(), 200ms);

    // Recycled for another card mid-transition: that card's look shows at once.
    FakeCardModel other("MSFT", "1h");
    // The folding transition has just begun here. Binding another card must end it, or the new
    // card would start out partly dimmed.
    card.bind(&other);
    card.flushRefresh();
    EXPECT_EQ(card.lookTransition(), 0ms);
    EXPECT_EQ(card.shownLook(), paintedLook(card.appearance(), card.palette()));
    EXPECT_EQ(card.shownLook().dimming, 0);
}

TEST_F(BotCardViewTest, MarkersOutsideRunAllOnly) {
    FakeCardModel model;
    model.v.latestCandleSticks = candles(60);
    const double windowStart = kStart + 300.0 * 20;  // the first of the last 40
    // Four events, two markers: the first lies one candle before the window and is left out, the
    // second lies exactly on its start and counts, the third is a win ten candles later, and the
    // forgone trade gets no marker.
    source.setList({event(1, TradeActivityEvent::Kind::opened, windowStart - 300),
                    event(2, TradeActivityEvent::Kind::opened, windowStart),
                    event(3, TradeActivityEvent::Kind::closed, windowStart + 3000, true),
                    event(4, TradeActivityEvent::Kind::forgone, windowStart + 3300)});
    BotCardView card(*env);
    card.bind(&model);
    show(card);
    // The markers are not there at once, so the card is refreshed again on each pass until both
    // have arrived.
    ASSERT_TRUE(waitUntil([&] {
        card.flushRefresh();
        return card.markers().size() == 2;
    }));
    EXPECT_TRUE(card.showsMarkersChart());
    // Index 1 is the third event, the winning close, since the first event was dropped.
    EXPECT_EQ(card.markers()[1].kind, CardChartMarker::Kind::closedWin);

    env->setRunAll(true, "X \u00b7 5m");
    // Run All refreshes the card by ticks of the fake clock, so time has to move before the chart
    // can drop its markers.
    clock.advance(100ms);
    settle(card);
    EXPECT_FALSE(card.showsMarkersChart());
    EXPECT_TRUE(card.markers().empty());
}

TEST_F(BotCardViewTest, Screenshots) {
    auto levels = std::make_shared<std::vector<quillex::engine::CardChartLevel>>();
    levels->push_back({"a", quillex::engine::CardChartLevel::Kind::entry, 186.5, true, kStart});
    levels->push_back({"a", quillex::engine::CardChartLevel::Kind::takeProfit, 192, true, kStart});
    levels->push_back({"a", quillex::engine::CardChartLevel::Kind::stopLoss, 181, true, kStart});
    // Candles 25, 40 and 50 are among the last 40 of 60, so these events fall within the window
    // the markers chart shows.
    source.setList({event(1, TradeActivityEvent::Kind::opened, kStart + 300.0 * 25),
                    event(2, TradeActivityEvent::Kind::closed, kStart + 300.0 * 40, true),
                    event(3, TradeActivityEvent::Kind::closed, kStart + 300.0 * 50, false)});

    // One picture: its file name, a function that changes the shared base values, and optionally
    // the Run All state with its current job and a fit height.
    struct Shot {
        const char* name;
        std::function<void(FakeCardValues&)> set;
        bool runAll = false;
        std::string label = {};
        std::optional<int> fit = {};
    };
    // The queued and current-job pictures differ in the label: it names another card in the first
    // and this card in the second.
    const Shot shots[] = {
        {"bot-card-idle", [](FakeCardValues&) {}},
        {"bot-card-running",
         [](FakeCardValues& v) {
             v.isBacktestRunning = true;
             v.backtestProgress = "Replaying 4,210 / 9,000 candles";
             v.backtestProgressFraction = 0.47;
         }},
        {"bot-card-failed",
         [](FakeCardValues& v) {
             v.backtestLastError = "Alpaca answered 500: <html>internal error</html>";
         }},
        {"bot-card-finished",
         [](FakeCardValues& v) {
             v.backtestSummary = summary(2);
             v.holdSummary = "LONG 2 · avg $186.50";
             v.deployedSummary = "Deployed: $1,500";
             v.tpTargetSummary = "TP $192.00";
             v.exitDistanceSummary = "TP in 2.4% · SL in 2.9%";
             v.openPositionSide = Side::long_;
         }},
        {"bot-card-queued", [](FakeCardValues&) {}, true, "MSFT \u00b7 5m"},
        {"bot-card-folded",
         [](FakeCardValues& v) {
             v.isCardFolded = true;
             v.holdSummary = "FOLDED · cash $80 below $100/trade";
             v.openPositionSide = Side::long_;
         }},
        {"bot-card-current-job",
         [](FakeCardValues& v) {
             v.isBacktestRunning = true;
             v.backtestProgress = "Replaying 1,000 / 9,000 candles";
             v.backtestProgressFraction = 0.11;
         },
         true, "AAPL \u00b7 5m"},
        {"bot-card-fit-finished",
         [](FakeCardValues& v) {
             v.backtestSummary = summary(3);
             v.holdSummary = "HOLD 1 underwater";
             v.deployedSummary = "Deployed: $500";
         },
         false, "", 760},
        {"bot-card-fit-running",
         [](FakeCardValues& v) {
             v.isBacktestRunning = true;
             v.backtestProgressFraction = 0.3;
         },
         false, "", 600},
    };
    for (const Shot& shot : shots) {
        FakeCardModel model;
        model.v.currentPrice = "187.42";
        model.v.totalRealProfit = 12.5;
        model.v.latestCandleSticks = candles(60);
        model.v.chartLevels = levels;
        model.v.indicators = {31.5, 18.2, 22.9};
        // Runs after the base values are set, so a shot can override any of them.
        shot.set(model.v);
        env->setRunAll(shot.runAll, shot.label);
        // A new card for each shot keeps layout and images of the previous one out of the picture.
        // The fit height comes before show(), which sizes the card from it.
        BotCardView card(*env);
        card.setFitHeight(shot.fit);
        card.bind(&model);
        show(card);
        clock.advance(100ms);
        settle(card);
        saveScreenshot(card, shot.name);
    }
    env->setRunAll(false, "");
}

// A card with no cached history says why its chart is empty, before and after a run, with the
// reason in full as the tooltip when no key can fetch any; "Waiting for candles…" only while
// candles are on their way (a run, or the cache not answered yet). While the first launch
// seeds the cache, only the cards whose windows ship say they wait for it.
TEST_F(BotCardViewTest, AnEmptyCardSaysWhyItHasNoCandles) {
    const QString waiting = QStringLiteral("Waiting for candles\u2026");
    const QString noKey = QStringLiteral("No history cached \u2014 add a market-data key");
    struct Case {
        const char* name;
        const char* symbol;  // NONE: nothing cached; SLOW: the cache has not answered
        bool keyMissing;
        bool running;
        const char* progress;
        const char* lastError;
        QString expected;
        bool help;
        bool held = false;  // the first launch still copies the bundled samples
        const char* granularity = "15m";
    };
    const QString preparing = QStringLiteral("Preparing the bundled sample history\u2026");
    // The cases set five things against each other: what the cache answered, whether a key is
    // stored, whether a run is under way, whether the samples are still being copied, and whether
    // this symbol and timeframe are among them. Running wins over the reasons for an empty chart,
    // and a failed run does not change the reason.
    const Case cases[] = {
        {"before a run, no key", "NONE", true, false, "", nullptr, noKey, true},
        {"after a failed run", "NONE", true, false, "", "No market-data key is stored", noKey,
         true},
        {"with a key", "NONE", false, false, "", nullptr,
         QStringLiteral("No history cached \u2014 a backtest downloads it"), false},
        {"running", "NONE", true, true, "Fetching 2Y history\u2026", nullptr,
         QStringLiteral("Fetching 2Y history\u2026"), false},
        {"running, no progress yet", "NONE", true, true, "", nullptr, waiting, false},
        {"cache not answered", "SLOW", true, false, "", nullptr, waiting, false},
        // Only the cards whose windows ship are waiting for the seeding.
        {"a sample card while the samples are prepared", "TQQQ", true, false, "", nullptr,
         preparing, true, true},
        {"another symbol meanwhile", "TECL", true, false, "", nullptr, noKey, true, true},
        {"a sample symbol at a timeframe that does not ship", "TQQQ", true, false, "", nullptr,
         noKey, true, true, "30m"},
    };
    // Opens the gate and leaves a new promise for the fixture's destructor. The gate itself stays
    // open from then on, so the table can hold just one case that relies on SLOW being unanswered.
    const auto releaseSlowAnswers = [this] {
        release.set_value();
        release = std::promise<void>();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Key and hold state are set before the card is created, so its first refresh already sees
        // them.
        env->setMarketDataKeyMissing(c.keyMissing);
        env->setBacktestsHeld(c.held);
        FakeCardModel model(c.symbol, c.granularity);
        model.v.isBacktestRunning = c.running;
        model.v.backtestProgress = c.progress;
        if (c.lastError) model.v.backtestLastError = std::string(c.lastError);
        BotCardView card(*env);
        card.bind(&model);
        show(card);
        EXPECT_TRUE(card.chartArea()->showsPlaceholder());
        EXPECT_EQ(card.chartArea()->placeholderText(), c.expected);
        // A tooltip is expected exactly in the cases marked as having help.
        EXPECT_EQ(card.chartArea()->toolTip().isEmpty(), !c.help);
        if (std::string(c.symbol) == "SLOW") {
            releaseSlowAnswers();  // the answer lands while the card still exists
            settle(card);
        }
    }

    env->setBacktestsHeld(false);

    // The key arrives: the card no longer asks for one.
    env->setMarketDataKeyMissing(true);
    FakeCardModel model("NONE");
    BotCardView card(*env);
    card.bind(&model);
    show(card);
    EXPECT_EQ(card.chartArea()->placeholderText(), noKey);
    // The same card is repainted in both palettes, and comparing with the application's palette
    // picks the file name.
    for (const QPalette& palette : {QApplication::palette(), quillex::testing::darkTestPalette()}) {
        card.setPalette(palette);
        settle(card);
        saveScreenshot(card, palette == QApplication::palette() ? "bot-card-no-history"
                                                                : "bot-card-no-history-dark");
    }
    // Only the environment changes here, not the model, so the card has to notice this by itself
    // and drop both text and tooltip.
    env->setMarketDataKeyMissing(false);
    settle(card);
    EXPECT_NE(card.chartArea()->placeholderText(), noKey);
    EXPECT_TRUE(card.chartArea()->toolTip().isEmpty());
}

// On a 1366 × 768 laptop the card grid has one 390-px column, its card fitted to the height. A
// card there after a Run All
// draws every text at least at its font role's size: the statistics' figures at the callout
// size beside their caption-sized labels (none shrunk to fit its cell), everything else at no
// less than the smallest role a card uses. Saved in light and dark.
TEST_F(BotCardViewTest, NoTextShrinksBelowItsRoleInALaptopsCardColumn) {
    // The sign of the profit decides whether the close counts as a win, so the two cannot
    // contradict each other.
    auto closed = [](std::uint64_t id, double time, double profit) {
        TradeActivityEvent e = event(id, TradeActivityEvent::Kind::closed, time, profit > 0);
        e.profit = profit;
        return e;
    };
    // Avg win +$172.84, avg loss −$1,272.51, best +$257.77.
    source.setList({event(1, TradeActivityEvent::Kind::opened, kStart + 300.0 * 10),
                    closed(2, kStart + 300.0 * 20, 257.77),
                    event(3, TradeActivityEvent::Kind::opened, kStart + 300.0 * 25),
                    closed(4, kStart + 300.0 * 30, -1272.51),
                    event(5, TradeActivityEvent::Kind::opened, kStart + 300.0 * 35),
                    closed(6, kStart + 300.0 * 45, 87.91)});
    FakeCardModel model;
    model.v.currentPrice = "187.42";
    // The sum of the three closes above: 257.77 - 1272.51 + 87.91 = -926.83. The average win is
    // (257.77 + 87.91) / 2 = 172.84.
    model.v.totalRealProfit = -926.83;
    model.v.latestCandleSticks = candles(60);
    model.v.indicators = {31.5, 18.2, 22.9};
    model.v.backtestSummary = summary(1);
    model.v.holdSummary = "LONG 1 · avg $186.50";
    model.v.deployedSummary = "Deployed: $1,500";
    model.v.tpTargetSummary = "TP $192.00";
    // Longer than the text in the other tests, to put pressure on the strip's width where
    // shrinking would be tempting.
    model.v.exitDistanceSummary = "TP in 2.4% · SL in 2.9% · trailing stop armed at +1.5% gain";
    model.v.openPositionSide = Side::long_;
    env->setRunAll(false, "");

    // Both limits are read from the font roles, so the test follows when a role's size changes.
    const int smallest =
        quillex::widgets::roleFont(quillex::widgets::FontRole::caption2).pixelSize();
    const int figure = quillex::widgets::monospacedDigitFont(
                           quillex::widgets::roleFont(quillex::widgets::FontRole::callout))
                           .pixelSize();
    for (const QPalette& palette : {QApplication::palette(), quillex::testing::darkTestPalette()}) {
        const bool dark = !(palette == QApplication::palette());
        SCOPED_TRACE(dark ? "dark" : "light");
        BotCardView card(*env);
        card.setPalette(palette);
        // The single column fits its card to the viewport's height, the statistics shown.
        card.setFitHeight(CardGridLayout::kMinimumFitHeight);
        card.bind(&model);
        card.resize(390, card.cardHeight());
        card.show();
        settle(card);
        // The statistics arrive later and may be null at first. One loss in them shows that the
        // closes have been counted; the clock is moved on each pass so that ticks can happen.
        ASSERT_TRUE(waitUntil([&] {
            clock.advance(100ms);
            return card.statsPanel()->content() && card.statsPanel()->content()->stats.losses == 1;
        }));
        QStringList values;
        const auto& content = *card.statsPanel()->content();
        // Produces the figures from the panel's own content with the function for its cells, so
        // the painted texts can be matched against them word for word.
        for (const auto& f : cardStatFigures(content.stats, content.needPercent)) values << f.value;
        EXPECT_TRUE(values.contains(QStringLiteral("+$172.84"))) << values.join(' ').toStdString();

        const auto texts = quillex::testing::paintedTexts(card);
        int figuresSeen = 0;
        for (const auto& t : texts) {
            // A text counts as a figure only if it equals one in full. A shortened figure is not
            // recognised here and is caught by the count after the loop.
            const bool isFigure = values.contains(t.text);
            figuresSeen += isFigure;
            EXPECT_GE(t.pixelSize(), isFigure ? figure : smallest)
                << "\"" << t.text.toStdString() << "\" drawn at " << t.pixelSize() << " px";
        }
        EXPECT_EQ(figuresSeen, values.size()) << "every figure drawn whole";
        saveScreenshot(card,
                       dark ? "bot-card-after-run-all-390-dark" : "bot-card-after-run-all-390");
    }
}
