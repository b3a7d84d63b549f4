// The settings sheet: one draft write applied to a store without observers (target ≤ 50 µs),
// the header's summary line (target ≤ 10 µs), and 100 aggression steps through the slider's
// binding, which must apply 100 times and write nothing to the defaults (counters "applies"
// and "defaults_writes" per run of 100 steps).
#include <benchmark/benchmark.h>

#include "editors/DraftBindings.h"
#include "editors/SettingsSheetPresets.h"
#include "editors/SettingsSheetSummary.h"
#include "editors/TradingSettingsDraft.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "session/SymbolListStore.h"
#include "settings/TradingSettingsStore.h"
#include "support/fakes/RecordingDefaultsWriter.h"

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

}  // namespace
