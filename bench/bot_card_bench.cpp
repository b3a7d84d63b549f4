// The watchlist card: a bound card rendered into a QImage (standard and fit layouts), one
// refresh, bind plus first refresh, a Run All storm of 20 cards with engines publishing 5,000
// times a second (refresh rate per card and the main thread's worst stall), the activity
// index over 10^6 events of 160 cards and one card's markers from a 5,000-event slice.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <map>
#include <random>

#include "CardBenchFixtures.h"
#include "MainThreadStallProbe.h"
#include "OffscreenBenchmarkMain.h"
#include "app/cards/BotCardView.h"
#include "app/cards/CardTradeMarkers.h"
#include "platform/DefaultsStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "support/fakes/FakeCardModel.h"
#include "support/fakes/FakeCardStatsSource.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"

using namespace quillex;
using app::BotCardView;
using app::CardEnvironment;
using app::FakeCardModel;
using session::TradeActivityEvent;

namespace {

// Runs real card views on fake models that share one environment, then times the activity index on
// plain event lists. The render, refresh and bind benchmarks force each update with
// flushRefresh(), which leaves scheduling out of the figures; the storm only publishes and lets
// the event loop decide when cards refresh. The shared environment keeps its state between
// benchmarks: events set for BM_CardRender stay in the source, and the storm has to switch Run All
// off again.
constexpr double kStart = bench::kCardStart;

// Member order matters: the writer refers to defaults, settings to both, and env receives pointers
// to settings and source. Destruction runs in reverse, so env goes before what it points to.
struct World {
    platform::DefaultsStore defaults{std::filesystem::path{}};
    quillex::testing::WriteThroughDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settings{writer, defaults};
    app::FakeCardStatsSource source;
    std::unique_ptr<CardEnvironment> env;

    World() {
        CardEnvironment::Services services;
        services.settings = &settings;
        services.activity = &source;
        // Both labels ignore their arguments, so every card shows the same texts whatever its
        // symbol.
        services.coverageLabel = [](const std::string&, const std::string&) {
            return std::optional<std::string>("Cached Mar 2025 \u2013 Feb 2026");
        };
        services.displayName = [](const std::string&) {
            return std::optional<std::string>("Apple Inc.");
        };
        env = std::make_unique<CardEnvironment>(std::move(services));
    }
};

// Created on first use and not deleted, so no destructor runs during static teardown, after the
// application object is gone.
World& world() {
    static World* w = new World;
    return *w;
}

// Ids are unique within a list as long as the caller passes distinct numbers. Fields without a
// parameter, such as profit and pattern, keep their defaults.
TradeActivityEvent event(std::uint64_t id, TradeActivityEvent::Kind kind, double time,
                         std::string symbol, std::string granularity, bool win) {
    TradeActivityEvent e;
    e.id = platform::Uuid{0, id};
    e.kind = kind;
    e.time = time;
    e.symbol = std::move(symbol);
    e.granularity = std::move(granularity);
    e.isWin = win;
    return e;
}

void fillModel(FakeCardModel& model) {
    model.v.currentPrice = "187.42";
    model.v.totalRealProfit = 12.5;
    model.v.latestCandleSticks = bench::cardCandles(126);
    // Needs the candles from the line above: the levels are placed around the last close, and
    // back() requires a non-empty list.
    model.v.chartLevels = bench::cardLevels(model.v.latestCandleSticks->back().close);
    model.v.indicators = {31.5, 18.2, 22.9};
    model.v.holdSummary = "LONG 3 · avg $186.50";
    model.v.deployedSummary = "Deployed: $1,500";
    model.v.tpTargetSummary = "TP $192.00";
    model.v.exitDistanceSummary = "TP in 2.4% · SL in 2.9%";
}

// 20 markers inside the shown window of AAPL 5m.
void setMarkerEvents() {
    std::vector<TradeActivityEvent> events;
    // Skips 86 of the 126 five-minute candles, leaving 40, or 12,000 seconds. The 20 markers are
    // 500 seconds apart and span 9,500 seconds, so they all fit.
    const double window = kStart + 300.0 * 86;
    for (int i = 0; i < 20; ++i) {
        events.push_back(event(std::uint64_t(i), TradeActivityEvent::Kind(i % 2),
                               window + 500.0 * i, "AAPL", "5m", i % 4 == 1));
    }
    world().source.setList(std::move(events));
    // Keeps events flowing for 200 ms, so work that setList() starts and that reports back through
    // the event loop can arrive. A plain sleep would deliver nothing.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 200) QCoreApplication::processEvents();
}

void BM_CardRender(benchmark::State& state) {
    setMarkerEvents();
    FakeCardModel model;
    fillModel(model);
    BotCardView card(*world().env);
    // Has to come before the resize below, which takes its height from cardHeight().
    if (state.range(0) == 1) card.setFitHeight(760);
    card.bind(&model);
    card.resize(380, card.cardHeight());
    card.show();
    QCoreApplication::processEvents();
    card.flushRefresh();
    // Without its markers the card would be cheaper to draw, so the run is reported as an error
    // instead of giving a misleading time.
    if (card.markers().size() != 20) state.SkipWithError("markers missing");
    // Premultiplied ARGB is a format the raster painter draws to directly, without converting each
    // pixel.
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // render() draws over what is there, so each pass starts from a cleared image; the
        // clearing is part of the time.
        image.fill(Qt::transparent);
        card.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
// 0: standard layout, 1: fit layout.
BENCHMARK(BM_CardRender)->Arg(0)->Arg(1)->ArgName("fit")->Unit(benchmark::kMicrosecond);

void BM_CardRefresh(benchmark::State& state) {
    FakeCardModel model;
    fillModel(model);
    model.v.isBacktestRunning = true;
    BotCardView card(*world().env);
    card.bind(&model);
    card.resize(380, card.cardHeight());
    card.show();
    QCoreApplication::processEvents();
    card.flushRefresh();
    int i = 0;
    std::string texts[2] = {"Replaying 1,000 / 9,000 candles", "Replaying 1,025 / 9,000 candles"};
    for (auto _ : state) {
        // Text and fraction both differ from the previous pass, so each refresh has something to
        // update. The fraction runs from 0.00 to 0.99 and starts over.
        model.v.backtestProgress = texts[++i % 2];
        model.v.backtestProgressFraction = (i % 100) / 100.0;
        model.publish();
        // Refreshes at once instead of waiting for the event loop, so any delay used to merge
        // updates is not measured.
        card.flushRefresh();
    }
}
BENCHMARK(BM_CardRefresh)->Unit(benchmark::kMicrosecond);

void BM_CardBindAndFirstRefresh(benchmark::State& state) {
    FakeCardModel a("AAPL", "5m");
    FakeCardModel b("MSFT", "5m");
    fillModel(a);
    fillModel(b);
    b.v.latestCandleSticks = bench::cardCandles(126);
    // Declared after both models, so it is destroyed first and is not left bound to a dead one.
    BotCardView card(*world().env);
    card.resize(380, card.cardHeight());
    card.show();
    int i = 0;
    for (auto _ : state) {
        // Alternates the models, starting with a, so every bind really switches to another one.
        card.bind(++i % 2 ? &a : &b);
        card.flushRefresh();
    }
}
BENCHMARK(BM_CardBindAndFirstRefresh)->Unit(benchmark::kMicrosecond);

// 20 shown cards, Run All running, every engine publishing 5 times a millisecond for 3 s.
void BM_RunAllStorm(benchmark::State& state) {
    constexpr int kCards = 20;
    for (auto _ : state) {
        // Declared before the grid, which owns the cards, so the cards are gone before the models
        // they are bound to.
        std::vector<std::unique_ptr<FakeCardModel>> models;
        QWidget grid;
        auto* layout = new QGridLayout(&grid);
        std::vector<BotCardView*> cards;
        for (int i = 0; i < kCards; ++i) {
            models.push_back(std::make_unique<FakeCardModel>("S" + std::to_string(i), "5m"));
            fillModel(*models.back());
            models.back()->v.isBacktestRunning = true;
            auto* card = new BotCardView(*world().env);
            card->bind(models.back().get());
            // Fills rows of five: card 7 lands in row 1, column 2.
            layout->addWidget(card, i / 5, i % 5);
            cards.push_back(card);
        }
        grid.resize(5 * 380, 4 * 660);
        grid.show();
        QCoreApplication::processEvents();
        world().env->setRunAll(true, "S3 \u00b7 5m");
        std::vector<std::uint64_t> before;
        // Refreshes during setup are left out by subtracting these counts later.
        for (auto* card : cards) before.push_back(card->refreshCount());

        bench::MainThreadStallProbe probe;
        probe.start();
        QElapsedTimer timer;
        timer.start();
        std::int64_t published = 0;
        // The next millisecond still owed. After a 30 ms stall the inner loop makes up for all 30,
        // which is 30 x 20 x 5 = 3,000 publications, so a slow pass does not lower the load.
        std::int64_t nextMs = 0;
        while (timer.elapsed() < 3000) {
            const std::int64_t now = timer.elapsed();
            // Catch up to 5 publications per card per elapsed millisecond.
            while (nextMs <= now) {
                for (auto& model : models) {
                    for (int k = 0; k < 5; ++k) {
                        // The counter runs across all cards, so consecutive publications of a card
                        // carry different fractions.
                        model->v.backtestProgressFraction = double(published % 1000) / 1000;
                        model->v.backtestProgress = "Replaying";
                        model->publish();
                        ++published;
                    }
                }
                ++nextMs;
            }
            // The cards get their chance to refresh here, between batches. Publishing shares this
            // thread, so its cost can show in the stall figures too.
            QCoreApplication::processEvents();
        }
        probe.stop();
        const double seconds = timer.elapsed() / 1000.0;
        // Takes the busiest card rather than an average, so one card refreshing too often is not
        // hidden by the others.
        std::uint64_t worst = 0;
        for (int i = 0; i < kCards; ++i)
            worst = std::max(worst, cards[std::size_t(i)]->refreshCount() - before[std::size_t(i)]);
        state.counters["max_refreshes_per_card_per_s"] = double(worst) / seconds;
        state.counters["publications_per_card_per_s"] = double(published) / kCards / seconds;
        state.counters["worst_stall_ms"] = probe.worstLateness().count() / 1e6;
        state.counters["worst_busy_ms"] = probe.worstBusy().count() / 1e6;
        // The environment outlives this benchmark, so Run All is ended here for those that follow.
        world().env->setRunAll(false, "");
    }
}
// One iteration already lasts over 3 seconds, and the counters are overwritten on each pass rather
// than averaged.
BENCHMARK(BM_RunAllStorm)->Iterations(1)->Unit(benchmark::kMillisecond);

std::shared_ptr<const std::vector<TradeActivityEvent>> manyEvents(std::size_t count, int cards) {
    auto list = std::make_shared<std::vector<TradeActivityEvent>>();
    list->reserve(count);
    std::mt19937 rng(9);
    std::vector<std::string> symbols;
    // Each symbol is combined with four timeframes, so 160 cards need 40 symbols.
    for (int i = 0; i < cards / 4; ++i) symbols.push_back("SYM" + std::to_string(i));
    const char* grans[] = {"3m", "5m", "10m", "15m"};
    for (std::size_t i = 0; i < count; ++i) {
        // Events are one second apart, so the list is in time order and the ids equal the
        // positions.
        list->push_back(event(i, TradeActivityEvent::Kind(rng() % 3), kStart + double(i),
                              symbols[rng() % symbols.size()], grans[rng() % 4], rng() % 2));
    }
    return list;
}

void BM_CardActivityIndex(benchmark::State& state) {
    auto list = manyEvents(1'000'000, 160);
    for (auto _ : state) {
        // The index is released at the end of each pass, so freeing it is included in the time.
        auto index = app::CardActivityIndex::build(list);
        benchmark::DoNotOptimize(index.get());
    }
}
BENCHMARK(BM_CardActivityIndex)->Unit(benchmark::kMillisecond);

// The floor of any index: one read of each event's texts and time.
void BM_ReadEachEventOnce(benchmark::State& state) {
    // The same arguments as in BM_CardActivityIndex, so the two times can be compared directly.
    auto list = manyEvents(1'000'000, 160);
    for (auto _ : state) {
        std::size_t sum = 0;
        for (const TradeActivityEvent& e : *list) {
            sum += e.symbol.size() + std::size_t(e.granularity[0]) + std::size_t(e.time);
        }
        // Using the sum keeps the compiler from dropping the reads.
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadEachEventOnce)->Unit(benchmark::kMillisecond);

void BM_CardMarkersFromSlice(benchmark::State& state) {
    // One card of 5,000 events; the window holds its last 40 candles' worth (a few dozen).
    auto list = std::make_shared<std::vector<TradeActivityEvent>>();
    for (std::size_t i = 0; i < 5000; ++i) {
        list->push_back(event(i, TradeActivityEvent::Kind(i % 3), kStart + 60.0 * double(i), "AAPL",
                              "5m", i % 2));
    }
    auto index = app::CardActivityIndex::build(list);
    // With one event a minute, the tail window starts at event 4,950 and leaves at most 50 events;
    // the other case starts at the first event.
    const double windowStart = state.range(0) ? kStart : kStart + 60.0 * 4950;
    std::vector<app::CardChartMarker> out;
    // Room for one marker per event, so filling the reused vector need not allocate inside the
    // timed loop.
    out.reserve(5000);
    for (auto _ : state) {
        index->markersFor("AAPL", "5m", windowStart, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["markers"] = double(out.size());
}
// 0: the window covers the slice's tail, 1: the whole slice.
BENCHMARK(BM_CardMarkersFromSlice)->Arg(0)->Arg(1)->ArgName("whole")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runOffscreenBenchmarks(argc, argv);
}
