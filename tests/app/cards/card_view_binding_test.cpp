// Card views are recycled by the lazy grid while Run All publishes card state: whatever frame
// is painted, a view shows only data of the card it is bound to. Every paint of a card view or
// of any of its children is checked against values the card itself has published, while many
// cards change and the grid scrolls, in both layouts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QScrollBar>
#include <map>
#include <random>

#include "app/cards/ActivityPanePreference.h"
#include "app/cards/BotCardDetailView.h"
#include "app/cards/BotCardView.h"
#include "app/cards/CandlestickChartView.h"
#include "app/cards/WatchlistCardGrid.h"
#include "platform/DefaultsStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "settings/TradingSettingsStore.h"
#include "support/Screenshot.h"
#include "support/fakes/FakeCardModel.h"
#include "support/fakes/FakeCardStatsSource.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"

using namespace quillex::app;
using namespace std::chrono_literals;

namespace {

const std::vector<std::string> kTimeframes{"3m", "5m", "10m", "15m"};

std::vector<std::string> symbols(int count) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) list.push_back("S" + std::to_string(100 + i));
    return list;
}

// Candles whose prices lie in the card's own band (card index × 10 … + 5), so a chart shows
// whose candles it holds.
quillex::engine::CandleList bandCandles(int card, int step) {
    auto list = std::make_shared<std::vector<quillex::signals::Candlestick>>();
    const double base = 1000 + 10.0 * card;
    for (int i = 0; i < 50; ++i) {
        quillex::signals::Candlestick c;
        c.timestamp = 1'797'422'400 + 300.0 * (i + step);
        c.open = base + 1 + (i % 3);
        c.close = base + 2 + ((i + step) % 3);
        c.high = base + 5;
        c.low = base;
        c.volume = 1000 + 10 * i;
        list->push_back(c);
    }
    return list;
}

// Checks at every paint of a card view or a child of one that what it shows is its card's.
class PaintWatch final : public QObject {
public:
    // The card that published each price text.
    std::map<QString, std::string> priceOwner;
    std::map<std::string, int> cardIndex;
    int paints = 0;
    std::vector<std::string> faults;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        for (QObject* o = watched; o != nullptr; o = o->parent()) {
            if (auto* view = qobject_cast<BotCardView*>(o)) {
                check(*view);
                break;
            }
        }
        return false;
    }

private:
    void fault(const std::string& key, const std::string& what) {
        if (faults.size() < 20) faults.push_back(key + ": " + what);
    }

    void check(const BotCardView& view) {
        if (view.model() == nullptr) return;
        ++paints;
        const std::string key = view.model()->cardKey();
        if (const auto owner = priceOwner.find(view.priceText());
            owner != priceOwner.end() && owner->second != key)
            fault(key, "price " + view.priceText().toStdString() + " of " + owner->second);
        // Progress and error texts carry their card's key in brackets.
        QStringList texts;
        if (view.fitHeight()) {
            texts << view.statusRow().text;
        } else {
            for (const auto& line : view.backtestStrip()->model().lines) texts << line.text;
        }
        for (const QString& text : texts) {
            const auto open = text.indexOf(QLatin1Char('['));
            if (open < 0) continue;
            const auto close = text.indexOf(QLatin1Char(']'), open);
            const QString owner = text.mid(open + 1, close - open - 1);
            if (owner.toStdString() != key) fault(key, "status of " + text.toStdString());
        }
        const auto& candles = view.chartView()->candlesticks();
        const double base = 1000 + 10.0 * cardIndex[key];
        if (view.chartView()->isVisibleTo(&view) && !candles.empty() &&
            (candles.back().close < base || candles.back().close > base + 5))
            fault(key, "chart close " + std::to_string(candles.back().close) + " of another card");
    }
};

class CardViewBindingTest : public ::testing::TestWithParam<bool> {
protected:
    CardViewBindingTest() {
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
        qApp->installEventFilter(&watch);
    }
    ~CardViewBindingTest() override {
        qApp->removeEventFilter(&watch);
        QLocale::setDefault(QLocale::c());
    }

    FakeCardModel& model(const std::string& s, const std::string& g) {
        const std::string key = s + "_" + g;
        auto& slot = models[key];
        if (!slot) {
            slot = std::make_unique<FakeCardModel>(s, g);
            const int index = int(order.size());
            order.push_back(slot.get());
            watch.cardIndex[key] = index;
            setStep(*slot, 0);
        }
        return *slot;
    }

    // The card's values at a step of its replay: all of them its own.
    void setStep(FakeCardModel& m, int step) {
        const std::string key = m.cardKey();
        const int index = watch.cardIndex[key];
        auto& v = m.v;
        v.currentPrice = std::to_string(1000 + 10 * index) + "." + std::to_string(10 + step % 90);
        watch.priceOwner[priceText(v.currentPrice)] = key;
        v.latestCandleSticks = bandCandles(index, step);
        v.isBacktestRunning = step % 7 != 6;
        v.backtestProgress = "Replaying\u2026 " + std::to_string(step % 100) + "% [" + key + "]";
        v.backtestProgressFraction = (step % 100) / 100.0;
        v.backtestLastError.reset();
        if (!v.isBacktestRunning && index % 3 == 0)
            v.backtestLastError = "No cached bars for this ticker [" + key + "]";
        v.holdSummary = index % 2 ? "HOLD 1 long" : "";
        v.totalRealProfit = index;
        v.indicators.rsi = index % 100;
    }

    quillex::platform::FakeClock clock;
    quillex::platform::DefaultsStore defaults{std::filesystem::path{}};
    quillex::testing::WriteThroughDefaultsWriter writer{defaults};
    quillex::settings::TradingSettingsStore settings{writer, defaults};
    FakeCardStatsSource source;
    std::unique_ptr<CardEnvironment> env;
    std::unique_ptr<quillex::runall::BacktestRunAllCoordinator> coordinator;
    ActivityPanePreference preference{defaults};
    std::map<std::string, std::unique_ptr<FakeCardModel>> models;
    std::vector<FakeCardModel*> order;
    PaintWatch watch;
};

TEST_P(CardViewBindingTest, NoViewPaintsAnotherCardsDataWhileRunAllRunsAndTheGridScrolls) {
    const bool singleColumn = GetParam();
    preference.setShowActivity(singleColumn);
    WatchlistCardGrid::Options options;
    options.environment = env.get();
    options.preference = &preference;
    options.models = [this](const std::string& s, const std::string& g) -> CardModel* {
        return &model(s, g);
    };
    WatchlistCardGrid grid(*coordinator, options);
    grid.setGranularities(kTimeframes);
    grid.setSymbols(symbols(40));  // 160 cards
    grid.resize(singleColumn ? QSize(640, 840) : QSize(1280, 840));
    grid.show();
    QCoreApplication::processEvents();

    coordinator->setIsRunning(true);
    env->setRunAll(true, "S100 3m");
    std::mt19937 random(7);
    QScrollBar* bar = grid.verticalScrollBar();
    const int pageStep = std::max(1, bar->pageStep());
    for (int step = 1; step <= 240; ++step) {
        // Cards replay and publish (only models already made: the grid's cards).
        for (int k = 0; k < 12 && !order.empty(); ++k) {
            FakeCardModel& m = *order[random() % order.size()];
            setStep(m, step);
            m.publish();
        }
        // The grid scrolls by a fraction of a page up to several pages, mostly down.
        const int jump = int(random() % 5) - 1;
        const int delta = jump * pageStep / 2 + int(random() % 200);
        bar->setValue(std::clamp(bar->value() + delta, 0, bar->maximum()));
        if (bar->value() == bar->maximum()) bar->setValue(int(random() % (bar->maximum() + 1)));
        QCoreApplication::processEvents();
        if (step % 3 == 0) clock.advance(CardEnvironment::kRunAllTick);  // Run All's tick
        QCoreApplication::processEvents();
    }
    EXPECT_GT(watch.paints, 200) << "the views must actually be painted";
    EXPECT_GT(order.size(), 40u) << "the grid must have bound many cards";
    EXPECT_TRUE(watch.faults.empty()) << ::testing::PrintToString(watch.faults);
    quillex::testing::saveScreenshot(
        grid, singleColumn ? "card-grid-run-all-scrolled-single" : "card-grid-run-all-scrolled");
}

INSTANTIATE_TEST_SUITE_P(Layouts, CardViewBindingTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SingleColumn" : "Grid"; });

class CardViewLayoutSwitchTest : public CardViewBindingTest {};

// A view switched to the other layout shows its card there at once: that layout was last
// filled for the card the view held before, and while Run All runs the next refresh waits for
// its tick (and for a change of the card).
TEST_F(CardViewLayoutSwitchTest, TheLayoutSwitchedToShowsTheBoundCardAtOnce) {
    // The texts of the layout on show that carry their card's key.
    auto keyedTexts = [](const BotCardView& view) {
        QStringList texts;
        if (view.fitHeight()) {
            texts << view.statusRow().text;
        } else {
            for (const auto& line : view.backtestStrip()->model().lines) texts << line.text;
        }
        return texts.join(QLatin1Char('\n')).toStdString();
    };
    const std::optional<int> fit = 640;
    for (const bool toFit : {true, false}) {
        SCOPED_TRACE(toFit ? "to the fit layout" : "to the standard layout");
        const std::string timeframe = toFit ? "3m" : "5m";
        FakeCardModel& before = model("S100", timeframe);
        FakeCardModel& after = model("S101", timeframe);
        const std::optional<int> from = toFit ? std::nullopt : fit;
        const std::optional<int> to = toFit ? fit : std::nullopt;
        BotCardView view(*env);
        view.setOnViewport(true);
        view.setFitHeight(to);
        view.bind(&before);
        view.setFitHeight(from);
        view.bind(&after);
        env->setRunAll(true, "S100 3m");
        view.setFitHeight(to);
        const std::string texts = keyedTexts(view);
        EXPECT_NE(texts.find("[" + after.cardKey() + "]"), std::string::npos) << texts;
        EXPECT_EQ(texts.find("[" + before.cardKey() + "]"), std::string::npos) << texts;
        view.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(watch.faults.empty()) << ::testing::PrintToString(watch.faults);
        env->setRunAll(false, "");
    }
}

}  // namespace
