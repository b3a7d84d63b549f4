// Each card face describes one backtest: the statistics panel and the result line come from the
// card's last backtest, through a real Run All, a card's own run after it (which replaces the
// activity log's list with its own events) and a Run All cancelled with the previous run
// restored. The cards are real engines over the test's stores.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

#include "app/cards/BotCardView.h"
#include "app/cards/CardStatsPanel.h"
#include "app/cards/CardStatsSource.h"
#include "session/TradingStats.h"
#include "support/RunAllRunFixture.h"
#include "support/Screenshot.h"

namespace quillex::app {
namespace {

using runall::testing::RunAllRunFixture;

class CardFaceRuns : public RunAllRunFixture {
protected:
    CardFaceRuns() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        CardEnvironment::Services s;
        s.clock = &clock;
        s.settings = &settingsStore;
        s.activity = &source;
        env = std::make_unique<CardEnvironment>(std::move(s));
    }
    ~CardFaceRuns() override { QLocale::setDefault(QLocale::c()); }

    struct Face {
        std::unique_ptr<session::TradingStats> stats;
        std::unique_ptr<EngineCardModel> model;
        std::unique_ptr<BotCardView> view;
    };

    // A card view in the fit layout (with its statistics panel) over the card's engine.
    Face& face(const std::string& symbol, const std::string& granularity) {
        Face& f = faces[symbol + "_" + granularity];
        if (!f.view) {
            f.stats = std::make_unique<session::TradingStats>(symbol, granularity, defaults);
            f.model = std::make_unique<EngineCardModel>(
                registry->botStarterFor(symbol, granularity), *f.stats);
            f.view = std::make_unique<BotCardView>(*env);
            f.view->setFitHeight(640);
            f.view->resize(400, 640);
            f.view->bind(f.model.get());
            f.view->show();
        }
        return f;
    }

    // What the panel counts and what the result line's summary says, once the panel's
    // preparation for the card's current state has landed.
    static std::string mismatch(const Face& f) {
        const auto& summary = f.model->backtestSummary();
        const auto& content = f.view->statsPanel()->content();
        const std::int64_t trades = summary ? summary->totalTrades : 0;
        const std::int64_t wins = summary ? summary->wins : 0;
        const std::int64_t panelTrades = content ? content->stats.wins + content->stats.losses : -1;
        const std::int64_t panelWins = content ? content->stats.wins : -1;
        if (panelTrades == trades && panelWins == wins) return {};
        return f.model->cardKey() + ": result line " + std::to_string(trades) + " trades, " +
               std::to_string(wins) + " wins; panel " + std::to_string(panelTrades) + " trades, " +
               std::to_string(panelWins) + " wins";
    }

    // Waits until every face agrees with itself; the faces that never do.
    std::vector<std::string> facesThatMixRuns() {
        std::vector<std::string> faults;
        quillex::testing::waitUntil(
            [&] {
                clock.advance(std::chrono::milliseconds(200));  // the panels' preparation wait
                QCoreApplication::processEvents();
                faults.clear();
                for (auto& [key, f] : faces) {
                    f.view->flushRefresh();
                    if (auto m = mismatch(f); !m.empty()) faults.push_back(m);
                }
                return faults.empty();
            },
            5000);
        return faults;
    }

    void runCard(const std::string& symbol, const std::string& granularity) {
        bool done = false;
        registry->botStarterFor(symbol, granularity).runCardBacktest(3, [&](const auto&) {
            done = true;
        });
        ASSERT_TRUE(quillex::testing::waitUntil([&] { return done; }, 60000));
        QCoreApplication::processEvents();
    }

    StoreCardStatsSource source{activity};
    std::unique_ptr<CardEnvironment> env;
    std::map<std::string, Face> faces;
};

TEST_F(CardFaceRuns, PanelAndResultLineComeFromTheCardsLastBacktest) {
    const std::vector<std::string> symbols{"AAA", "BBB", "CCC", "DDD"};
    serveSymbols(symbols);
    for (const auto& s : symbols)
        for (const char* g : {"5m", "15m"}) face(s, g);
    coordinator->start(symbols, 3);
    ASSERT_TRUE(waitForEnd());
    QCoreApplication::processEvents();
    int traded = 0;
    for (auto& [key, f] : faces)
        traded += f.model->backtestSummary() && f.model->backtestSummary()->totalTrades > 0;
    ASSERT_GE(traded, 4) << "the generated histories must trade";
    EXPECT_EQ(facesThatMixRuns(), std::vector<std::string>{}) << "after Run All";

    // A card's own run with other settings (shorts off): its face shows the new backtest, the
    // other cards keep their Run All figures whole.
    auto s = runall::testing::runSettings();
    s.allowShorts = false;
    settingsStore.applySnapshot(s);
    runCard("AAA", "5m");
    EXPECT_EQ(facesThatMixRuns(), std::vector<std::string>{}) << "after a card run";
    const Face& other = faces.at("BBB_5m");
    ASSERT_TRUE(other.model->backtestSummary());
    EXPECT_GT(other.model->backtestSummary()->totalTrades, 0);
    EXPECT_NE(other.view->statsPanel()->bodyText(), "No trades yet on this card.");
    quillex::testing::saveScreenshot(*other.view, "card-face-after-another-cards-run");
    quillex::testing::saveScreenshot(*faces.at("AAA_5m").view, "card-face-after-its-own-run");

    // A Run All cancelled after its first booked job puts the previous state back: the card run
    // on AAA 5m, the first Run All on the others.
    provider->hold = true;
    const std::size_t base = provider->requests().size();
    coordinator->start(symbols, 3);
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return provider->requests().size() > base; }));
    provider->answer(provider->requests()[base]);
    ASSERT_TRUE(quillex::testing::waitUntil([&] {
        return coordinator->completedCount() >= 1 && provider->requests().size() > base + 1;
    }));
    coordinator->requestCancel();
    provider->answer(provider->requests()[base + 1]);
    ASSERT_TRUE(waitForEnd());
    QCoreApplication::processEvents();
    EXPECT_EQ(facesThatMixRuns(), std::vector<std::string>{}) << "after a cancelled Run All";
}

// A card whose results could not be recorded failed like any other: its face says so, in the
// fit layout's status row as in the standard layout's strip, not that it never ran.
TEST_F(CardFaceRuns, ACardThatFailedWhileItsResultsWereRecordedSaysSo) {
    failCard(CardFault::booking, "BBB", "15m");
    const std::vector<std::string> symbols{"AAA", "BBB"};
    serveSymbols(symbols);
    Face& fit = face("BBB", "15m");
    BotCardView standard(*env);
    standard.bind(fit.model.get());
    standard.show();
    coordinator->start(symbols, 3);
    ASSERT_TRUE(waitForEnd());
    failCard(CardFault::none, "BBB", "15m");
    QCoreApplication::processEvents();
    fit.view->flushRefresh();
    standard.flushRefresh();
    const QString reason = QStringLiteral("Recording the results failed: injected booking fault");
    EXPECT_EQ(fit.view->statusRow().state, BacktestState::failed);
    EXPECT_EQ(fit.view->statusRow().text, QStringLiteral("Backtest failed \u2014 ") + reason);
    const StripModel& strip = standard.backtestStrip()->model();
    ASSERT_EQ(strip.lines.size(), 2u);
    EXPECT_EQ(strip.lines[0].text, QStringLiteral("Backtest failed"));
    EXPECT_EQ(strip.lines[1].text, reason);
    quillex::testing::saveScreenshot(*fit.view, "card-face-booking-failed");

    // The next run that books the card clears it.
    coordinator->start(symbols, 3);
    ASSERT_TRUE(waitForEnd());
    QCoreApplication::processEvents();
    fit.view->flushRefresh();
    EXPECT_EQ(fit.view->statusRow().state, BacktestState::finished);
}

}  // namespace
}  // namespace quillex::app
