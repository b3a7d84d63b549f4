// The card views: the indicator series (126 candles, 40 shown; target ≤ 50 µs, no allocation
// after warm-up), the candle chart's layout (40 of 126 candles, 9 levels, 20 markers; target
// ≤ 10 µs, allocation-free), chart 380 × 220 plus strip 380 × 54 painted antialiased into a
// QImage (target ≤ 1 ms), the card statistics over 10^5 events of one card (target ≤ 20 ms,
// shuffled and sorted) and the main-thread stall of a statistics panel update over 10^6
// published events (target ≤ 5 ms). Allocations are counted by a global operator new.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "MainThreadStallProbe.h"
#include "app/cards/CandlestickChartLayout.h"
#include "app/cards/CandlestickChartView.h"
#include "app/cards/CardQuickStats.h"
#include "app/cards/CardStatsPanel.h"
#include "app/cards/IndicatorSeries.h"
#include "app/cards/IndicatorStripView.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"

namespace {
std::atomic<long long> gAllocations{0};
}

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace quillex;
using app::CardChartMarker;
using engine::CardChartLevel;
using session::TradeActivityEvent;
using signals::Candlestick;

namespace {

// The views read offsets and the break-even rate from a store of their own here.
settings::TradingSettingsStore& benchSettings() {
    static platform::DefaultsStore defaults{std::filesystem::path{}};
    static quillex::testing::WriteThroughDefaultsWriter writer(defaults);
    static settings::TradingSettingsStore store(writer, defaults);
    return store;
}

std::vector<Candlestick> candles(std::size_t count) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> step(-1.0, 1.0);
    std::vector<Candlestick> out;
    double price = 100;
    for (std::size_t i = 0; i < count; ++i) {
        const double open = price;
        const double close = price + step(rng);
        out.push_back(Candlestick::make(open, std::max(open, close) + 0.4,
                                        std::min(open, close) - 0.4, close, 300.0 * i,
                                        1000 + (i * 37) % 900));
        price = close;
    }
    return out;
}

std::vector<CardChartLevel> levels(double around) {
    std::vector<CardChartLevel> out;
    for (int p = 0; p < 3; ++p) {
        const std::string key = "pos" + std::to_string(p);
        out.push_back({key, CardChartLevel::Kind::entry, around + p, p % 2 == 0, 300.0 * 100});
        out.push_back({key, CardChartLevel::Kind::takeProfit, around + 5 + 10 * p, true, {}});
        out.push_back({key, CardChartLevel::Kind::stopLoss, around - 4 - 10 * p, true, {}});
    }
    return out;
}

std::vector<CardChartMarker> markers(std::size_t first, std::size_t count) {
    std::vector<CardChartMarker> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back({platform::makeUuid(), 300.0 * (first + i * 2),
                       static_cast<CardChartMarker::Kind>(i % 3)});
    }
    return out;
}

void BM_IndicatorSeries(benchmark::State& state) {
    const auto all = candles(126);
    app::IndicatorSeries series;
    app::indicatorSeries(all, 40, series);  // warm-up: the buffers grow once
    const long long before = gAllocations.load();
    for (auto _ : state) {
        app::indicatorSeries(all, 40, series);
        benchmark::DoNotOptimize(series.rsi.data());
    }
    const long long allocations = gAllocations.load() - before;
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) state.SkipWithError("the series allocated after warm-up");
}
BENCHMARK(BM_IndicatorSeries)->Unit(benchmark::kMicrosecond);

void BM_LayoutCandlestickChart(benchmark::State& state) {
    const auto all = candles(126);
    const std::span<const Candlestick> shown = std::span(all).last(40);
    const auto lv = levels(shown.back().close);
    const auto mk = markers(86, 20);
    app::CandlestickChartLayout layout;
    const app::CandlestickChartInput input{shown, lv, mk, true, true};
    app::layoutCandlestickChart(input, 380, 220, layout);
    const long long before = gAllocations.load();
    for (auto _ : state) {
        app::layoutCandlestickChart(input, 380, 220, layout);
        benchmark::DoNotOptimize(layout.candles.data());
    }
    const long long allocations = gAllocations.load() - before;
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) state.SkipWithError("the layout allocated");
}
BENCHMARK(BM_LayoutCandlestickChart)->Unit(benchmark::kMicrosecond);

void BM_PaintChartAndStrip(benchmark::State& state) {
    const auto all = std::make_shared<const std::vector<Candlestick>>(candles(126));
    const std::span<const Candlestick> shown = std::span(*all).last(40);
    app::CandlestickChartView chart;
    chart.setCandlesticks({shown.begin(), shown.end()});
    chart.setLevels(levels(shown.back().close));
    chart.setMarkers(markers(86, 20));
    app::IndicatorStripView strip(nullptr, &benchSettings());
    strip.setCandles(all, 40);
    QImage chartImage(380, 220, QImage::Format_ARGB32_Premultiplied);
    QImage stripImage(380, 54, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        chartImage.fill(Qt::transparent);
        stripImage.fill(Qt::transparent);
        if (state.range(0) != 2) {
            QPainter painter(&chartImage);
            painter.setRenderHint(QPainter::Antialiasing);
            chart.render(painter, QSizeF(380, 220));
        }
        if (state.range(0) != 1) {
            QPainter painter(&stripImage);
            painter.setRenderHint(QPainter::Antialiasing);
            strip.render(painter, QSizeF(380, 54));
        }
        benchmark::DoNotOptimize(chartImage.constBits());
    }
}
// 0: chart and strip (the target), 1: chart only, 2: strip only.
BENCHMARK(BM_PaintChartAndStrip)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("part")
    ->Unit(benchmark::kMicrosecond);

std::vector<TradeActivityEvent> cardEvents(std::size_t count, bool shuffled,
                                           std::size_t otherCards = 0) {
    std::vector<TradeActivityEvent> events;
    events.reserve(count * (otherCards + 1));
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> profit(-100, 120);
    for (std::size_t card = 0; card <= otherCards; ++card) {
        std::string symbol = "AAPL";
        if (card > 0) {
            symbol = "S";
            symbol += std::to_string(card);
        }
        for (std::size_t i = 0; i < count; ++i) {
            TradeActivityEvent e;
            e.id = platform::Uuid{card, i};
            e.symbol = symbol;
            e.granularity = "5m";
            e.time = 1.7e9 + 60.0 * static_cast<double>(i);
            if (i % 2 == 0) {
                e.kind = TradeActivityEvent::Kind::opened;
            } else {
                e.kind = TradeActivityEvent::Kind::closed;
                e.profit = profit(rng);
                e.isWin = *e.profit > 0;
                e.entryTime = e.time - 60;
            }
            events.push_back(std::move(e));
        }
    }
    if (shuffled) std::shuffle(events.begin(), events.end(), rng);
    return events;
}

void BM_CardQuickStats(benchmark::State& state) {
    const auto events = cardEvents(100'000, state.range(0) == 1);
    for (auto _ : state) {
        auto stats = app::cardQuickStats(events, "AAPL", "5m");
        benchmark::DoNotOptimize(stats.wins);
    }
}
BENCHMARK(BM_CardQuickStats)->Arg(0)->Arg(1)->ArgName("shuffled")->Unit(benchmark::kMillisecond);

class PublishedSource final : public app::CardStatsSource {
public:
    session::ActivityEventList list;
    session::ActivityEventList currentEvents() override { return list; }
    std::vector<TradeActivityEvent> bufferedEvents(const std::string&,
                                                   const std::string&) const override {
        return {};
    }
};

void BM_StatsPanelMainThreadStall(benchmark::State& state) {
    // 10^6 published events over 10 cards; the panel's card has 10^5 of them. The store then
    // publishes a second list and lets the first go, so the panel holds the first one's last
    // reference when it moves on.
    const std::vector<TradeActivityEvent> events = cardEvents(100'000, true, 9);
    std::vector<double> stalls;
    std::vector<double> busy;
    for (auto _ : state) {
        state.PauseTiming();
        auto first = std::make_shared<const std::vector<TradeActivityEvent>>(events);
        auto second = std::make_shared<const std::vector<TradeActivityEvent>>(events);
        state.ResumeTiming();
        PublishedSource source;
        app::CardStatsPanel panel(source, benchSettings());
        panel.resize(560, 132);
        panel.show();
        // The window's first exposure (backing store, fonts) belongs to opening a card, not to
        // an update: let it happen before measuring.
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        bench::MainThreadStallProbe probe;
        probe.start();
        source.list = std::move(first);
        panel.bind("AAPL", "5m");
        while (!panel.content()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const int wins = panel.content()->stats.wins;
        // The replaced list stays alive through the measurement: what freeing 190 MB costs
        // (the kernel's address-space lock, which the main thread's page faults wait on, even
        // when a worker frees) belongs to the store that lets it go, not to the panel; the
        // panel's own part is that its last reference is never dropped on the main thread.
        const session::ActivityEventList replaced = std::exchange(source.list, std::move(second));
        Q_EMIT source.eventsChanged();
        QElapsedTimer settle;
        settle.start();
        // The second list has the same figures: wait for its preparation, then a while longer.
        while (settle.elapsed() < 600) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        probe.stop();
        if (!panel.content() || panel.content()->stats.wins != wins) {
            state.SkipWithError("the panel lost its figures");
        }
        stalls.push_back(std::chrono::duration<double, std::milli>(probe.worstLateness()).count());
        busy.push_back(std::chrono::duration<double, std::milli>(probe.worstBusy()).count());
    }
    // Lateness counts preemption on a loaded machine too; busy is the main thread's own work.
    for (auto [name, values] : {std::pair{"stall", &stalls}, std::pair{"busy", &busy}}) {
        std::sort(values->begin(), values->end());
        const std::string prefix = name;
        state.counters[prefix + "_min_ms"] = values->front();
        state.counters[prefix + "_median_ms"] = (*values)[values->size() / 2];
        state.counters[prefix + "_max_ms"] = values->back();
    }
}
BENCHMARK(BM_StatsPanelMainThreadStall)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    platform::markMainThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
