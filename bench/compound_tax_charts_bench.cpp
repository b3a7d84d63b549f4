// The compounding and year-end tax charts: preparing the chart data of 10^4 steps (target
// 5 ms), and building either content of the view for a 10-year monthly run on the main
// thread, drawn once (target 50 ms).
#include <benchmark/benchmark.h>

#include <QPixmap>
#include <vector>

#include "OffscreenBenchmarkMain.h"
#include "charts/ChartPlot.h"
#include "charts/CompoundTaxChartData.h"
#include "charts/CompoundTaxChartView.h"
#include "platform/DefaultsStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"

using namespace quillex;
using capital::BacktestCompoundingSnapshot;
using settings::BacktestCompoundingPeriod;
using settings::BacktestCompoundTaxMode;

namespace {

constexpr double kStart = 1'262'322'000;  // 1 January 2010, 05:00 UTC

// `steps` period steps `spacingDays` apart from 2010, 75 % reinvested, with a year-end tax
// step at each new calendar year (approximated by 365-day years) and at the end.
BacktestCompoundingSnapshot makeRun(std::size_t steps, double spacingDays, std::int64_t offset) {
    BacktestCompoundingSnapshot s;
    s.period = BacktestCompoundingPeriod::monthly;
    s.taxMode = BacktestCompoundTaxMode::capitalGains;
    s.aggressionPercent = 75;
    // The offset moves the starting cap only. Profits and taxes below do not depend on the cap, so
    // a run made with offset 1 has each cap exactly one dollar above the same step of a run made
    // with 0.
    s.initialCapitalLimitUSD = 25'000 + offset;
    s.initialTradeNotionalUSD = 1'600;
    std::int64_t cap = s.initialCapitalLimitUSD;
    std::int64_t yearNet = 0;
    int lastYear = 0;
    s.steps.reserve(steps + steps / 12 + 1);
    for (std::size_t i = 0; i < steps; ++i) {
        const double time = kStart + static_cast<double>(i) * spacingDays * 86400;
        const int year = static_cast<int>(static_cast<double>(i) * spacingDays / 365.25);
        // The tax for a finished year goes in ahead of the new year's first profit, at the same
        // time value. With 30.44-day spacing, i = 12 is day 365.28, the first to give year 1. The
        // twelve profits before it sum to 9,550, so the tax is 2,196 after integer division and
        // the cap falls from 31,961 to 29,765.
        if (year != lastYear && yearNet > 0) {
            const std::int64_t tax = yearNet * 23 / 100;
            cap -= tax;
            s.steps.push_back({time, cap, cap * 1'600 / 25'000, 0, -tax, tax, 0});
            s.totalTaxPaid += static_cast<double>(tax);
            s.totalAfterTaxReinvested -= static_cast<double>(tax);
            // Cleared before this step's own profit is added, so that profit is taxed with the new
            // year.
            yearNet = 0;
        }
        lastYear = year;
        // A fixed pattern instead of random numbers: each fifth step loses 400, and the others
        // gain 900 to 1,200.
        const std::int64_t profit =
            (i % 5 == 3) ? -400 : 900 + static_cast<std::int64_t>(i % 7) * 50;
        yearNet += profit;
        // Only gains are split; a loss comes off the cap in full. Cash is the remainder, not a
        // second rounded share, so the two parts add up to the profit: 950 gives 712 reinvested
        // and 238 in cash.
        const std::int64_t reinvested = profit > 0 ? profit * 3 / 4 : profit;
        const std::int64_t cash = profit > 0 ? profit - reinvested : 0;
        cap += reinvested;
        // The notional keeps the starting 1,600 to 25,000 ratio. Multiplying first matters,
        // because 1,600 / 25,000 alone is 0 in integers.
        s.steps.push_back({time, cap, cap * 1'600 / 25'000, reinvested, reinvested, 0, cash});
        // With taxes subtracted above and losses added as negatives, this total equals the final
        // cap minus the initial one.
        s.totalAfterTaxReinvested += static_cast<double>(reinvested);
        s.totalCashWithdrawn += static_cast<double>(cash);
    }
    s.finalCapitalLimitUSD = cap;
    s.finalTradeNotionalUSD = cap * 1'600 / 25'000;
    // Tax steps count too: 120 periods at 30.44 days give 129 steps.
    s.compoundStepCount = static_cast<std::int64_t>(s.steps.size());
    return s;
}

void BM_PrepareCompoundTaxChartData(benchmark::State& state) {
    // Built once outside the timed loop. The 10,000 periods span about 41 years, which adds 41 tax
    // steps.
    const charts::OptionalCompoundingSnapshot snapshot = makeRun(10'000, 1.5, 0);
    for (auto _ : state) {
        auto data = charts::prepareCompoundTaxChartData(snapshot);
        benchmark::DoNotOptimize(data.cumulativeCash.data());
    }
    state.counters["steps"] = static_cast<double>(snapshot->steps.size());
}
BENCHMARK(BM_PrepareCompoundTaxChartData)->Unit(benchmark::kMillisecond);

// Each round hands the view a new 10-year monthly run (about 130 steps), lays it out, replots
// its charts and draws it once. Argument 0: the compounding content; 1: the tax content.
void BM_BuildContentTenYearRun(benchmark::State& state) {
    platform::DefaultsStore defaults{{}};
    quillex::testing::WriteThroughDefaultsWriter writer(defaults);
    settings::TradingSettingsStore settings(writer, defaults);
    runall::BacktestRunAllCoordinator::Collaborators collaborators;
    collaborators.settings = &settings;
    collaborators.compounding = [] { return runall::CompoundingReading{}; };
    collaborators.setActivityReason = [](bool, const std::string&) {};
    collaborators.setMergesDeferred = [](bool) {};
    runall::BacktestRunAllCoordinator coordinator(std::move(collaborators));

    const auto mode = state.range(0) == 0 ? charts::CompoundTaxChartMode::compound
                                          : charts::CompoundTaxChartMode::tax;
    // Alternating between two runs that differ by a dollar means no round hands the view the
    // snapshot it already holds.
    const BacktestCompoundingSnapshot runs[2] = {makeRun(120, 30.44, 0), makeRun(120, 30.44, 1)};
    charts::CompoundTaxChartView view(std::nullopt, mode, {&coordinator, &settings, nullptr});
    view.resize(760, 900);
    int round = 0;
    for (auto _ : state) {
        view.setSnapshot(runs[round++ % 2]);
        // The height is read after the snapshot is set, so it is the hint for the content about to
        // be drawn.
        view.resize(760, view.sizeHint().height());
        for (charts::ChartPlot* plot : {view.capChart(), view.notionalChart(), view.taxChart()}) {
            // An immediate refresh draws within the call; a queued one would wait for an event
            // loop that this benchmark does not turn.
            if (plot != nullptr) plot->replot(QCustomPlot::rpImmediateRefresh);
        }
        QPixmap drawn = view.grab();
        benchmark::DoNotOptimize(drawn.cacheKey());
    }
    state.counters["steps"] = static_cast<double>(runs[0].steps.size());
}
BENCHMARK(BM_BuildContentTenYearRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::runOffscreenBenchmarks(argc, argv);
}
