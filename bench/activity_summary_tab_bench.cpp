// The Summary tab: the forgone list over 10^6 events (5 % forgone), time-ordered and shuffled,
// target 100 ms on a worker; the model without the forgone list (and with its 50 rows),
// target 1 ms; applying a model whose values changed to a shown tab, target 10 ms, with the
// number of widgets created (expected 0).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLocale>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "OffscreenBenchmarkMain.h"
#include "activity/SummaryTabBody.h"
#include "activity/SummaryTabModel.h"

using namespace quillex;
using session::SessionActivitySummary;
using session::TradeActivityEvent;

namespace {

// Builds one reproducible trade log, keeps it and a shuffled copy in function-local statics, and
// times three stages of the tab on it. The forgone benchmark scans the raw events. The other two
// start from inputs(), which aggregates the log on its first call and reuses the results, so their
// loops time only model building or widget updating. Fixtures are built on first use, which
// happens before the timed loop.
constexpr std::size_t kEvents = 1'000'000;

// All draws share one generator, so adding, removing or reordering a random() call changes every
// event after it.
std::vector<TradeActivityEvent> makeFixture() {
    std::mt19937_64 random(46);
    const char* timeframes[] = {"1m", "5m", "15m", "1h"};
    std::vector<TradeActivityEvent> events;
    events.reserve(kEvents);
    double time = 1.4e9;
    for (std::size_t i = 0; i < kEvents; ++i) {
        // Steps run from 0 to 89 seconds, so times never go back and the list is already in time
        // order.
        time += static_cast<double>(random() % 90);  // equal times happen
        TradeActivityEvent e;
        e.id = platform::makeUuid();
        e.time = time;
        e.symbol = "SYM" + std::to_string(random() % 40);
        e.granularity = timeframes[random() % 4];
        e.pattern = signals::Pattern::hammer;
        e.side = random() % 3 ? "long" : "short";
        const unsigned roll = random() % 100;
        if (roll < 5) {
            e.kind = TradeActivityEvent::Kind::forgone;
            // Rolls 0 to 3 are capitalLimit and roll 4 is cardBankroll, so forgone events split
            // about four to one.
            e.forgoneReason = roll < 4 ? TradeActivityEvent::ForgoneReason::capitalLimit
                                       : TradeActivityEvent::ForgoneReason::cardBankroll;
        } else if (roll < 50) {
            e.kind = TradeActivityEvent::Kind::opened;
        } else {
            e.kind = TradeActivityEvent::Kind::closed;
            e.isWin = random() % 3 != 0;
            e.profit = e.isWin ? 25.0 : -30.0;
            // The entry is placed an hour earlier without looking for a matching opened event;
            // kinds are drawn independently here.
            e.entryTime = time - 3600;
        }
        events.push_back(std::move(e));
    }
    return events;
}

const std::vector<TradeActivityEvent>& fixture() {
    static const std::vector<TradeActivityEvent> events = makeFixture();
    return events;
}

// Shuffles a copy, so fixture() keeps its time order for the other callers. Both lists then stay
// in memory until exit.
const std::vector<TradeActivityEvent>& shuffledFixture() {
    static const std::vector<TradeActivityEvent> events = [] {
        std::vector<TradeActivityEvent> copy = fixture();
        std::shuffle(copy.begin(), copy.end(), std::mt19937_64(7));
        return copy;
    }();
    return events;
}

void BM_ForgoneEntries(benchmark::State& state) {
    const auto& events = state.range(0) == 1 ? shuffledFixture() : fixture();
    for (auto _ : state) {
        activity::ForgoneEntries entries = activity::forgoneEntries(events);
        benchmark::DoNotOptimize(entries.newest.data());
        // Assigned rather than added up, so it shows one pass: about 50,000 at 5 % of the events.
        state.counters["forgone"] = static_cast<double>(entries.count);
    }
}
BENCHMARK(BM_ForgoneEntries)->Arg(0)->Arg(1)->ArgName("shuffled")->Unit(benchmark::kMillisecond);

// Inputs as the tab reads them on the main thread, with a 10-year monthly compounding run.
activity::SummaryTabInputs inputs(bool withForgone, double unrealized) {
    // These statics are filled on the first call, whatever its arguments; the forgone list is
    // computed even when withForgone is false.
    static const SessionActivitySummary summary(fixture(), 0);
    static const auto timeframes =
        std::make_shared<const std::vector<session::TimeframeActivitySummary>>(
            SessionActivitySummary::perTimeframe(fixture()));
    static const auto sides = std::make_shared<const std::vector<session::SideActivitySummary>>(
        SessionActivitySummary::perSide(fixture()));
    static const auto forgone =
        std::make_shared<const activity::ForgoneEntries>(activity::forgoneEntries(fixture()));
    activity::SummaryTabInputs in;
    // Works on a copy, because the static summary is shared by every call and only the unrealized
    // P/L differs.
    in.summary = summary;
    in.summary.unrealizedPnL = unrealized;
    in.timeframes = timeframes;
    in.sides = sides;
    in.totalOpenPositions = 12;
    in.breakEvenWinRate = 28.57;
    capital::BacktestCompoundingSnapshot compounding;
    // Ten years of twelve months give 120 steps; compoundStepCount is set by hand and has to
    // match.
    compounding.steps.resize(120);
    compounding.compoundStepCount = 120;
    compounding.aggressionPercent = 70;
    compounding.totalCashWithdrawn = 4120.4;
    compounding.totalTaxPaid = 1305;
    in.compounding = std::move(compounding);
    in.pass1 = capital::BacktestPass1Stats{52'000, 29'000, 610.0};
    if (withForgone) {
        in.forgone = forgone;
        in.forgoneCurrent = true;
    }
    return in;
}

void BM_SummaryTabModel(benchmark::State& state) {
    // Built once outside the loop, so aggregating the events is not part of the model's time.
    const activity::SummaryTabInputs in = inputs(state.range(0) == 1, -125.5);
    for (auto _ : state) {
        activity::SummaryTabModel model = activity::summaryTabModel(in);
        benchmark::DoNotOptimize(model.total.data());
    }
}
BENCHMARK(BM_SummaryTabModel)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("forgoneRows")
    ->Unit(benchmark::kMicrosecond);

// Two models with the same rows and other values, applied in turn to a shown tab; the layout
// and paint that follow in the event loop are part of the time.
void BM_ApplyModel(benchmark::State& state) {
    activity::SummaryTabBody body({});
    body.resize(560, 900);
    body.show();
    const activity::SummaryTabModel a = activity::summaryTabModel(inputs(true, -125.5));
    activity::SummaryTabInputs changed = inputs(true, 310.25);
    // Together with the new unrealized P/L these edits change values only; the row lists come from
    // the same statics as in model a.
    changed.summary.netPnL += 1000;
    changed.totalOpenPositions = 13;
    const activity::SummaryTabModel b = activity::summaryTabModel(changed);
    // Applying a and draining the events first puts the creation of the initial widgets before the
    // baseline count.
    body.applyModel(a);
    QApplication::processEvents();
    const auto widgetsBefore = body.findChildren<QWidget*>().size();
    bool flip = false;
    for (auto _ : state) {
        // flip starts false, so the first timed apply is b over a, and each later one also
        // replaces the other model.
        body.applyModel(flip ? a : b);
        QApplication::processEvents();
        flip = !flip;
    }
    // The net change in descendants over the whole loop, not per iteration.
    state.counters["widgets_created"] =
        static_cast<double>(body.findChildren<QWidget*>().size() - widgetsBefore);
}
BENCHMARK(BM_ApplyModel)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A fixed default locale keeps numbers formatted through it, and so their text widths,
    // independent of the machine's regional settings.
    return quillex::bench::runOffscreenBenchmarks(
        argc, argv, [] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
}
