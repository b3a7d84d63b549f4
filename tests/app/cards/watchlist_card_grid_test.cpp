// The watchlist card grid over fake card models and a real coordinator driven by hand: the
// filter through the field, the no-match line and the error banner, both layouts, the lazy
// band, follow mode (new keys, repeats, user scrolls, the jump button, run starts, filter
// changes), one card per single-column gesture, and the detail sheet the grid owns.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <map>

#include "app/cards/ActivityPanePreference.h"
#include "app/cards/BotCardDetailView.h"
#include "app/cards/BotCardView.h"
#include "app/cards/CardAppearance.h"
#include "app/cards/CardsActivitySplitView.h"
#include "app/cards/WatchlistCardGrid.h"
#include "platform/DefaultsStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "support/PaletteSwitch.h"
#include "support/Screenshot.h"
#include "support/TextContrast.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeCardModel.h"
#include "support/fakes/FakeCardStatsSource.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"
#include "widgets/Buttons.h"

using namespace quillex::app;
using namespace std::chrono_literals;
using quillex::testing::saveScreenshot;
using quillex::widgets::Theme;

namespace {

quillex::engine::CandleList candles(int count) {
    auto list = std::make_shared<std::vector<quillex::signals::Candlestick>>();
    double price = 187;
    for (int i = 0; i < count; ++i) {
        quillex::signals::Candlestick c;
        c.timestamp = 1'797'422'400 + 300.0 * i;
        c.open = price;
        price += (i * 7 % 5) - 1.9;
        c.close = price;
        c.high = std::max(c.open, c.close) + 0.6;
        c.low = std::min(c.open, c.close) - 0.5;
        c.volume = 1000 + (i * 37 % 11) * 200;
        list->push_back(c);
    }
    return list;
}

const std::vector<std::string> kSymbols{"SPY", "QQQ", "AAPL", "SPYG", "MSFT", "NVDA"};
const std::vector<std::string> kTimeframes{"1h", "15m", "5m"};

class GridTest : public ::testing::Test {
protected:
    GridTest() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        CardEnvironment::Services services;
        services.clock = &clock;
        services.settings = &settings;
        services.activity = &source;
        env = std::make_unique<CardEnvironment>(std::move(services));
        quillex::runall::BacktestRunAllCoordinator::Collaborators c;
        c.settings = &settings;
        c.compounding = [] { return quillex::runall::CompoundingReading{}; };
        c.setActivityReason = [](bool, const std::string&) {};
        c.setMergesDeferred = [](bool) {};
        coordinator = std::make_unique<quillex::runall::BacktestRunAllCoordinator>(std::move(c));
    }
    ~GridTest() override { QLocale::setDefault(QLocale::c()); }

    std::unique_ptr<WatchlistCardGrid> makeGrid(bool singleColumn, QSize size = {1280, 840}) {
        preference.setShowActivity(singleColumn);
        WatchlistCardGrid::Options options;
        options.environment = env.get();
        options.preference = &preference;
        options.models = [this](const std::string& s, const std::string& g) -> CardModel* {
            auto& slot = models[s + "_" + g];
            if (!slot) {
                slot = std::make_unique<FakeCardModel>(s, g);
                slot->v.latestCandleSticks = candles(60);
                slot->v.currentPrice = "187.25";
            }
            return slot.get();
        };
        auto grid = std::make_unique<WatchlistCardGrid>(*coordinator, options);
        grid->setGranularities(kTimeframes);
        grid->setSymbols(kSymbols);
        grid->resize(size);
        grid->show();
        QCoreApplication::processEvents();
        return grid;
    }

    // Lets waiting card refreshes and posted follow scrolls run, and ends the animation.
    void settle(WatchlistCardGrid& grid) {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            clock.advance(100ms);
        }
        grid.finishScrollAnimation();
        QCoreApplication::processEvents();
    }

    void wheel(WatchlistCardGrid& grid, int delta) {
        const QPointF at(100, 100);
        QWheelEvent event(at, grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(grid.viewport(), &event);
    }

    void startRun() { coordinator->setIsRunning(true); }
    void job(const std::string& key) { coordinator->setCurrentCardID(key); }

    quillex::platform::FakeClock clock;
    quillex::platform::DefaultsStore defaults{std::filesystem::path{}};
    quillex::testing::WriteThroughDefaultsWriter writer{defaults};
    quillex::settings::TradingSettingsStore settings{writer, defaults};
    FakeCardStatsSource source;
    std::unique_ptr<CardEnvironment> env;
    std::unique_ptr<quillex::runall::BacktestRunAllCoordinator> coordinator;
    ActivityPanePreference preference{defaults};
    std::map<std::string, std::unique_ptr<FakeCardModel>> models;
};

TEST_F(GridTest, FilterThroughTheField) {
    auto grid = makeGrid(false);
    struct Case {
        const char* typed;
        std::vector<std::string> shown;
        const char* count;
    };
    const std::vector<std::string> spy{"SPY", "SPYG"};
    const std::vector<std::string> both{"SPY", "QQQ", "SPYG"};
    for (const Case& c :
         {Case{"spy", spy, "2/6"}, Case{" , ", kSymbols, "6/6"}, Case{"SPY QQQ", both, "3/6"},
          Case{"SPY,QQQ", both, "3/6"}, Case{"SPY;QQQ", {}, "0/6"}, Case{"   ", kSymbols, "6/6"},
          Case{"", kSymbols, ""}}) {
        SCOPED_TRACE(c.typed);
        grid->filterField()->setText(c.typed);
        EXPECT_EQ(grid->shownSymbols(), c.shown);
        EXPECT_EQ(grid->filterCountText(), c.count);
        EXPECT_EQ(grid->clearFilterButton()->isVisibleTo(grid.get()), *c.typed != 0);
        EXPECT_EQ(grid->filterField()->width(), *c.typed != 0 ? 120 : 96);
    }
    // Every SPY card in every timeframe.
    grid->filterField()->setText("spy");
    EXPECT_EQ(grid->gridLayout().cards.size(), 6u);
    EXPECT_EQ(grid->headerTexts(),
              (QStringList{"1h / 60m timeframe", "15m timeframe", "5m timeframe"}));
    EXPECT_EQ(grid->noMatchText(), "");
    settle(*grid);
    saveScreenshot(*grid, "card-grid-filtered");

    grid->filterField()->setText("SPY;QQQ");
    EXPECT_TRUE(grid->headerTexts().isEmpty());
    EXPECT_TRUE(grid->gridLayout().cards.empty());
    EXPECT_EQ(grid->noMatchText(), "No tickers match \u201cSPY;QQQ\u201d");
    EXPECT_EQ(grid->boundCardCount(), 0);
    saveScreenshot(*grid, "card-grid-no-match");

    // The clear button empties the text; Esc empties it and drops the focus.
    grid->clearFilterButton()->click();
    EXPECT_EQ(grid->filterField()->text(), "");
    grid->filterField()->setText("aapl");
    grid->filterField()->setFocus();
    QTest::keyClick(grid->filterField(), Qt::Key_Escape);
    EXPECT_EQ(grid->filterField()->text(), "");
    EXPECT_FALSE(grid->filterField()->hasFocus());
}

// The filter's placeholder (on the bar's own fill: the field has none) and its texts read
// under the light, GTK dark and KDE dark desktop palettes, typed text too.
TEST_F(GridTest, FilterReadsUnderEachDesktopPalette) {
    const QPalette before = QApplication::palette();
    for (const auto& desktop : quillex::testing::desktopTestPalettes()) {
        SCOPED_TRACE(desktop.name);
        QApplication::setPalette(desktop.palette);
        auto grid = makeGrid(false);
        settle(*grid);
        QWidget* bar = grid->filterField()->parentWidget();
        for (const char* typed : {"", "sp"}) {
            grid->filterField()->setText(typed);
            settle(*grid);
            EXPECT_EQ(quillex::testing::lowContrastTexts(*grid, {}, bar),
                      std::vector<std::string>{})
                << typed;
        }
    }
    QApplication::setPalette(before);
}

// A desktop turning dark while the app runs: each card (its held position's lines, its loss)
// shows every label in the colour a card opened in the dark appearance has, the ticker
// filter's count and clear button read on its capsule, and tooltips turn dark too.
TEST_F(GridTest, ALiveSwitchToDarkRecoloursTheCardsAndTheFilter) {
    for (const std::string& symbol : kSymbols) {
        for (const std::string& granularity : kTimeframes) {
            auto model = std::make_unique<FakeCardModel>(symbol, granularity);
            model->v.latestCandleSticks = candles(60);
            model->v.currentPrice = "187.25";
            model->v.totalRealProfit = -120.5;
            model->v.holdSummary = "HOLD ×1";
            model->v.deployedSummary = "Deployed: $1,641";
            model->v.tpTargetSummary = "TP target ~$190.10";
            model->v.openPositionSide = quillex::engine::BotStarter::OpenPositionSide::long_;
            models[symbol + "_" + granularity] = std::move(model);
        }
    }
    auto grid = makeGrid(false);
    grid->filterField()->setText("spy");
    // A card fitted to a short window too: its held position is one line, "HOLD ×1 · …".
    auto fittedCard = [&] {
        auto card = std::make_unique<BotCardView>(*env);
        card->setFitHeight(CardGridLayout::kMinimumFitHeight);
        card->bind(models["SPY_1h"].get());
        card->resize(380, card->cardHeight());
        card->show();
        return card;
    };
    auto fitted = fittedCard();
    settle(*grid);
    ASSERT_EQ(grid->filterCountText(), "2/6");

    const QPalette dark = quillex::testing::darkTestPalette();
    quillex::testing::ApplicationPaletteSwitch toDark(dark);
    settle(*grid);
    BotCardView* switched = grid->cardView("SPY_1h");
    ASSERT_TRUE(switched);
    BotCardView opened(*env);
    opened.bind(models["SPY_1h"].get());
    opened.resize(switched->size());
    opened.show();
    auto openedFitted = fittedCard();
    settle(*grid);
    auto labelColours = [](BotCardView& card) {
        card.flushRefresh();
        std::vector<std::string> out;
        for (const QLabel* label : card.findChildren<QLabel*>())
            out.push_back(label->text().toStdString() + " in " +
                          label->palette().color(QPalette::WindowText).name().toStdString());
        return out;
    };
    EXPECT_EQ(labelColours(*switched), labelColours(opened));
    EXPECT_EQ(labelColours(*fitted), labelColours(*openedFitted));
    saveScreenshot(*fitted, "card-fitted-after-live-switch-dark");

    const QColor window = Theme::windowBackground(dark);
    EXPECT_EQ(quillex::testing::lowContrastLabels(*grid->filterBar(), window),
              std::vector<std::string>{});
    const QImage clear = grid->clearFilterButton()->icon().pixmap(QSize(14, 14)).toImage();
    EXPECT_GE(quillex::testing::strongestContrast(clear, clear.rect(), window), 3.0);
    EXPECT_TRUE(quillex::testing::toolTipsMatch(dark));
    saveScreenshot(*grid, "card-grid-after-live-switch-dark");
}

// The text roles are fitted to every look a card can take before a run asks for them (off the
// main thread), and again after the desktop's palette changes.
TEST_F(GridTest, CardLooksAreFittedAheadInEachPalette) {
    auto surfacesFitted = [](const QPalette& palette) {
        const std::vector<QColor> surfaces = quillex::app::cardTextSurfaces(palette);
        return std::all_of(surfaces.begin(), surfaces.end(),
                           [](const QColor& s) { return Theme::hasFittedRoles(s); });
    };
    // Bases no other test uses, so nothing else fits them first.
    QPalette first = QApplication::palette();
    first.setColor(QPalette::Base, QColor(0xfd, 0xfb, 0xf2));
    QPalette second = quillex::testing::darkTestPalette();
    second.setColor(QPalette::Base, QColor(0x1c, 0x22, 0x27));
    ASSERT_FALSE(surfacesFitted(first));
    ASSERT_FALSE(surfacesFitted(second));
    quillex::testing::ApplicationPaletteSwitch opened(first);
    auto grid = makeGrid(false);
    EXPECT_TRUE(quillex::testing::waitUntil([&] { return surfacesFitted(first); }));
    quillex::testing::ApplicationPaletteSwitch switched(second);
    EXPECT_TRUE(quillex::testing::waitUntil([&] { return surfacesFitted(second); }));
}

TEST_F(GridTest, MultiColumnLayoutAndTheLazyBand) {
    auto grid = makeGrid(false);
    settle(*grid);
    const auto& layout = grid->gridLayout();
    EXPECT_EQ(layout.columns, 3);
    EXPECT_EQ(layout.headers.size(), 3u);
    // Visible: the first section's header and two rows; one more row below (the next
    // section's first) is bound. At most three rows can meet the viewport at once.
    const int visibleRows = 3;
    EXPECT_LE(grid->realisedCardCount(), (visibleRows + 2) * 3);
    EXPECT_EQ(grid->boundCardCount(), 9);
    EXPECT_EQ(grid->modelCount(), 9u) << "models only for cards near the viewport";
    ASSERT_TRUE(grid->cardView("SPY_1h"));
    EXPECT_EQ(grid->cardView("SPY_1h")->geometry(), grid->cardRect("SPY_1h"));
    EXPECT_EQ(grid->cardView("SPY_1h")->height(), BotCardView::kStandardHeight);
    EXPECT_FALSE(grid->cardView("SPY_1h")->fitHeight());
    EXPECT_TRUE(grid->cardView("SPY_15m"));
    EXPECT_EQ(grid->cardView("SPY_5m"), nullptr);
    saveScreenshot(*grid, "card-grid-multi-column");

    // Scrolled to the end: the first cards are recycled, the pool does not grow.
    const int made = grid->realisedCardCount();
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    settle(*grid);
    EXPECT_EQ(grid->cardView("SPY_1h"), nullptr);
    ASSERT_TRUE(grid->cardView("NVDA_5m"));
    EXPECT_EQ(grid->cardView("NVDA_5m")->model()->cardKey(), "NVDA_5m");
    EXPECT_LE(grid->realisedCardCount(), std::max(made, (visibleRows + 2) * 3));
    EXPECT_FALSE(grid->followState().isPaused()) << "programmatic scrolls never pause";

    // Widths: one column on a narrow grid, centred.
    grid->resize(500, 840);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->gridLayout().columns, 1);
}

TEST_F(GridTest, SingleColumnCardsAndOneCardPerGesture) {
    auto grid = makeGrid(true, {600, 840});
    settle(*grid);
    const auto& layout = grid->gridLayout();
    EXPECT_TRUE(grid->headerTexts().isEmpty());
    const int fit = grid->viewport()->height() - 8;
    ASSERT_GE(fit, 600);
    EXPECT_EQ(layout.fitHeight, fit);
    ASSERT_TRUE(grid->cardView("SPY_1h"));
    EXPECT_EQ(grid->cardView("SPY_1h")->fitHeight(), fit);
    EXPECT_EQ(grid->cardView("SPY_1h")->height(), fit);
    EXPECT_LE(grid->realisedCardCount(), 4);
    saveScreenshot(*grid, "card-grid-single-column");

    // Three wheel events in one gesture: one card, and the user scroll pauses follow mode.
    wheel(*grid, -120);
    wheel(*grid, -120);
    wheel(*grid, -120);
    grid->finishScrollAnimation();
    EXPECT_EQ(grid->verticalScrollBar()->value(), grid->cardRect("QQQ_1h").top());
    EXPECT_TRUE(grid->followState().isPaused());
    // After 150 ms of quiet the next wheel is a new gesture.
    clock.advance(151ms);
    wheel(*grid, -40);
    grid->finishScrollAnimation();
    EXPECT_EQ(grid->verticalScrollBar()->value(), grid->cardRect("AAPL_1h").top());
    clock.advance(200ms);
    wheel(*grid, 120);
    grid->finishScrollAnimation();
    EXPECT_EQ(grid->verticalScrollBar()->value(), grid->cardRect("QQQ_1h").top());
    // Page keys move one card too.
    grid->setFocus();
    QTest::keyClick(grid.get(), Qt::Key_PageDown);
    grid->finishScrollAnimation();
    EXPECT_EQ(grid->verticalScrollBar()->value(), grid->cardRect("AAPL_1h").top());

    // The pane's preference switches the layout.
    preference.setShowActivity(false);
    EXPECT_EQ(grid->headerTexts().size(), 3);
    EXPECT_FALSE(grid->gridLayout().fitHeight);
}

TEST_F(GridTest, FollowModeWithTheCoordinator) {
    auto grid = makeGrid(false);
    settle(*grid);
    QSignalSpy scrolls(grid.get(), &WatchlistCardGrid::followScrolled);

    // A single-card run: no active card, no scroll.
    job("NVDA_5m");
    settle(*grid);
    EXPECT_EQ(scrolls.count(), 0);
    job("");

    startRun();
    job("MSFT_15m");
    EXPECT_EQ(scrolls.count(), 0) << "follow scrolls wait for the next turn";
    settle(*grid);
    ASSERT_EQ(scrolls.count(), 1);
    EXPECT_EQ(scrolls[0][0].toString(), "MSFT_15m");
    EXPECT_TRUE(scrolls[0][1].toBool());
    const QRect msft = grid->cardRect("MSFT_15m");
    EXPECT_EQ(grid->verticalScrollBar()->value(),
              msft.center().y() - grid->viewport()->height() / 2);
    ASSERT_TRUE(grid->cardView("MSFT_15m"));
    EXPECT_FALSE(grid->followState().isPaused());

    // A repeat does not scroll; a new key does.
    job("MSFT_15m");
    settle(*grid);
    EXPECT_EQ(scrolls.count(), 1);
    job("SPY_5m");
    settle(*grid);
    EXPECT_EQ(scrolls.count(), 2);

    // A wheel on the multi-column grid is the user's: paused, the jump button names the job.
    wheel(*grid, 120);
    EXPECT_TRUE(grid->followState().isPaused());
    EXPECT_TRUE(grid->isJumpButtonShown());
    EXPECT_EQ(grid->jumpLabelText(), "SPY \u00b7 5m");
    job("AAPL_1h");
    settle(*grid);
    EXPECT_EQ(scrolls.count(), 2);
    EXPECT_EQ(grid->jumpLabelText(), "AAPL \u00b7 1h / 60m");
    saveScreenshot(*grid, "card-grid-jump-button");

    // The jump resumes and scrolls to the active card.
    grid->jumpButton()->click();
    EXPECT_FALSE(grid->followState().isPaused());
    EXPECT_FALSE(grid->isJumpButtonShown());
    settle(*grid);
    ASSERT_EQ(scrolls.count(), 3);
    EXPECT_EQ(scrolls[2][0].toString(), "AAPL_1h");
    EXPECT_EQ(grid->followState().lastScrolledCardID(), "AAPL_1h");

    // Dragging the bar pauses too; the run's end removes the button, the key clears.
    grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_TRUE(grid->followState().isPaused());
    EXPECT_TRUE(grid->isJumpButtonShown());
    job("");
    coordinator->setIsRunning(false);
    EXPECT_FALSE(grid->isJumpButtonShown());
    EXPECT_EQ(grid->followState().lastScrolledCardID(), "");
    EXPECT_TRUE(grid->followState().isPaused()) << "the state outlives the run";

    // The next run starts following again.
    startRun();
    EXPECT_FALSE(grid->followState().isPaused());
    job("AAPL_1h");
    settle(*grid);
    EXPECT_EQ(scrolls.count(), 4);

    // A filter scrolls at once, unanimated, to the first filtered card, and pauses.
    grid->filterField()->setText("ms");
    ASSERT_EQ(scrolls.count(), 5);
    EXPECT_EQ(scrolls[4][0].toString(), "MSFT_1h");
    EXPECT_FALSE(scrolls[4][1].toBool());
    EXPECT_TRUE(grid->followState().isPaused());
    // Clearing it brings back the first card of the first timeframe.
    grid->filterField()->clear();
    ASSERT_EQ(scrolls.count(), 6);
    EXPECT_EQ(scrolls[5][0].toString(), "SPY_1h");
    EXPECT_EQ(grid->verticalScrollBar()->value(), grid->cardRect("SPY_1h").top());
}

// Pressing Run on a card whose neighbour's Run button is out of view: the grid stays where
// the user left it (the pressed card's top included) and the focus stays on the pressed
// button, in both layouts and at the default and the minimum window sizes.
TEST_F(GridTest, PressingRunKeepsTheCardInPlaceAndTheFocus) {
    struct Case {
        const char* name;
        bool singleColumn;
        QSize size;
        const char* key;
        int scrolledBy;
    };
    for (const Case& c : {Case{"multi-1280", false, {1280, 840}, "AAPL_1h", 40},
                          Case{"multi-1100", false, {1100, 720}, "QQQ_1h", 40},
                          Case{"single-1280", true, {600, 840}, "SPY_1h", 60},
                          Case{"single-1100", true, {500, 720}, "QQQ_1h", 0}}) {
        SCOPED_TRACE(c.name);
        auto grid = makeGrid(c.singleColumn, c.size);
        QApplication::setActiveWindow(grid.get());
        settle(*grid);
        const int start = grid->cardRect(c.key).top() - (c.singleColumn ? 0 : 20) + c.scrolledBy;
        grid->verticalScrollBar()->setValue(start);
        settle(*grid);
        BotCardView* card = grid->cardView(c.key);
        ASSERT_TRUE(card);
        auto* run = card->runButton();
        ASSERT_TRUE(run->isVisible());
        const int topInView = card->mapTo(grid->viewport(), QPoint(0, 0)).y();
        run->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), run);

        auto& model = *models.at(c.key);
        const std::size_t runs = model.runs.size();
        QTest::keyClick(run, Qt::Key_Space);
        ASSERT_EQ(model.runs.size(), runs + 1);
        // The engine starts: the card shows its progress.
        model.v.isBacktestRunning = true;
        model.v.backtestProgress = "Checking cache\u2026";
        model.v.backtestProgressFraction = 0.04;
        model.publish();
        settle(*grid);

        EXPECT_EQ(grid->verticalScrollBar()->value(), start);
        ASSERT_EQ(grid->cardView(c.key), card);
        EXPECT_EQ(card->mapTo(grid->viewport(), QPoint(0, 0)).y(), topInView);
        EXPECT_EQ(QApplication::focusWidget(), run);
        EXPECT_TRUE(run->isUnavailable());
        saveScreenshot(*grid, QStringLiteral("card-grid-run-pressed-") + c.name);

        // The run ends: the same button is available again under the focus.
        model.v.isBacktestRunning = false;
        model.publish();
        settle(*grid);
        EXPECT_EQ(QApplication::focusWidget(), run);
        EXPECT_FALSE(run->isUnavailable());
        EXPECT_EQ(grid->verticalScrollBar()->value(), start);
    }
}

// The filter and the jump button sit in a strip below the viewport: wherever the grid is
// scrolled, no card is under them, and the last card ends above them.
TEST_F(GridTest, TheFilterNeverCoversACard) {
    for (const bool single : {false, true}) {
        for (const QSize size : {QSize(1280, 840), QSize(1100, 720), QSize(426, 700)}) {
            SCOPED_TRACE(std::to_string(single) + " " + std::to_string(size.width()));
            auto grid = makeGrid(single, size);
            startRun();
            job("MSFT_5m");
            wheel(*grid, -120);  // paused: the jump button shows beside the filter
            settle(*grid);
            ASSERT_TRUE(grid->isJumpButtonShown());
            const QRect viewport = grid->viewport()->geometry();
            EXPECT_GE(grid->filterBar()->geometry().top(), viewport.bottom() + 1);
            EXPECT_LE(grid->filterBar()->geometry().bottom(), grid->rect().bottom());
            EXPECT_GE(grid->jumpButton()->geometry().top(), viewport.bottom() + 1);
            EXPECT_LE(grid->jumpButton()->geometry().bottom(), grid->rect().bottom());
            auto* bar = grid->verticalScrollBar();
            for (const int value : {0, bar->maximum() / 2, bar->maximum()}) {
                bar->setValue(value);
                settle(*grid);
                for (const auto& key : {"SPY_1h", "NVDA_5m", "MSFT_15m", "AAPL_5m"}) {
                    const BotCardView* card = grid->cardView(key);
                    if (!card) continue;
                    const QRect shown(card->mapTo(grid.get(), QPoint(0, 0)), card->size());
                    EXPECT_FALSE(
                        shown.intersected(viewport).intersects(grid->filterBar()->geometry()))
                        << key;
                }
            }
            // At the end the last card's bottom is in view.
            const QRect last = grid->cardRect("NVDA_5m");
            EXPECT_LE(last.bottom() - bar->value(), grid->viewport()->height());
            if (single && size.height() == 840)
                saveScreenshot(*grid, "card-grid-filter-strip-single");
            if (!single && size.height() == 840) saveScreenshot(*grid, "card-grid-filter-strip");
            coordinator->setIsRunning(false);
        }
    }
}

TEST_F(GridTest, ErrorBannerWhileRunning) {
    auto grid = makeGrid(false);
    coordinator->setLastCardError("AAPL 5m: <b>no candles</b> for the window");
    EXPECT_EQ(grid->bannerText(), "") << "only while Run All runs";
    startRun();
    EXPECT_EQ(grid->bannerText(), "AAPL 5m: <b>no candles</b> for the window");
    EXPECT_FALSE(grid->gridLayout().banner.isNull());
    EXPECT_GT(grid->gridLayout().headers[0].top(), grid->gridLayout().banner.bottom());
    settle(*grid);
    saveScreenshot(*grid, "card-grid-error-banner");
    coordinator->setIsRunning(false);
    EXPECT_TRUE(grid->gridLayout().banner.isNull());
}

TEST_F(GridTest, DetailSheetSurvivesRecyclingAndFollowsTheEngine) {
    QWidget window;
    window.resize(1280, 840);
    auto grid = makeGrid(false);
    grid->setParent(&window);
    grid->setGeometry(window.rect());
    window.show();
    settle(*grid);
    auto& model = *models.at("SPY_1h");
    model.v.report.symbol = "SPY";
    model.v.report.granularity = "1h";
    model.v.report.tradingMode = "first";
    ASSERT_TRUE(grid->cardView("SPY_1h"));
    Q_EMIT grid->cardView("SPY_1h")->detailsRequested("SPY_1h");
    QPointer<BotCardDetailView> sheet = grid->detailSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->report().tradingMode, "first");
    // A second request raises the open sheet.
    grid->openDetails("QQQ_1h");
    EXPECT_EQ(grid->detailSheet(), sheet.data());

    // Follow mode scrolls the card away: its view is recycled, the sheet stays and follows.
    startRun();
    job("NVDA_5m");
    settle(*grid);
    EXPECT_EQ(grid->cardView("SPY_1h"), nullptr);
    ASSERT_TRUE(sheet);
    const int builds = sheet->contentBuilds();
    const int reports = model.reports;
    model.v.report.tradingMode = "second";
    model.publish();
    clock.advance(200ms);
    grid->flushSheetRefresh();
    EXPECT_EQ(sheet->report().tradingMode, "second");
    EXPECT_EQ(sheet->contentBuilds(), builds + 1);
    // Unchanged: asked again, nothing rebuilt.
    model.publish();
    clock.advance(200ms);
    grid->flushSheetRefresh();
    EXPECT_GT(model.reports, reports + 1);
    EXPECT_EQ(sheet->contentBuilds(), builds + 1);

    sheet->doneButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(grid->detailSheet(), nullptr);
    // Later changes ask nothing.
    const int after = model.reports;
    model.publish();
    clock.advance(200ms);
    EXPECT_EQ(model.reports, after);
    grid->setParent(nullptr);
}

TEST_F(GridTest, InTheSplitBesideThePane) {
    auto grid = makeGrid(true);
    auto* raw = grid.release();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* split = new CardsActivitySplitView(
        false, true, raw, nullptr, &preference, [](bool, bool, QWidget* parent) -> QWidget* {
            auto* pane = new QLabel("Trading Activity", parent);
            pane->setAlignment(Qt::AlignCenter);
            return pane;
        });
    column->addWidget(split);
    window.resize(1280, 840);
    window.show();
    QCoreApplication::processEvents();
    settle(*raw);
    EXPECT_EQ(raw->width(), 426);
    EXPECT_TRUE(raw->isSingleColumn());
    EXPECT_EQ(raw->gridLayout().cardWidth, 426 - 20 - raw->verticalScrollBar()->width());
    saveScreenshot(window, "card-grid-in-split");
    // Hiding the pane gives the cards the width and the multi-column layout.
    preference.setShowActivity(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(raw->width(), 1280);
    EXPECT_FALSE(raw->isSingleColumn());
    EXPECT_EQ(raw->gridLayout().columns, 3);
}

}  // namespace
