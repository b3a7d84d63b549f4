// The trade log over 10^6 time-ordered events of 400 symbols x 4 timeframes (about 45 %
// closes, 2 % without a profit): the sorted, capped rows with their texts in each of the seven
// orders (target 100 ms each, off the main thread), and applying 80 rows to the tab body with
// its widgets reused in the pane's scroll area, layout and the visible repaint included
// (target 20 ms on the main thread).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLocale>
#include <QScrollArea>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "OffscreenBenchmarkMain.h"
#include "activity/TradeLogModel.h"
#include "activity/TradeLogTabBody.h"

using namespace quillex;
using activity::LogSortMode;
using session::TradeActivityEvent;

namespace {

constexpr std::size_t kEvents = 1'000'000;

std::vector<TradeActivityEvent> makeFixture() {
    std::mt19937_64 random(47);
    const char* timeframes[] = {"3m", "5m", "15m", "1h"};
    std::vector<std::string> symbols;
    for (int s = 0; s < 400; ++s) symbols.push_back("S" + std::to_string(s * 7919 % 10007));
    std::vector<TradeActivityEvent> events;
    events.reserve(kEvents);
    double time = 1.4e9;
    std::uint64_t id = 0;
    while (events.size() < kEvents) {
        time += static_cast<double>(random() % 90);
        TradeActivityEvent e;
        e.id = platform::Uuid{0x47, ++id};
        e.time = time;
        e.symbol = symbols[random() % symbols.size()];
        e.granularity = timeframes[random() % 4];
        e.pattern = static_cast<signals::Pattern>(5 + static_cast<int>(random() % 17));
        const unsigned roll = random() % 100;
        if (roll < 10) {
            e.kind = TradeActivityEvent::Kind::forgone;
        } else if (roll < 55) {
            e.kind = TradeActivityEvent::Kind::closed;
            if (random() % 50 != 0) {
                e.profit =
                    static_cast<double>(static_cast<std::int64_t>(random() % 60000) - 25000) /
                    100.0;
                e.isWin = *e.profit > 0;
            }
        } else {
            e.kind = TradeActivityEvent::Kind::opened;
        }
        events.push_back(std::move(e));
    }
    return events;
}

const std::shared_ptr<const std::vector<TradeActivityEvent>>& fixture() {
    static const auto events =
        std::make_shared<const std::vector<TradeActivityEvent>>(makeFixture());
    return events;
}

void BM_TradeLogModel(benchmark::State& state) {
    const auto mode = activity::kLogSortModes[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(activity::rawValue(mode)));
    const auto& events = *fixture();
    std::size_t rows = 0;
    for (auto _ : state) {
        activity::TradeLogModel model = activity::prepareTradeLogModel(events, mode, 1);
        rows = model.rows.size();
        benchmark::DoNotOptimize(model);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_TradeLogModel)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// In a 480 x 800 scroll area as the pane hosts it; `paint` also draws the visible part.
void BM_ApplyEightyRows(benchmark::State& state) {
    const bool paint = state.range(0) != 0;
    state.SetLabel(paint ? "layout and paint" : "layout");
    const auto& events = *fixture();
    // Two orders with different rows, so every apply changes every label.
    std::vector<activity::TradeLogModel> models = {
        activity::prepareTradeLogModel(events, LogSortMode::bestTrade, 1),
        activity::prepareTradeLogModel(events, LogSortMode::newest, 1)};
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* body = new activity::TradeLogTabBody(nullptr);
    area.setWidget(body);
    area.resize(480, 800);
    area.show();
    body->applyModel(models[1]);
    QCoreApplication::processEvents();
    std::size_t next = 0;
    for (auto _ : state) {
        body->applyModel(models[next]);
        // The layout request of the changed labels, then (when asked) the repaint.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (paint) area.viewport()->repaint();
        next ^= 1;
    }
    state.counters["row_widgets"] = body->rowWidgetCount();
}
BENCHMARK(BM_ApplyEightyRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::runOffscreenBenchmarks(
        argc, argv, [] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
}
