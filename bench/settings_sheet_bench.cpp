// The settings sheet: one draft write applied to a store without observers (target ≤ 50 µs),
// the header's summary line (target ≤ 10 µs), and 100 aggression steps through the slider's
// binding, which must apply 100 times and write nothing to the defaults (counters "applies"
// and "defaults_writes" per run of 100 steps).
//
// The window, offscreen, with a 40-symbol watchlist: opening it until the Trading tab is
// rendered (target ≤ 150 ms, median of 20), one stepper click through write, apply and the
// sheet's sync (≤ 3 ms; "widgets_added" must stay 0), Save with its one defaults write
// (≤ 50 ms) and 60 auto-repeat steps (60 applies, no defaults write).
//
// The Exits and Entry filters cards: one coefficient step and one threshold slider move
// through write, apply and sync (≤ 3 ms each, "widgets_added" 0). The Patterns tab: the first
// switch to it, building 23 cards and 46 strips until rendered (≤ 100 ms, median of 10), later
// switches back and forth (≤ 5 ms), the guide's setState with a changed set (≤ 2 ms), and one
// strip painted (≤ 50 µs; "allocations" counts those of its drawing per paint, target 0).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <memory>

#include "AllocationCounter.h"
#include "OffscreenBenchmarkMain.h"
#include "editors/CapitalSection.h"
#include "editors/DraftBindings.h"
#include "editors/EntryFiltersSection.h"
#include "editors/ExitsSection.h"
#include "editors/PatternCandleStrip.h"
#include "editors/PatternGuideView.h"
#include "editors/PatternSampleCandles.h"
#include "editors/SettingsSheetPresets.h"
#include "editors/SettingsSheetSummary.h"
#include "editors/TradingSettingsDraft.h"
#include "editors/TradingSettingsView.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "session/SymbolListStore.h"
#include "settings/TradingSettingsConstants.h"
#include "settings/TradingSettingsStore.h"
#include "support/fakes/RecordingDefaultsWriter.h"
#include "widgets/Buttons.h"
#include "widgets/LabeledStepper.h"

namespace {

using quillex::editors::TradingSettingsDraft;
using quillex::platform::DefaultsStore;
using quillex::settings::TradingSettingsSnapshot;
using quillex::settings::TradingSettingsStore;

// The stores check that they run on the main thread: mark it before any is made.
struct MainThreadMark {
    MainThreadMark() { quillex::platform::markMainThread(); }
};

struct OpenSheet {
    MainThreadMark mark;
    DefaultsStore defaults{{}};
    quillex::testing::RecordingDefaultsWriter writer{defaults};
    TradingSettingsStore store{writer, defaults};
    DefaultsStore watchlistDefaults{{}};
    quillex::testing::RecordingDefaultsWriter watchlistWriter{watchlistDefaults};
    quillex::session::SymbolListStore symbols{{&watchlistWriter, &watchlistDefaults}};
    TradingSettingsDraft sheet{store, symbols, false};

    OpenSheet() {
        sheet.appear();
        writer.clear();
    }
};

void BM_WriteDraft(benchmark::State& state) {
    OpenSheet s;
    // Alternate two full snapshots so every setting changes on each write.
    const TradingSettingsSnapshot a = quillex::editors::holdBestRunPreset();
    const TradingSettingsSnapshot b = quillex::editors::bracketRunPreset();
    bool flip = false;
    for (auto _ : state) {
        s.sheet.writeDraft(flip ? a : b);
        flip = !flip;
        benchmark::DoNotOptimize(s.store.tradeNotionalUSD());
    }
}
BENCHMARK(BM_WriteDraft)->Unit(benchmark::kMicrosecond);

void BM_SummaryLine(benchmark::State& state) {
    TradingSettingsSnapshot s = quillex::editors::bracketRunPreset();
    s.allowShorts = true;
    s.timeBasedExitEnabled = true;
    s.tradingHoursEnabled = true;
    s.scaleInStepPercent = 25;
    s.entrySpacing = quillex::settings::EntrySpacing::month;
    s.backtestCompoundingAggressionPercent = 80;
    s.holdUntilProfit = state.range(0) != 0;
    s.holdExpiryMonths = 6;
    s.perCardBankrollEnabled = true;
    for (auto _ : state) benchmark::DoNotOptimize(quillex::editors::summaryLine(s));
}
BENCHMARK(BM_SummaryLine)->Arg(0)->Arg(1)->ArgName("hold")->Unit(benchmark::kMicrosecond);

void BM_HundredAggressionSteps(benchmark::State& state) {
    OpenSheet s;
    auto aggression = quillex::editors::compoundingAggressionBinding(s.sheet);
    long long applies = 0;
    QObject::connect(&s.store, &TradingSettingsStore::backtestCompoundingAggressionPercentChanged,
                     [&applies] { ++applies; });
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) aggression.set(50.0 + (i % 11) * 5.0);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["applies"] = static_cast<double>(applies) / runs;
    state.counters["defaults_writes"] = static_cast<double>(s.writer.callCount()) / runs;
}
BENCHMARK(BM_HundredAggressionSteps)->Unit(benchmark::kMicrosecond);

// The application's stores with 40 symbols and starting settings of 100 dollars a trade, so
// that many steps up stay inside the range.
struct WindowStores {
    MainThreadMark mark;
    DefaultsStore defaults{{}};
    quillex::testing::RecordingDefaultsWriter writer{defaults};
    TradingSettingsStore store{writer, defaults};
    DefaultsStore watchlistDefaults{{}};
    quillex::testing::RecordingDefaultsWriter watchlistWriter{watchlistDefaults};
    quillex::session::SymbolListStore symbols{{&watchlistWriter, &watchlistDefaults}};

    WindowStores() {
        symbols.replaceAll(quillex::session::SymbolListStore::defaultWatchlist());
        TradingSettingsSnapshot start = quillex::editors::holdBestRunPreset();
        start.tradeNotionalUSD = 100;
        store.applySnapshot(start);
        writer.clear();
    }
    std::unique_ptr<quillex::editors::TradingSettingsView> open() {
        auto sheet =
            std::make_unique<quillex::editors::TradingSettingsView>(store, symbols, nullptr, false);
        sheet->show();
        benchmark::DoNotOptimize(sheet->grab());  // the first rendered frame
        return sheet;
    }
};

void BM_OpenSheet(benchmark::State& state) {
    WindowStores stores;
    for (auto _ : state) {
        auto sheet = stores.open();
        state.PauseTiming();
        sheet.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenSheet)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);

QToolButton* notionalUp(quillex::editors::TradingSettingsView& sheet) {
    return sheet.capitalSection()->notionalStepper()->incrementButton();
}

void BM_OneEdit(benchmark::State& state) {
    WindowStores stores;
    auto sheet = stores.open();
    QToolButton* up = notionalUp(*sheet);
    QToolButton* down = sheet->capitalSection()->notionalStepper()->decrementButton();
    const auto widgetsBefore = sheet->findChildren<QWidget*>().size();
    bool flip = false;
    for (auto _ : state) {
        (flip ? down : up)->click();
        flip = !flip;
    }
    state.counters["widgets_added"] =
        static_cast<double>(sheet->findChildren<QWidget*>().size() - widgetsBefore);
    state.counters["defaults_writes"] = static_cast<double>(stores.writer.callCount());
}
BENCHMARK(BM_OneEdit)->Unit(benchmark::kMicrosecond);

void BM_Save(benchmark::State& state) {
    WindowStores stores;
    long long writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto sheet = stores.open();
        notionalUp(*sheet)->click();
        stores.writer.clear();
        state.ResumeTiming();
        sheet->saveButton()->click();
        state.PauseTiming();
        writes += static_cast<long long>(stores.writer.callCount());
        sheet.reset();
        state.ResumeTiming();
    }
    state.counters["defaults_writes"] =
        static_cast<double>(writes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SixtyAutoRepeatSteps(benchmark::State& state) {
    WindowStores stores;
    long long applies = 0;
    QObject::connect(&stores.store, &TradingSettingsStore::tradeNotionalUSDChanged,
                     [&applies] { ++applies; });
    long long writes = 0;
    long long stepApplies = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto sheet = stores.open();
        applies = 0;
        stores.writer.clear();
        QToolButton* up = notionalUp(*sheet);
        state.ResumeTiming();
        for (int i = 0; i < 60; ++i) up->click();  // what a held button's repeats do
        state.PauseTiming();
        writes += static_cast<long long>(stores.writer.callCount());
        stepApplies = applies;
        sheet->draft().writeDraft(sheet->draft().savedBaseline());
        sheet.reset();
        state.ResumeTiming();
    }
    state.counters["applies"] = static_cast<double>(stepApplies);  // of the last run
    state.counters["defaults_writes"] = static_cast<double>(writes);
}
BENCHMARK(BM_SixtyAutoRepeatSteps)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExitsCoefficientStep(benchmark::State& state) {
    WindowStores stores;
    auto sheet = stores.open();
    quillex::widgets::LabeledStepper* stepper = sheet->exitsSection()->longStopLossStepper();
    const auto widgetsBefore = sheet->findChildren<QWidget*>().size();
    bool flip = false;
    for (auto _ : state) {
        (flip ? stepper->decrementButton() : stepper->incrementButton())->click();
        flip = !flip;
    }
    state.counters["widgets_added"] =
        static_cast<double>(sheet->findChildren<QWidget*>().size() - widgetsBefore);
}
BENCHMARK(BM_ExitsCoefficientStep)->Unit(benchmark::kMicrosecond);

void BM_EntryThresholdSlide(benchmark::State& state) {
    WindowStores stores;
    auto sheet = stores.open();
    QSlider* slider = sheet->entryFiltersSection()->thresholdSlider(0);
    const auto widgetsBefore = sheet->findChildren<QWidget*>().size();
    int value = 0;
    for (auto _ : state) {
        value = value == 10 ? -10 : value + 1;
        slider->setValue(value);  // what a drag step does
    }
    state.counters["widgets_added"] =
        static_cast<double>(sheet->findChildren<QWidget*>().size() - widgetsBefore);
}
BENCHMARK(BM_EntryThresholdSlide)->Unit(benchmark::kMicrosecond);

void BM_FirstPatternsSwitch(benchmark::State& state) {
    WindowStores stores;
    for (auto _ : state) {
        state.PauseTiming();
        auto sheet = stores.open();
        state.ResumeTiming();
        sheet->selectTab(quillex::editors::TradingSettingsView::Tab::patterns);
        benchmark::DoNotOptimize(sheet->grab());
        state.PauseTiming();
        sheet.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPatternsSwitch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// One switch to the built Patterns tab (the way back is not timed): with Arg 0 the switch and
// its layout, with Arg 1 also the window rendered, as the first switch is measured.
void BM_LaterPatternsSwitch(benchmark::State& state) {
    using Tab = quillex::editors::TradingSettingsView::Tab;
    WindowStores stores;
    auto sheet = stores.open();
    sheet->selectTab(Tab::patterns);
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        sheet->selectTab(Tab::trading);
        QApplication::processEvents();
        state.ResumeTiming();
        sheet->selectTab(Tab::patterns);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (state.range(0)) benchmark::DoNotOptimize(sheet->grab());
    }
}
BENCHMARK(BM_LaterPatternsSwitch)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("with_repaint")
    ->Unit(benchmark::kMillisecond);

void BM_GuideSetState(benchmark::State& state) {
    quillex::editors::PatternGuideView guide(
        false, quillex::settings::proPatternRawValues(), false, [](auto, bool) {}, [](auto) {});
    guide.resize(640, 3400);
    guide.show();
    QApplication::processEvents();
    const std::set<std::int64_t> a = quillex::settings::proPatternRawValues();
    std::set<std::int64_t> b = a;
    b.insert(101);
    b.erase(7);
    bool flip = false;
    for (auto _ : state) {
        // Arg 1 also shows or hides every card's short side.
        guide.setState(state.range(0) ? flip : true, flip ? a : b, false);
        flip = !flip;
    }
}
BENCHMARK(BM_GuideSetState)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("shorts_flipped")
    ->Unit(benchmark::kMicrosecond);

void BM_PaintOneStrip(benchmark::State& state) {
    quillex::editors::PatternCandleStrip strip(
        quillex::editors::patternSampleCandles(quillex::signals::Pattern::twentyOne, false));
    strip.resize(280, strip.sizeHint().height());
    QImage image(strip.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    strip.draw(painter);  // warm up the painter's own buffers
    const long long before = quillex::bench::allocationCount();
    for (auto _ : state) {
        strip.draw(painter);  // what one paint event draws
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["allocations"] =
        static_cast<double>(quillex::bench::allocationCount() - before) /
        static_cast<double>(state.iterations());
}
BENCHMARK(BM_PaintOneStrip)->Unit(benchmark::kMicrosecond);

// The same through a whole paint event (QWidget::render's own set-up included).
void BM_RenderOneStrip(benchmark::State& state) {
    quillex::editors::PatternCandleStrip strip(
        quillex::editors::patternSampleCandles(quillex::signals::Pattern::twentyOne, false));
    strip.resize(280, strip.sizeHint().height());
    QImage image(strip.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    for (auto _ : state) {
        strip.render(&painter);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_RenderOneStrip)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::runOffscreenBenchmarks(argc, argv);
}
