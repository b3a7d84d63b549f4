// The Symbols and Timeline tabs: their models over 10^6 events of 160 cards (about 40 %
// closes, 5 % forgone), target 100 ms each on a worker; and applying a model on the main
// thread, target 20 ms: 226 symbol bars with their table, and a timeline of 2,400 dots with 24
// hour bars. Applying alternates two models so every apply changes what is drawn; the time
// includes the queued replots and the repaint of a 900 px high scroll area, as in the pane.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "OffscreenBenchmarkMain.h"
#include "activity/SymbolsTabBody.h"
#include "activity/TimelineTabBody.h"

using namespace quillex;
using session::TradeActivityEvent;

namespace {

// Covers the two halves of each tab separately: preparing a model from a million shared events,
// and handing a small prepared model to a live widget. The apply benchmarks don't use the big log;
// symbolsModel() and timelineModel() make their own events, and settle() drains the event loop
// after each apply. They report manual time taken around apply, settle and repaint, so each
// iteration must call SetIterationTime.
constexpr std::size_t kEvents = 1'000'000;

session::ActivityEventList makeFixture() {
    std::mt19937_64 random(2025);
    const char* timeframes[] = {"3m", "5m", "10m", "15m"};
    std::vector<TradeActivityEvent> events;
    events.reserve(kEvents);
    // Open positions per card. A close is emitted only when its card has one, so no card closes
    // more than it opened up to that point.
    std::vector<int> open(160, 0);
    double time = 1.4e9;
    while (events.size() < kEvents) {
        time += static_cast<double>(random() % 300);
        const std::size_t card = random() % 160;
        TradeActivityEvent e;
        e.id = platform::makeUuid();
        e.time = time;
        // Four neighbouring cards share a symbol and differ in timeframe: card 7 becomes SYM1 on
        // 15m. The 160 cards give 40 symbols, each pair of symbol and timeframe belonging to one
        // card.
        e.symbol = "SYM" + std::to_string(card / 4);
        e.granularity = timeframes[card % 4];
        // The pattern depends on the card alone, so a card keeps it throughout; card 20 gets 5 + 3
        // = 8.
        e.pattern = static_cast<signals::Pattern>(5 + static_cast<int>(card % 17));
        const unsigned roll = random() % 100;
        if (roll < 5) {
            e.kind = TradeActivityEvent::Kind::forgone;
        } else if (roll < 55 && open[card] > 0) {
            // Rolls 5 to 54 ask for a close; with nothing open on the card they fall through to an
            // opening instead.
            e.kind = TradeActivityEvent::Kind::closed;
            --open[card];
            e.isWin = random() % 3 != 0;
            e.profit = e.isWin ? 25.0 + static_cast<double>(random() % 50) : -30.0;
        } else {
            e.kind = TradeActivityEvent::Kind::opened;
            ++open[card];
        }
        events.push_back(std::move(e));
    }
    // Moves the vector into the shared list, which avoids copying a million events.
    return std::make_shared<const std::vector<TradeActivityEvent>>(std::move(events));
}

const session::ActivityEventList& fixture() {
    static const session::ActivityEventList events = makeFixture();
    return events;
}

void BM_SymbolRows(benchmark::State& state) {
    // The first fixture() call builds the log here, ahead of the timed loop.
    const auto& events = *fixture();
    for (auto _ : state) {
        auto prepared = activity::prepareSymbols(events);
        benchmark::DoNotOptimize(prepared.rows.data());
        state.counters["rows"] = static_cast<double>(prepared.rows.size());
    }
}
BENCHMARK(BM_SymbolRows)->Unit(benchmark::kMillisecond);

void BM_TimelineModel(benchmark::State& state) {
    const auto& events = fixture();
    std::size_t closes = 0;
    // Adds the comparison as 0 or 1. Counting runs once before the loop and stays out of the time.
    for (const auto& e : *events) closes += e.kind == TradeActivityEvent::Kind::closed;
    state.counters["closes"] = static_cast<double>(closes);
    for (auto _ : state) {
        auto prepared = activity::prepareTimeline(events, state.range(0) == 1);
        benchmark::DoNotOptimize(prepared.winTimes.data());
    }
}
BENCHMARK(BM_TimelineModel)->Arg(0)->Arg(1)->ArgName("showAll")->Unit(benchmark::kMillisecond);

// 226 symbols with their closes; `shift` changes every P/L so the two models differ.
std::shared_ptr<const activity::PreparedSymbols> symbolsModel(int shift) {
    std::vector<TradeActivityEvent> events;
    for (int s = 0; s < 226; ++s) {
        for (int k = 0; k < 3; ++k) {
            TradeActivityEvent e;
            e.kind = TradeActivityEvent::Kind::closed;
            e.symbol = "S" + std::to_string(s);
            // Values run from -180 to 221 and wrap at 400, so a shift also reorders symbols. For s
            // = 10, shift 0 gives 370 - 180 = 190 and shift 91 gives 61 - 180 = -119; k then adds
            // 0, 1 or 2.
            e.profit = static_cast<double>((s * 37 + shift) % 400) - 180.0 + k;
            events.push_back(std::move(e));
        }
    }
    return std::make_shared<activity::PreparedSymbols>(activity::prepareSymbols(events));
}

// Handling one event can queue another, such as a replot after a layout, so several passes are
// made. The number is fixed; this does not wait until the queue is idle.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

void BM_ApplySymbols226(benchmark::State& state) {
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* view = new activity::SymbolsTabBody;
    // The scroll area takes ownership of the body and deletes it, so the pointer must not be
    // deleted here.
    area.setWidget(view);
    activity::SymbolsTabBody& body = *view;
    area.resize(760, 900);
    area.show();
    const std::shared_ptr<const activity::PreparedSymbols> models[] = {symbolsModel(0),
                                                                       symbolsModel(91)};
    // Starts on the second model because turn 0 applies the first; otherwise the first timed apply
    // would change nothing.
    body.apply(models[1]);
    settle();
    int turn = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        body.apply(models[turn++ % 2]);
        settle();
        // repaint() paints synchronously, so the drawing is finished before the timer is read;
        // update() would only queue it.
        area.viewport()->repaint();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["bars"] = static_cast<double>(models[0]->rows.size());
}
BENCHMARK(BM_ApplySymbols226)->UseManualTime()->Unit(benchmark::kMillisecond);

// 1,200 closes and 1,200 forgone openings over 30 symbols and three years, openings in every
// hour; `shift` moves the times so the two models differ.
std::shared_ptr<const activity::PreparedTimeline> timelineModel(int shift) {
    std::vector<TradeActivityEvent> events;
    // The shifts 0 and 7 become seeds 1 and 8, so the two timelines get different dots.
    std::mt19937_64 random(static_cast<unsigned>(shift) + 1);
    for (int i = 0; i < 2400; ++i) {
        TradeActivityEvent e;
        e.kind = i % 2 ? TradeActivityEvent::Kind::forgone : TradeActivityEvent::Kind::closed;
        e.symbol = "SYM" + std::to_string(random() % 30);
        e.time = 1.6e9 + static_cast<double>(random() % (3 * 365 * 86400));
        e.isWin = random() % 3 != 0;
        e.profit = e.isWin ? 20.0 : -20.0;
        events.push_back(std::move(e));
    }
    // One opening per hour over 50 days puts about 50 in each hour of the day.
    for (int h = 0; h < 24 * 50; ++h) {
        TradeActivityEvent e;
        e.kind = TradeActivityEvent::Kind::opened;
        e.symbol = "SYM1";
        // 1.6e9 lies 26 min 40 s past a full UTC hour. Shift 7 moves that to 33 min 40 s, so
        // openings stay in the same hour and the bars keep their counts.
        e.time = 1.6e9 + h * 3600.0 + shift * 60.0;
        events.push_back(std::move(e));
    }
    auto list = std::make_shared<const std::vector<TradeActivityEvent>>(std::move(events));
    // Passes true for the second argument, the case BM_TimelineModel labels showAll.
    return std::make_shared<activity::PreparedTimeline>(activity::prepareTimeline(list, true));
}

void BM_ApplyTimeline2400Dots24Bars(benchmark::State& state) {
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* view = new activity::TimelineTabBody;
    area.setWidget(view);
    activity::TimelineTabBody& body = *view;
    area.resize(820, 900);
    area.show();
    const std::shared_ptr<const activity::PreparedTimeline> models[] = {timelineModel(0),
                                                                        timelineModel(7)};
    body.apply(models[1]);
    settle();
    int turn = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        body.apply(models[turn++ % 2]);
        settle();
        area.viewport()->repaint();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    const auto& p = *models[0];
    // Wins, losses and forgone are held in separate lists, so the dot count is their sum, here for
    // the first model only.
    state.counters["dots"] =
        static_cast<double>(p.winTimes.size() + p.lossTimes.size() + p.forgoneTimes.size());
    state.counters["bars"] = static_cast<double>(p.hours.size());
}
BENCHMARK(BM_ApplyTimeline2400Dots24Bars)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::runOffscreenBenchmarks(argc, argv);
}
