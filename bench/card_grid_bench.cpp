// The watchlist card grid: 160 cards (40 symbols × 4 timeframes, fake models with 126 candles
// and levels) scrolled top to bottom in 60 steps, multi-column at 1280 × 840 and single-column
// (each step: scroll, bind, card refreshes, viewport rendered into a QImage; realised card
// views against (visible rows + 2) × columns; models made), a fake Run All moving its current
// card every 50 ms with the grid following (the main thread's worst stall), and the detail
// sheet opened with 17 pattern blocks (3 positions and 12 outcomes each) and handed an
// unchanged report.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "CardBenchFixtures.h"
#include "MainThreadStallProbe.h"
#include "OffscreenBenchmarkMain.h"
#include "app/cards/ActivityPanePreference.h"
#include "app/cards/BotCardDetailView.h"
#include "app/cards/BotCardView.h"
#include "app/cards/WatchlistCardGrid.h"
#include "platform/DefaultsStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "support/fakes/FakeCardModel.h"
#include "support/fakes/FakeCardStatsSource.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"

using namespace quillex;
using app::FakeCardModel;
using app::WatchlistCardGrid;

namespace {

constexpr double kStart = bench::kCardStart;
// The follow benchmark picks an entry with card / 40 for card numbers 0 to 159, so the list must
// keep at least four entries.
const std::vector<std::string> kTimeframes{"1h", "15m", "5m", "3m"};

// Owns what the grids and sheets borrow through raw pointers and references. Members are built in
// declaration order, so defaults comes before the writer and the settings store, which are
// constructed from it, and the constructor body can then hand settings and source to the
// environment and coordinator.
struct World {
    platform::DefaultsStore defaults{std::filesystem::path{}};
    quillex::testing::WriteThroughDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settings{writer, defaults};
    app::FakeCardStatsSource source;
    std::unique_ptr<app::CardEnvironment> env;
    std::unique_ptr<runall::BacktestRunAllCoordinator> coordinator;
    app::ActivityPanePreference preference{defaults};
    std::vector<std::string> symbols;
    std::map<std::string, std::unique_ptr<FakeCardModel>> models;

    World() {
        app::CardEnvironment::Services services;
        services.settings = &settings;
        services.activity = &source;
        env = std::make_unique<app::CardEnvironment>(std::move(services));
        runall::BacktestRunAllCoordinator::Collaborators c;
        c.settings = &settings;
        // The remaining collaborators are stubs that do nothing or return a default reading, so
        // the coordinator can be driven by its setters alone.
        c.compounding = [] { return runall::CompoundingReading{}; };
        c.setActivityReason = [](bool, const std::string&) {};
        c.setMergesDeferred = [](bool) {};
        coordinator = std::make_unique<runall::BacktestRunAllCoordinator>(std::move(c));
        for (int i = 0; i < 40; ++i) symbols.push_back("S" + std::to_string(i));
    }

    // Builds, fills and shows a grid, then lets pending events run before returning it. The grid
    // works on models owned by this World, so an earlier grid must be destroyed before the next
    // call, which clears them; the benchmarks reset theirs at the end of the iteration.
    std::unique_ptr<WatchlistCardGrid> makeGrid(bool singleColumn, QSize size) {
        models.clear();
        preference.setShowActivity(singleColumn);
        app::WatchlistCardGridOptions options;
        options.environment = env.get();
        options.preference = &preference;
        // The grid calls this when it wants a model, so the size of the map afterwards tells how
        // many were made. World keeps ownership and the grid gets a plain pointer.
        options.models = [this](const std::string& s, const std::string& g) -> app::CardModel* {
            auto& slot = models[s + "_" + g];
            slot = std::make_unique<FakeCardModel>(s, g);
            slot->v.currentPrice = "187.42";
            // The map entry already exists at this point, so the first model gets seed 1, the
            // second 2, and so on: the candles depend on the order in which models are made.
            slot->v.latestCandleSticks = bench::cardCandles(126, unsigned(models.size()));
            slot->v.chartLevels = bench::cardLevels(slot->v.latestCandleSticks->back().close);
            slot->v.indicators = {31.5, 18.2, 22.9};
            return slot.get();
        };
        auto grid = std::make_unique<WatchlistCardGrid>(*coordinator, options);
        grid->setGranularities(kTimeframes);
        grid->setSymbols(symbols);
        grid->resize(size);
        grid->show();
        QCoreApplication::processEvents();
        return grid;
    }
};

// Made on first use, inside a benchmark, and shared by the benchmarks that follow, so state
// changed on it must be put back. It is never deleted, so its members' destructors do not run at
// process exit.
World& world() {
    static World* w = new World;
    return *w;
}

// Delivers the events already posted, such as layout requests, then handles what is pending in the
// event loop, so that work caused by a change falls inside the step being timed.
void drain() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// 0: multi-column at 1280 × 840; 1: single-column at 640 × 840 (beside the pane).
void BM_GridScroll(benchmark::State& state) {
    const bool single = state.range(0) == 1;
    for (auto _ : state) {
        auto grid = world().makeGrid(single, single ? QSize(640, 840) : QSize(1280, 840));
        // The pool fills on idle turns after the first layout.
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 300) drain();
        QImage image(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);  // the target's memory is touched before the first step
        auto* bar = grid->verticalScrollBar();
        const int maximum = bar->maximum();
        std::vector<double> steps;
        int realised = 0;
        std::set<std::string> near;
        for (int k = 0; k < 60; ++k) {
            QElapsedTimer timer;
            timer.start();
            // Step 0 gives 0 and step 59 gives exactly the maximum; with a maximum of 5900, step
            // 30 gives 3000. The product is formed in 64 bits so that a tall grid cannot overflow
            // it.
            bar->setValue(int(std::int64_t(maximum) * k / 59));
            drain();
            // Painting into the image happens at once, so its cost belongs to this step rather
            // than to a later paint event.
            grid->viewport()->render(&image);
            steps.push_back(timer.nsecsElapsed() / 1e6);
            // The timer has been read by now, so this bookkeeping stays out of the step times.
            realised = std::max(realised, grid->realisedCardCount());
            for (const auto& [key, model] : world().models)
                if (grid->cardView(key)) near.insert(key);
        }
        std::sort(steps.begin(), steps.end());
        // The row count below rounds height / pitch up and adds one for a row cut at the edge.
        // With a height of 840 and a pitch of 200 that is (840 + 199) / 200 = 5, plus 1 = 6.
        const auto& layout = grid->gridLayout();
        // Rows that can meet the viewport at once.
        const int visibleRows =
            (grid->viewport()->height() + layout.rowPitch - 1) / layout.rowPitch + 1;
        state.counters["worst_step_ms"] = steps.back();
        // With 60 sorted steps this is index 30, the upper of the two middle values.
        state.counters["median_step_ms"] = steps[steps.size() / 2];
        state.counters["max_realised_views"] = realised;
        // Two spare rows are allowed beyond the visible ones: 6 visible rows in 4 columns give (6
        // + 2) × 4 = 32. The limit is reported beside the realised count for comparison; exceeding
        // it does not fail the run.
        state.counters["view_limit"] = (visibleRows + 2) * layout.columns;
        state.counters["models_made"] = double(world().models.size());
        state.counters["cards_bound_at_some_step"] = double(near.size());
        state.counters["cards"] = double(layout.cards.size());
        // The grid goes before the next makeGrid call clears the models it points to.
        grid.reset();
        drain();
    }
}
BENCHMARK(BM_GridScroll)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("single")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A fake Run All moving its current card every 50 ms for 3 s with the grid following.
void BM_FollowStall(benchmark::State& state) {
    for (auto _ : state) {
        auto grid = world().makeGrid(false, QSize(1280, 840));
        drain();
        auto& coordinator = *world().coordinator;
        coordinator.setIsRunning(true);
        world().env->setRunAll(true, "S0 \u00b7 1h");
        int scrolls = 0;
        // The lambda holds scrolls by reference, which is sound because the grid is destroyed
        // below while scrolls is still in scope.
        QObject::connect(grid.get(), &WatchlistCardGrid::followScrolled,
                         [&](const QString&, bool) { ++scrolls; });
        int job = 0;
        QTimer jobs;
        // Qt's default coarse timers may drift by about 5% of the interval, which would blur the
        // 50 ms pace.
        jobs.setTimerType(Qt::PreciseTimer);
        QObject::connect(&jobs, &QTimer::timeout, [&] {
            // Jobs walk the cards out of order, as parallel jobs finish.
            const int card = (job * 37) % 160;
            ++job;
            // The key has the same symbol_timeframe form as the model map. Since 37 and 160 share
            // no factor, no card repeats within 160 jobs. Job 3 gives card 111, which is symbol 31
            // and timeframe 2: S31_5m.
            coordinator.setCurrentCardID(world().symbols[std::size_t(card % 40)] + "_" +
                                         kTimeframes[std::size_t(card / 40)]);
        });
        bench::MainThreadStallProbe probe;
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        // The probe starts before the first job and stops before the timer does, so all the moves
        // made in the loop fall within its watch.
        probe.start();
        jobs.start(50);
        loop.exec();
        probe.stop();
        jobs.stop();
        // The coordinator and environment outlive this benchmark, so the run is ended on both; a
        // later grid would otherwise start with a run in progress.
        coordinator.setCurrentCardID("");
        coordinator.setIsRunning(false);
        world().env->setRunAll(false, "");
        state.counters["worst_stall_ms"] = probe.worstLateness().count() / 1e6;
        // Busy time is the main thread's own work, while lateness also contains time in which a
        // loaded machine kept the thread waiting.
        state.counters["worst_busy_ms"] = probe.worstBusy().count() / 1e6;
        state.counters["jobs"] = job;
        state.counters["follow_scrolls"] = scrolls;
        state.counters["max_realised_views"] = grid->realisedCardCount();
        grid.reset();
        drain();
    }
}
BENCHMARK(BM_FollowStall)->Iterations(1)->Unit(benchmark::kMillisecond);

engine::BotCardDetailReport bigReport() {
    engine::BotCardDetailReport r;
    r.symbol = "AAPL";
    r.granularity = "5m";
    r.currentPrice = 187.42;
    r.tradingMode = "Shares \u00b7 hold until profit";
    r.sessionPL = 120.5;
    r.indicators = {31.5, 18.2, 22.9};
    r.holdSummary = "LONG 3 \u00b7 avg $186.50";
    r.tpTargetSummary = "TP $192.00";
    r.exitDistanceSummary = "TP in 2.4% \u00b7 SL in 2.9%";
    r.totalTrades = 1234;
    // Must agree with the loops below: 17 sections × 3 positions = 51.
    r.openPositionCount = 51;
    for (int i = 0; i < 17; ++i) {
        engine::PatternDetailSection s;
        s.id = i;
        s.symbol = "AAPL";
        s.granularity = "5m";
        // Sections 0 to 5 get numbers 101 to 106, and sections 6 to 16 get 11 to 21, so the
        // numbers stay distinct.
        s.patternNumber = i < 6 ? 101 + i : 5 + i;
        s.totalTrades = 40 + i;
        s.winRate = 55.5;
        s.lastTradeTime = kStart + i * 3600;
        for (int p = 0; p < 3; ++p) {
            engine::OpenPositionDetail d;
            d.side = p % 2 ? "SHORT" : "LONG";
            d.entry = 187 + p;
            d.takeProfit = 190 + p;
            d.stopLoss = 180 + p;
            d.quantity = 10;
            d.notional = 1870;
            // Gives −1, 0 and 1, so a section shows a loss, a flat position and a gain.
            d.unrealizedPnL = p - 1.0;
            d.exitDistanceLabel = "1.2% to TP";
            d.progressToTP = 0.3 * p;
            s.openPositions.push_back(d);
        }
        for (int o = 0; o < 12; ++o)
            s.recentOutcomes.push_back("WIN +$" + std::to_string(o) + ".10 \u00b7 held 35m");
        s.liveDetailText = "Waiting for the next signal";
        r.patternSections.push_back(std::move(s));
    }
    return r;
}

// Times a sheet from construction through its first events to a complete rendering. The report is
// built once outside the loop, and the manual time leaves out the teardown.
void BM_SheetOpen(benchmark::State& state) {
    const auto report = bigReport();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto sheet = std::make_unique<app::BotCardDetailView>(report, nullptr, &world().settings);
        sheet->show();
        QCoreApplication::processEvents();
        QImage image(sheet->size(), QImage::Format_ARGB32_Premultiplied);
        sheet->render(&image);
        // The library expects seconds here, hence the division of nanoseconds by 1e9.
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        state.PauseTiming();
        sheet.reset();
        // Clears events left by the closed sheet, so that they are not charged to the next
        // opening.
        drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SheetOpen)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_SheetUnchangedReport(benchmark::State& state) {
    const auto report = bigReport();
    app::BotCardDetailView sheet(report, nullptr, &world().settings);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sheet.setReport(report));
    }
    // Shows whether equal reports are recognised: a count that grows with the iterations would
    // mean the content is rebuilt for them.
    state.counters["builds"] = sheet.contentBuilds();
}
BENCHMARK(BM_SheetUnchangedReport)->Unit(benchmark::kMicrosecond);

}  // namespace

// Widgets need a QApplication before they are made, so the shared offscreen runner takes the place
// of the library's usual main.
int main(int argc, char** argv) {
    return bench::runOffscreenBenchmarks(argc, argv);
}
